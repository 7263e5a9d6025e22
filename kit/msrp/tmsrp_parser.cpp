/*
 * Turns MSRP bytes into tmsrp_message_t objects, either from one block of memory or from a stream
 * that arrives in arbitrary pieces. Both ways go through parse_at: locate first finds where the
 * fields, content and end line lie, and only when the whole message is present does build create
 * the object. Malformed bytes yield a count to drop, so that a stream can carry on at a later
 * message. For streams, push appends to a buffer and pull parses at its front offset, remembering
 * between calls how far the content was searched.
 */
#include "kit/msrp/tmsrp_parser.h"

#include <string>
#include <string_view>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"
#include "kit/msrp/tmsrp_object_p.h"
#include "kit/msrp/tmsrp_text_p.h"

using namespace tmsrp_text;

namespace {

constexpr size_t kMaxLine = 8192;         // one start line or header field
constexpr size_t kMaxHeaderBlock = 65536; // start line and all fields
constexpr size_t kMaxHeaders = 256;

// Positions counted from the first byte of the message. For "MSRP a1 SEND" and its CRLF,
// fields_start is 14. The body positions mean something only when has_body is set.
struct Layout {
    size_t fields_start = 0; // after the start line
    size_t fields_end = 0;   // start of the blank line or of the end line
    bool has_body = false;
    size_t body_start = 0;
    size_t body_end = 0;
    char flag = '$';
    size_t total = 0; // bytes of the whole message
};

// Where to drop to after malformed bytes: the next line that starts like a message. A tail that could
// be the start of such a line is kept for the bytes still to come.
size_t resync(std::string_view data) {
    static constexpr std::string_view kLineStart = "\nMSRP ";
    size_t next = data.find(kLineStart);
    if (next != std::string_view::npos) return next + 1;
    // Tries the longest possible tail first. For "garbage\nMS" (10 bytes) the last 3 match, so 8
    // is returned: the line feed goes too, and "MS" stays to be completed by later bytes. For
    // non-empty data the result is at least 1, so dropping always makes progress.
    for (size_t keep = TSK_MIN(data.size(), kLineStart.size() - 1); keep > 0; --keep) {
        if (kLineStart.substr(0, keep) == data.substr(data.size() - keep)) return data.size() - keep + 1;
    }
    return data.size();
}

bool valid_field_line(std::string_view line) {
    size_t colon = line.find(':');
    return colon != std::string_view::npos && is_token(line.substr(0, colon));
}

int malformed(std::string_view data, size_t* consumed, const char* why) {
    // Without a CRLF find returns npos, and the minimum then limits the logged text to 80 bytes.
    std::string shown(data.substr(0, TSK_MIN(data.find("\r\n"), (size_t)80)));
    TSK_DEBUG_ERROR("Malformed MSRP message (%s): \"%s\"", why, shown.c_str());
    *consumed = resync(data);
    return TMSRP_ERR_MALFORMED;
}

// Finds the message's parts without building anything. `body_scan` is where the search for the end
// line may resume (bytes before it were searched already); it is updated when more bytes are needed.
int locate(std::string_view data, size_t* body_scan, Layout* out, size_t* consumed, std::string* tid) {
    *consumed = 0;
    static constexpr std::string_view kPrefix = "MSRP ";
    // Compares only as many bytes as have arrived, so a lone "MS" counts as incomplete and not as
    // malformed.
    if (data.substr(0, kPrefix.size()) != kPrefix.substr(0, TSK_MIN(data.size(), kPrefix.size())))
        return malformed(data, consumed, "no MSRP start line");
    size_t eol = data.find("\r\n");
    if (eol == std::string_view::npos) {
        if (data.size() > kMaxLine) return malformed(data, consumed, "start line too long");
        return TMSRP_ERR_INCOMPLETE;
    }
    std::string_view start = data.substr(kPrefix.size(), eol - kPrefix.size());
    size_t space = start.find(' ');
    if (space == std::string_view::npos || !is_ident(start.substr(0, space)))
        return malformed(data, consumed, "bad transaction id");
    *tid = std::string(start.substr(0, space));
    // The end line carries this message's own transaction id, so dashes followed by another id do
    // not end it.
    const std::string end_line = "-------" + *tid;

    size_t pos = eol + 2;
    out->fields_start = pos;
    for (size_t count = 0;; ++count) {
        // Leaves room for 256 fields plus the blank or end line that follows them; after a 257th
        // field the message is rejected.
        if (count > kMaxHeaders) return malformed(data, consumed, "too many header fields");
        size_t next = data.find("\r\n", pos);
        if (next == std::string_view::npos) {
            // A line still lacking its CRLF is waited for only up to these limits; beyond them the
            // bytes are treated as malformed.
            if (data.size() - pos > kMaxLine || data.size() > kMaxHeaderBlock)
                return malformed(data, consumed, "header block too long");
            return TMSRP_ERR_INCOMPLETE;
        }
        std::string_view line = data.substr(pos, next - pos);
        // The extra byte is the flag. This test has to come before the field check, which would
        // reject an end line for having no colon. Meeting it here means the message has no blank
        // line and no content.
        if (line.size() == end_line.size() + 1 && line.substr(0, end_line.size()) == end_line) {
            const char flag = line.back();
            if (flag != '$' && flag != '+' && flag != '#')
                return malformed(data, consumed, "bad continuation flag");
            out->fields_end = pos;
            out->flag = flag;
            out->total = next + 2;
            return 0;
        }
        if (line.empty()) {
            out->fields_end = pos;
            out->has_body = true;
            out->body_start = next + 2;
            break;
        }
        // Checked before the content has arrived, so a stream of garbage is given up at once
        // instead of being held until an end line turns up.
        if (!valid_field_line(line)) return malformed(data, consumed, "bad header field");
        pos = next + 2;
        if (pos > kMaxHeaderBlock) return malformed(data, consumed, "header block too long");
    }

    // The content ends at CRLF, the end line and its flag, then CRLF.
    const std::string marker = "\r\n" + end_line;
    // Some peers put the end line right after the blank line of an empty content: the blank line's
    // CRLF then doubles as the marker's.
    size_t from = TSK_MAX(out->body_start - 2, *body_scan);
    while (true) {
        size_t at = data.find(marker, from);
        if (at == std::string_view::npos) {
            // Keep the tail that could be the start of a marker for the next search.
            *body_scan = data.size() >= marker.size() ? data.size() - marker.size() + 1 : 0;
            return TMSRP_ERR_INCOMPLETE;
        }
        size_t flag_at = at + marker.size();
        // The flag and its CRLF take 3 bytes. Until they are here the marker can't be judged, so
        // the next search starts at this same match.
        if (data.size() < flag_at + 3) {
            *body_scan = at;
            return TMSRP_ERR_INCOMPLETE;
        }
        const char flag = data[flag_at];
        if ((flag == '$' || flag == '+' || flag == '#') && data.substr(flag_at + 1, 2) == "\r\n") {
            // When the blank line's CRLF served as the marker's, the match lies 2 bytes before
            // body_start; the maximum then gives an empty content instead of a negative length.
            out->body_end = TSK_MAX(at, out->body_start);
            out->flag = flag;
            out->total = flag_at + 3;
            return 0;
        }
        from = at + 1; // the same bytes inside the content: keep looking
    }
}

bool valid_method(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

// Relies on locate having accepted the same data: the start line has an id and a space after it,
// and the fields lie within the bounds in layout. On success the caller owns *message; on failure
// the partly built message is released here.
int build(std::string_view data, const Layout& layout, const std::string& tid, size_t* consumed,
          tmsrp_message_t** message) {
    std::string_view rest = data.substr(5 + tid.size() + 1, data.find("\r\n") - (5 + tid.size() + 1));
    tmsrp_message_t* msg = nullptr;
    int64_t code = 0;
    // "200" and "200 OK" are responses, while "2000" is not: it falls through to the method test,
    // which fails on digits.
    if (rest.size() >= 3 && parse_u63(rest.substr(0, 3), &code) && (rest.size() == 3 || rest[3] == ' ')) {
        std::string comment = rest.size() > 4 ? std::string(rest.substr(4)) : std::string();
        msg = tmsrp_response_create(tid.c_str(), (short)code, comment.c_str());
    } else if (valid_method(rest)) {
        msg = tmsrp_request_create(tid.c_str(), std::string(rest).c_str());
    } else {
        return malformed(data, consumed, "bad method or status");
    }
    if (!msg) return -1;

    // The range ends where the blank line or end line starts, so each field in it still has its
    // CRLF and the find below succeeds.
    std::string_view fields = data.substr(layout.fields_start, layout.fields_end - layout.fields_start);
    while (!fields.empty()) {
        size_t eol = fields.find("\r\n");
        std::string_view line = fields.substr(0, eol);
        fields.remove_prefix(eol + 2);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
            TSK_OBJECT_SAFE_FREE(msg);
            return malformed(data, consumed, "bad header field");
        }
        std::string name(line.substr(0, colon));
        std::string value(trim(line.substr(colon + 1)));
        if (tmsrp_message_add_header(msg, name.c_str(), value.c_str()) != 0) {
            TSK_OBJECT_SAFE_FREE(msg);
            return malformed(data, consumed, "bad header value");
        }
    }
    if (!msg->To || !msg->From) {
        TSK_OBJECT_SAFE_FREE(msg);
        return malformed(data, consumed, "no To-Path or From-Path");
    }
    if (layout.has_body) {
        msg->Content =
            tsk_buffer_create(data.data() + layout.body_start, layout.body_end - layout.body_start);
        if (!msg->Content) {
            TSK_OBJECT_SAFE_FREE(msg);
            return -1;
        }
    }
    msg->end_line_flag = layout.flag;
    *consumed = layout.total;
    *message = msg;
    return 0;
}

// Returns locate's code unchanged when it isn't 0, so waiting for more bytes never creates a
// message object.
int parse_at(std::string_view data, size_t* body_scan, size_t* consumed, tmsrp_message_t** message) {
    Layout layout;
    std::string tid;
    int ret = locate(data, body_scan, &layout, consumed, &tid);
    if (ret != 0) return ret;
    return build(data, layout, tid, consumed, message);
}

} // namespace

