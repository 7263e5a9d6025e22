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

    // The first error stands: later lines are still read (a request is answered from what they hold),
    // but what the answer reports is the first fault.
    bool fail(short status, std::string error) {
        if (!result.error.empty()) return false;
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
        // Request-Line = Method SP Request-URI SP SIP-Version. Runs of blanks between the parts, and blanks
        // around the line, are tolerated (RFC 3261 7.5's robustness note).
        std::string_view parts[3];
        size_t count = 0;
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i == line.size()) break;
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t')
                ++end;
            if (count == 3) {
                count = 4;
                break;
            }
            parts[count++] = line.substr(i, end - i);
            i = end;
        }
        std::string_view method = parts[0];
        bool method_ok = !method.empty();
        for (char c : method)
            method_ok = method_ok && tsip_is_token_char(c);
        // Something that reads as a request but is not one is answered; bytes that are no request at all
        // (a TLS hello on the SIP port) are not.
        const std::string_view last = parts[std::min<size_t>(count, 3) - (count ? 1 : 0)];
        const bool looks_like_request =
            method_ok || (count >= 2 && last.size() >= 4 && strncmp(last.data(), "SIP/", 4) == 0);
        msg->type = looks_like_request ? tsip_request : tsip_unknown;
        if (count != 3) return fail(looks_like_request ? 400 : 0, "bad request line");
        if (!method_ok) return fail(looks_like_request ? 400 : 0, "bad method");
        msg->method.assign(method);
        msg->request_type = tsip_request_get_type(method);
        msg->sip_version.assign(parts[2]);
        if (!tsip_iequals(msg->sip_version, "SIP/2.0")) return fail(505, "unsupported version");
        std::string_view uri_text = parts[1];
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
        tsip_header_type_t type = tsip_header_type_from_name(name);
        if (tsip_may_have_control(value)) {
            // A quoted-pair may escape any byte but CR and LF (RFC 3261 25.1); elsewhere only tabs.
            bool quoted = false;
            for (size_t i = 0; i < value.size(); ++i) {
                const char c = value[i];
                if (quoted && c == '\\' && i + 1 < value.size()) {
                    ++i;
                    continue;
                }
                if (c == '"') quoted = !quoted;
                if ((unsigned char)c < 0x20 && c != '\t') {
                    keep_damaged(type, name, value);
                    return fail(400, c ? "control byte in " + std::string(name) + " header"
                                       : "NUL byte in " + std::string(name) + " header");
                }
            }
        }

        if (type == tsip_htype_X_Web) {
            // Typed on its own; a malformed line is dropped and the rest of the message read as usual.
            tsip_header_X_Web_t* xweb = tsip_header_X_Web_parse(raw_line.data(), raw_line.size());
            if (xweb) msg->headers.emplace_back(xweb);
            return true;
        }
        size_t before = parsed_.size();
        if (!tsip_header_parse_value_2(type, name, value, &parsed_)) {
            keep_damaged(type, name, value);
            return fail(400, "bad " + std::string(name) + " header");
        }
        // Comma-separated values count one each, so that one long line cannot stand for thousands of headers.
        headers_ += parsed_.size() - before;
        if (headers_ > TSIP_PARSER_MAX_HEADERS) {
            too_many_ = true;
            return fail(400, "too many headers");
        }
        for (size_t i = before; i < parsed_.size(); ++i) {
            if (single_valued_present(parsed_[i]->type)) {
                parsed_.clear();
                return fail(400, "duplicate " + std::string(tsip_header_get_name(type)) + " header");
            }
            tsip_message_take_header(msg, std::move(parsed_[i]));
        }
        parsed_.clear();
        return true;
    }

    // Headers that may stand once in a message (RFC 3261 20): a second one, even an equal one, leaves the
    // message without one meaning.
    bool single_valued_present(tsip_header_type_t type) const {
        switch (type) {
        case tsip_htype_Call_ID:
            return (bool)msg->Call_ID;
        case tsip_htype_From:
            return (bool)msg->From;
        case tsip_htype_To:
            return (bool)msg->To;
        case tsip_htype_CSeq:
            return (bool)msg->CSeq;
        case tsip_htype_Content_Length:
            return (bool)msg->Content_Length;
        case tsip_htype_Max_Forwards:
            return tsip_message_get_header(msg, tsip_htype_Max_Forwards) != nullptr;
        default:
            return false;
        }
    }

    // A damaged Via, From, To, Call-ID or CSeq is kept as text, so that the 400 can still copy it.
    void keep_damaged(tsip_header_type_t type, std::string_view name, std::string_view value) {
        switch (type) {
        case tsip_htype_Via:
        case tsip_htype_From:
        case tsip_htype_To:
        case tsip_htype_Call_ID:
        case tsip_htype_CSeq: {
            std::string text(tsip_trim(value));
            for (char& c : text)
                if ((unsigned char)c < 0x20) c = ' ';
            tsip_ref<tsip_header_t> raw(tsip_header_Dummy_create(tsip_header_get_name(type), text.c_str()));
            (void)name;
            if (raw) msg->headers.push_back(std::move(raw));
            break;
        }
        default:
            break;
        }
    }
    bool too_many_ = false;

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
                                     folded ? std::string_view(unfolded) : line) &&
                       too_many_) {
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
    // Content-Length (or "l") read as the parser reads it: the logical line with its continuation lines,
    // and a second one that disagrees leaves the stream without framing.
    int64_t length = -1;
    size_t pos = 0;
    while (pos < head_end) {
        const char* nl = (const char*)memchr(data + pos, '\n', head_end - pos);
        size_t eol = nl ? (size_t)(nl - data) : head_end;
        std::string_view line(data + pos, eol - pos);
        const bool first = pos == 0;
        pos = eol + 1;
        if (first || line.empty() || line[0] == ' ' || line[0] == '\t') continue;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = tsip_trim(line.substr(0, colon));
        if (!tsip_iequals(name, "Content-Length") && !tsip_iequals(name, "l")) continue;
        std::string value(tsip_trim(line.substr(colon + 1)));
        while (pos < head_end && (data[pos] == ' ' || data[pos] == '\t')) {
            const char* nl2 = (const char*)memchr(data + pos, '\n', head_end - pos);
            size_t eol2 = nl2 ? (size_t)(nl2 - data) : head_end;
            value.push_back(' ');
            value.append(tsip_trim(std::string_view(data + pos, eol2 - pos)));
            pos = eol2 + 1;
        }
        std::string_view trimmed = tsip_trim(value);
        uint64_t v = 0;
        if (!tsip_parse_uint(trimmed, TSIP_PARSER_MAX_CONTENT_LENGTH, &v)) {
            if (error) *error = "bad Content-Length \"" + std::string(trimmed.substr(0, 32)) + "\"";
            return -1;
        }
        if (length >= 0 && (uint64_t)length != v) {
            if (error) *error = "two Content-Length headers that disagree";
            return -1;
        }
        length = (int64_t)v;
    }
    if (length < 0) {
        if (error) *error = "missing Content-Length on a stream";
        return -1;
    }
    if (size - head_end < (size_t)length) return 0;
    return (ptrdiff_t)(head_end + (size_t)length);
}
