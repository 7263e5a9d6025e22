#include "kit/sip/tsip_parser.h"

#include <cctype>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/sip/headers/tsip_header_X_Web.h"
#include "kit/sip/tsip_text_p.h"

namespace {

// The end of the header section: index of the first byte after the empty line, or npos.
size_t find_head_end(const char* data, size_t size) {
    for (size_t i = 0; i + 1 < size; ++i) {
        const char* nl = (const char*)memchr(data + i, '\n', size - 1 - i);
        if (!nl) break;
        i = (size_t)(nl - data);
        if (data[i + 1] == '\n') return i + 2;
        if (data[i + 1] == '\r' && i + 2 < size && data[i + 2] == '\n') return i + 3;
    }
    return std::string_view::npos;
}

struct parser_t {
    tsip_parse_result_t result;
    tsip_message_t* msg = nullptr;
    unsigned line_no = 0;

    bool fail(short status, std::string error) {
        result.error = "line " + std::to_string(line_no) + ": " + error;
        result.status = status;
        return false;
    }

    bool parse_start_line(std::string_view line) {
        if (line.size() > 8 && strncmp(line.data(), "SIP/", 4) == 0) {
            // Status-Line = SIP-Version SP Status-Code SP Reason-Phrase
            msg->type = tsip_response;
            size_t sp = line.find(' ');
            if (sp == std::string_view::npos) return fail(0, "bad status line");
            msg->sip_version.assign(line.substr(0, sp));
            if (!tsip_iequals(msg->sip_version, "SIP/2.0")) return fail(0, "unsupported version");
            std::string_view rest = line.substr(sp + 1);
            if (rest.size() < 3 || !isdigit((unsigned char)rest[0]) || !isdigit((unsigned char)rest[1]) ||
                !isdigit((unsigned char)rest[2]) || (rest.size() > 3 && rest[3] != ' '))
                return fail(0, "bad status code");
            msg->status_code = (short)((rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0'));
            if (msg->status_code < 100) return fail(0, "bad status code");
            if (rest.size() > 4) msg->reason_phrase.assign(rest.substr(4));
            return true;
        }
        // Request-Line = Method SP Request-URI SP SIP-Version
        msg->type = tsip_request;
        size_t sp1 = line.find(' ');
        size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
            msg->type = tsip_unknown;
            return fail(0, "bad request line");
        }
        std::string_view method = line.substr(0, sp1);
        if (method.empty()) return fail(0, "bad request line");
        for (char c : method)
            if (!tsip_is_token_char(c)) {
                msg->type = tsip_unknown;
                return fail(0, "bad method");
            }
        msg->method.assign(method);
        msg->request_type = tsip_request_get_type(method);
        msg->sip_version.assign(line.substr(sp2 + 1));
        if (!tsip_iequals(msg->sip_version, "SIP/2.0")) return fail(505, "unsupported version");
        std::string_view uri_text = line.substr(sp1 + 1, sp2 - sp1 - 1);
        if (uri_text.find('<') != std::string_view::npos) return fail(400, "bad Request-URI");
        msg->uri.reset(tsip_uri_parse_quiet(uri_text));
        if (!msg->uri) return fail(400, "bad Request-URI");
        if (msg->uri->type == uri_unknown) return fail(416, "unsupported URI scheme");
        return true;
    }

    bool parse_header(std::string_view raw_line, std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return fail(400, "header without colon");
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        if (name.empty()) return fail(400, "empty header name");
        for (char c : name)
            if (!tsip_is_token_char(c)) return fail(400, "bad header name");
        std::string_view value = line.substr(colon + 1);
        if (tsip_may_have_control(value))
            for (char c : value)
                if ((unsigned char)c < 0x20 && c != '\t')
                    return fail(400, c ? "control byte in header value" : "NUL byte in header value");

        tsip_header_type_t type = tsip_header_type_from_name(name);
        if (type == tsip_htype_X_Web) {
            // Typed on its own; a malformed line is dropped and the rest of the message read as usual.
            tsip_header_X_Web_t* xweb = tsip_header_X_Web_parse(raw_line.data(), raw_line.size());
            if (xweb) msg->headers.emplace_back(xweb);
            return true;
        }
        size_t before = parsed_.size();
        if (!tsip_header_parse_value_2(type, name, value, &parsed_))
            return fail(400, "bad " + std::string(name) + " header");
        // Comma-separated values count one each, so that one long line cannot stand for thousands of headers.
        headers_ += parsed_.size() - before;
        for (size_t i = before; i < parsed_.size(); ++i)
            tsip_message_take_header(msg, std::move(parsed_[i]));
        parsed_.clear();
        if (headers_ > TSIP_PARSER_MAX_HEADERS) return fail(400, "too many headers");
        return true;
    }

    // Scratch list of the headers of one line, kept per thread so that a message costs no list of its own.
    std::vector<tsip_ref<tsip_header_t>>& parsed_ = scratch();
    static std::vector<tsip_ref<tsip_header_t>>& scratch() {
        static thread_local std::vector<tsip_ref<tsip_header_t>> list;
        list.clear();
        return list;
    }
    size_t headers_ = 0;

    // Splits the head into lines, unfolds continuation lines, and parses each.
    bool parse_head(const char* data, size_t size) {
        size_t pos = 0;
        bool start = true;
        std::string unfolded;
        while (pos < size) {
            // one logical line: physical lines joined while the next starts with a blank
            size_t line_start = pos;
            const char* nl = (const char*)memchr(data + pos, '\n', size - pos);
            size_t eol = nl ? (size_t)(nl - data) : size;
            ++line_no;
            size_t next = eol < size ? eol + 1 : size;
            size_t content_end = eol > pos && data[eol - 1] == '\r' ? eol - 1 : eol;
            if (content_end == pos) { // the empty line
                head_end_ = next;
                break;
            }
            std::string_view line(data + pos, content_end - pos);
            bool folded = false;
            if (!start) {
                while (next < size && (data[next] == ' ' || data[next] == '\t')) {
                    if (!folded) {
                        unfolded.assign(line);
                        folded = true;
                    }
                    size_t e2p = next;
                    const char* nl = (const char*)memchr(data + e2p, '\n', size - e2p);
                    size_t e2 = nl ? (size_t)(nl - data) : size;
                    size_t ce2 = e2 > e2p && data[e2 - 1] == '\r' ? e2 - 1 : e2;
                    unfolded.push_back(' ');
                    unfolded.append(tsip_trim(std::string_view(data + e2p, ce2 - e2p)));
                    ++line_no;
                    next = e2 < size ? e2 + 1 : size;
                }
            }
            // Header lines are checked byte by byte in parse_header (a NUL is a control byte there).
            if (start && memchr(line.data(), '\0', line.size())) return fail(0, "NUL byte");
            if (start) {
                if (!parse_start_line(line)) {
                    // A request with a bad start line is still answered: read its headers for that.
                    if (!result.status || msg->type != tsip_request) return false;
                    start_error_ = result.error;
                    start_status_ = result.status;
                }
                start = false;
            } else if (!parse_header(std::string_view(data + line_start, next - line_start),
                                     folded ? std::string_view(unfolded) : line)) {
                break;
            }
            pos = next;
        }
        if (start) return fail(0, "no start line");
        if (start_status_) {
            result.error = start_error_;
            result.status = start_status_;
            return false;
        }
        return result.error.empty();
    }

    std::string start_error_;
    short start_status_ = 0;
    size_t head_end_ = std::string_view::npos; // where the body starts, once the empty line was met

    bool check_mandatory() {
        if (!msg->firstVia) return fail(400, "missing Via header");
        if (!msg->From) return fail(400, "missing From header");
        if (!msg->To) return fail(400, "missing To header");
        if (!msg->Call_ID) return fail(400, "missing Call-ID header");
        if (!msg->CSeq) return fail(400, "missing CSeq header");
        if (msg->type == tsip_request && !tsip_iequals(msg->CSeq->method, msg->method) &&
            !(msg->request_type == tsip_ACK && tsip_iequals(msg->CSeq->method, "INVITE")))
            return fail(400, "CSeq method does not match the request");
        return true;
    }
};

} // namespace

tsip_parse_result_t tsip_message_parse(const char* data, size_t size, bool datagram) {
    parser_t p;
    p.msg = tsip_message_create();
    tsip_ref<tsip_message_t> msg(p.msg);
    if (msg) msg->headers.reserve(16);
    if (!msg || !data) {
        p.result.error = "no input";
        return std::move(p.result);
    }
    // Leading CRLFs before a start line are tolerated (RFC 3261 7.5).
    size_t skip = 0;
    while (skip < size && (data[skip] == '\r' || data[skip] == '\n'))
        ++skip;
    data += skip;
    size -= skip;
    // One pass over the head: it stops at the empty line, and within the bound.
    const bool head_ok = p.parse_head(data, std::min<size_t>(size, TSIP_PARSER_MAX_HEAD_SIZE + 4));
    const size_t head_end = p.head_end_;
    if (head_end == std::string_view::npos) {
        if (head_ok) {
            if (size > TSIP_PARSER_MAX_HEAD_SIZE)
                p.fail(513, "header section too large");
            else
                p.fail(400, "no end of headers"); // what was read still lets a request be answered
        }
    } else if (head_ok && p.check_mandatory()) {
        size_t available = size - head_end;
        size_t length = available;
        if (msg->Content_Length) {
            int64_t declared = msg->Content_Length->value;
            if (declared > TSIP_PARSER_MAX_CONTENT_LENGTH) {
                p.fail(413, "Content-Length too large");
            } else if ((size_t)declared > available) {
                p.fail(400, "Content-Length larger than the message");
            } else if (!datagram && (size_t)declared != available) {
                p.fail(400, "Content-Length does not match the message");
            } else {
                length = (size_t)declared;
            }
        } else if (!datagram) {
            p.fail(400, "missing Content-Length header");
        }
        if (p.result.error.empty()) {
            msg->content.assign(data + head_end, length);
            p.result.message = std::move(msg);
            return std::move(p.result);
        }
    }
    if (msg->type == tsip_response) p.result.status = 0;
    if (msg->type != tsip_unknown) p.result.partial = std::move(msg);
    return std::move(p.result);
}

size_t tsip_stream_skip_keepalives(const char* data, size_t size) {
    size_t i = 0;
    while (i < size && (data[i] == '\r' || data[i] == '\n'))
        ++i;
    return i;
}

ptrdiff_t tsip_stream_frame(const char* data, size_t size, std::string* error) {
    size_t head_end = find_head_end(data, std::min<size_t>(size, TSIP_PARSER_MAX_HEAD_SIZE + 4));
    if (head_end == std::string_view::npos) {
        if (size > TSIP_PARSER_MAX_HEAD_SIZE) {
            if (error)
                *error = "no end of headers within " + std::to_string(TSIP_PARSER_MAX_HEAD_SIZE) + " bytes";
            return -1;
        }
        return 0;
    }
    // Find Content-Length (or "l") at the start of a header line.
    int64_t length = -1;
    size_t pos = 0;
    while (pos < head_end) {
        const char* nl = (const char*)memchr(data + pos, '\n', head_end - pos);
        size_t eol = nl ? (size_t)(nl - data) : head_end;
        std::string_view line(data + pos, eol - pos);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos && pos != 0) {
            std::string_view name = tsip_trim(line.substr(0, colon));
            if (tsip_iequals(name, "Content-Length") || tsip_iequals(name, "l")) {
                std::string_view value = tsip_trim(line.substr(colon + 1));
                uint64_t v = 0;
                if (!tsip_parse_uint(value, TSIP_PARSER_MAX_CONTENT_LENGTH, &v)) {
                    if (error) *error = "bad Content-Length \"" + std::string(value.substr(0, 32)) + "\"";
                    return -1;
                }
                length = (int64_t)v;
            }
        }
        pos = eol + 1;
    }
    if (length < 0) {
        if (error) *error = "missing Content-Length on a stream";
        return -1;
    }
    if (size - head_end < (size_t)length) return 0;
    return (ptrdiff_t)(head_end + (size_t)length);
}