int tmsrp_message_parse_2(const void* data, tsk_size_t size, tsk_size_t* consumed,
                          tmsrp_message_t** message) {
    if (!data || !consumed || !message) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    *message = nullptr;
    *consumed = 0;
    // Nothing is remembered between calls: a caller that retries with more bytes has the content
    // searched from its start again.
    size_t body_scan = 0;
    return parse_at(std::string_view((const char*)data, size), &body_scan, consumed, message);
}

tmsrp_message_t* tmsrp_message_parse(const void* data, tsk_size_t size) {
    tmsrp_message_t* message = nullptr;
    tsk_size_t consumed = 0;
    int ret = tmsrp_message_parse_2(data, size, &consumed, &message);
    if (ret == TMSRP_ERR_INCOMPLETE) {
        TSK_DEBUG_ERROR("Truncated MSRP message (%u bytes)", (unsigned)size);
    } else if (ret == 0 && consumed != size) {
        TSK_DEBUG_ERROR("%u bytes after the MSRP message", (unsigned)(size - consumed));
        // The message must be null after this, because the return below hands it out as the
        // failure result.
        TSK_OBJECT_SAFE_FREE(message);
    }
    return message;
}

// --- stream parser ---

struct tmsrp_parser_impl_s {
    std::string buffer;
    size_t offset = 0;    // bytes at the front already handed out
    size_t body_scan = 0; // relative to offset
    // Compared in tmsrp_parser_pull, not when bytes are pushed.
    size_t max_buffered = TMSRP_PARSER_MAX_BUFFERED_DEFAULT;
};

void tmsrp_destroy(tmsrp_parser_t* self) {
    delete self->impl;
    self->impl = nullptr;
}

tmsrp_parser_t* tmsrp_parser_create(tsk_size_t max_buffered) {
    tmsrp_parser_t* self = tmsrp_object_new<tmsrp_parser_t>();
    if (!self) return nullptr;
    self->impl = new tmsrp_parser_impl_s();
    if (max_buffered) self->impl->max_buffered = max_buffered;
    return self;
}

int tmsrp_parser_push(tmsrp_parser_t* self, const void* data, tsk_size_t size) {
    if (!self || !self->impl || (!data && size)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tmsrp_parser_impl_s& p = *self->impl;
    // Drop what was handed out before growing, so the buffer holds one message's worth at most.
    if (p.offset) {
        // body_scan needs no adjustment, as it counts from offset and the byte it refers to moves
        // along with the erased front.
        p.buffer.erase(0, p.offset);
        p.offset = 0;
    }
    p.buffer.append((const char*)data, size);
    return 0;
}

int tmsrp_parser_pull(tmsrp_parser_t* self, tmsrp_message_t** message) {
    if (!self || !self->impl || !message) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    *message = nullptr;
    tmsrp_parser_impl_s& p = *self->impl;
    std::string_view data(p.buffer);
    data.remove_prefix(p.offset);
    if (data.empty()) return TMSRP_ERR_INCOMPLETE;
    size_t consumed = 0;
    int ret = parse_at(data, &p.body_scan, &consumed, message);
    // Only an unfinished message is measured; one that is already complete is handed out even if
    // more bytes than the limit are buffered.
    if (ret == TMSRP_ERR_INCOMPLETE && data.size() > p.max_buffered) {
        TSK_DEBUG_ERROR("MSRP message longer than %u bytes dropped", (unsigned)p.max_buffered);
        consumed = TSK_MAX((size_t)1, resync(data));
        ret = TMSRP_ERR_TOO_BIG;
    }
    // offset and the updated body_scan are kept, so the next pull reads the start line and fields
    // again but resumes the content search where it stopped.
    if (ret == TMSRP_ERR_INCOMPLETE) return ret;
    // Malformed data comes with a count of at least 1; a count of 0 is left when build returns -1,
    // and then everything buffered is dropped.
    if (ret != 0 && consumed == 0) consumed = data.size(); // never stay on the same bytes
    p.offset += consumed;
    // The old position belonged to the message just removed. Kept, it could make the search skip
    // the next message's end line.
    p.body_scan = 0;
    if (p.offset == p.buffer.size()) {
        p.buffer.clear();
        p.offset = 0;
    }
    return ret;
}

tsk_size_t tmsrp_parser_buffered(const tmsrp_parser_t* self) {
    return self && self->impl ? self->impl->buffer.size() - self->impl->offset : 0;
}

// The three are cleared together because both positions index the buffer: an offset left over
// would point past the end of an empty one. The size limit stays as configured.
void tmsrp_parser_reset(tmsrp_parser_t* self) {
    if (!self || !self->impl) return;
    self->impl->buffer.clear();
    self->impl->offset = 0;
    self->impl->body_scan = 0;
}
