// Session description parser. The input is copied once into a scratch buffer in which the line ends
// and field separators are overwritten with NUL, so that fields can be handed to the header
// constructors without further copies.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "kit/sdp/tsdp_internal.h"
#include "kit/sdp/tsdp_message.h"

using namespace tsdp_internal;

namespace {

// Feeds one description into msg_ line by line, so an instance serves a single description and
// line order matters. media_ is the section switch: while it is null, lines are session-level;
// from the first m= on, they go to the latest media description. line() checks the section, make()
// builds the header and add() stores it.
class Parser {
public:
    // seen_v: the description is known to be ours (a clone) and need not start with "v=".
    Parser(tsdp_message_t* msg, bool seen_v) : msg_(msg), seen_v_(seen_v) {}

    // Parses one line (without its line end, NUL-terminated in place). Null on success, else the reason.
    const char* line(char* text, size_t size) {
        // "v=0" has size 3: name 'v' and a value "0" of size 1. A bare "s=" passes here with an
        // empty value, leaving the decision to the constructor.
        if (size < 2 || text[1] != '=') return "not a 'x=value' line";
        const char name = text[0];
        char* value = text + 2;
        const size_t value_size = size - 2;
        if (!seen_v_) {
            if (name != 'v') return "the description does not start with 'v='";
            seen_v_ = true;
        }
        const tsdp_header_type_t type = tsdp_header_get_type(name);
        if (type == tsdp_htype_Dummy) return "unknown line type";
        // There is no way back to the session section: an s= or t= after an m= is an error, while
        // another m= starts the next description.
        if (media_) {
            switch (type) {
            case tsdp_htype_I:
            case tsdp_htype_C:
            case tsdp_htype_B:
            case tsdp_htype_K:
            case tsdp_htype_A:
                break;
            default:
                if (type != tsdp_htype_M) return "line not allowed in a media description";
            }
        }
        tsk_object_t* header = nullptr;
        const char* error = make(type, value, value_size, &header);
        if (error) return error;
        // A constructor that refuses its arguments leaves header null without a reason, so this
        // catches what make() did not report.
        if (!header) return "invalid line";
        error = add(static_cast<tsdp_header_t*>(header));
        // add() takes a reference of its own, so this drops the one from creation: a stored header
        // lives on in the message. media_ and last_t_ stay valid because the message holds those
        // objects.
        tsk_object_unref(header);
        return error;
    }

    bool started() const { return seen_v_; }

private:
    // Splits in place on spaces and tabs; false when there are more than max tokens.
    bool split(char* text, size_t size, size_t max) {
        // Overwriting the blanks ends the tokens in place; the last one is ended by the NUL
        // parse() puts after the line. Runs of blanks give no empty tokens. The pointers reach
        // into the scratch buffer and last until the next split().
        tokens_.clear();
        size_t i = 0;
        while (i < size) {
            while (i < size && (text[i] == ' ' || text[i] == '\t'))
                text[i++] = '\0';
            if (i >= size) break;
            if (tokens_.size() == max) return false;
            tokens_.push_back(text + i);
            while (i < size && text[i] != ' ' && text[i] != '\t')
                ++i;
        }
        return true;
    }

    const char* make(tsdp_header_type_t type, char* value, size_t size, tsk_object_t** header) {
        uint64_t n1 = 0, n2 = 0;
        switch (type) {
        case tsdp_htype_V:
            if (!parse_uint(std::string_view(value, size), INT32_MAX, &n1)) return "invalid version";
            *header = tsdp_header_V_create(int32_t(n1));
            return nullptr;
        case tsdp_htype_O:
            if (!split(value, size, 6) || tokens_.size() != 6) return "an origin needs 6 fields";
            if (!parse_uint(tokens_[1], UINT64_MAX, &n1) || !parse_uint(tokens_[2], UINT64_MAX, &n2)) {
                return "invalid session id or version";
            }
            *header = tsdp_header_O_create(tokens_[0], n1, n2, tokens_[3], tokens_[4], tokens_[5]);
            return nullptr;
        case tsdp_htype_C:
            if (!split(value, size, 3) || tokens_.size() != 3) return "connection data needs 3 fields";
            *header = tsdp_header_C_create(tokens_[0], tokens_[1], tokens_[2]);
            return nullptr;
        case tsdp_htype_B: {
            // For "AS:128" the colon at index 2 becomes NUL, leaving "AS", and the rest has size 6
            // - 3 = 3. Splitting it with a limit of 1 drops blanks around the number and rejects a
            // second word; "AS:" fails for lack of a token.
            char* colon = static_cast<char*>(memchr(value, ':', size));
            if (!colon) return "bandwidth without ':'";
            *colon = '\0';
            if (!split(colon + 1, size - size_t(colon + 1 - value), 1) || tokens_.size() != 1 ||
                !parse_uint(tokens_[0], UINT32_MAX, &n1)) {
                return "invalid bandwidth";
            }
            *header = tsdp_header_B_create(value, uint32_t(n1));
            return nullptr;
        }
        case tsdp_htype_T:
            if (!split(value, size, 2) || tokens_.size() != 2 || !parse_uint(tokens_[0], UINT64_MAX, &n1) ||
                !parse_uint(tokens_[1], UINT64_MAX, &n2)) {
                return "timing needs 2 numbers";
            }
            *header = tsdp_header_T_create(n1, n2);
            return nullptr;
        case tsdp_htype_A: {
            // The first colon alone separates name and value, so "fingerprint:sha-256 AB:CD" keeps
            // the later colon in its value. "x:" gives an empty value, whereas "x" gives a null
            // one.
            char* colon = static_cast<char*>(memchr(value, ':', size));
            if (colon) {
                *colon = '\0';
            } else {
                // Tolerate trailing blanks after a property attribute ("a=sendrecv ").
                while (size && (value[size - 1] == ' ' || value[size - 1] == '\t'))
                    value[--size] = '\0';
            }
            *header = tsdp_header_A_create(value, colon ? colon + 1 : nullptr);
            return nullptr;
        }
        case tsdp_htype_M:
            return make_M(value, size, header);
        default:
            *header = tsk_object_new(value_def(type), value);
            return nullptr;
        }
    }

    static const tsk_object_def_t* value_def(tsdp_header_type_t type) {
        switch (type) {
        case tsdp_htype_E:
            return tsdp_header_E_def_t;
        case tsdp_htype_I:
            return tsdp_header_I_def_t;
        case tsdp_htype_K:
            return tsdp_header_K_def_t;
        case tsdp_htype_P:
            return tsdp_header_P_def_t;
        case tsdp_htype_R:
            return tsdp_header_R_def_t;
        case tsdp_htype_S:
            return tsdp_header_S_def_t;
        case tsdp_htype_U:
            return tsdp_header_U_def_t;
        // A type without a case here is built as z=, so a new single-value header type must be
        // added above.
        default:
            return tsdp_header_Z_def_t;
        }
    }

    const char* make_M(char* value, size_t size, tsk_object_t** header) {
        // The 3 covers media, port and protocol. "audio 5004/2 RTP/AVP 0 96" gives five tokens:
        // port 5004, nports 2 and the formats 0 and 96. A line with three tokens is accepted with
        // no formats.
        if (!split(value, size, TSDP_MAX_FMTS + 3)) return "too many formats";
        if (tokens_.size() < 3) return "a media line needs media, port and protocol";
        char* ports = tokens_[1];
        char* slash = strchr(ports, '/');
        uint64_t port = 0, nports = 0;
        if (slash) *slash = '\0';
        if (!parse_uint(ports, TSDP_MAX_PORT, &port)) return "invalid port";
        // A written count of 0 is refused, because nports 0 stands for no count given.
        if (slash && (!parse_uint(slash + 1, TSDP_MAX_PORT, &nports) || nports == 0))
            return "invalid port count";
        tsdp_header_M_t* m = tsdp_header_M_create(tokens_[0], uint32_t(port), tokens_[2]);
        if (!m) return "invalid media line";
        m->nports = uint32_t(nports);
        for (size_t i = 3; i < tokens_.size(); ++i) {
            if (tsdp_header_M_add_fmt(m, tokens_[i]) != 0) {
                TSK_OBJECT_SAFE_FREE(m);
                return "invalid format";
            }
        }
        *header = m;
        return nullptr;
    }

    // Counts kept here so that a long description is read in linear time.
    const char* add(tsdp_header_t* header) {
        const tsdp_header_type_t type = header->type;
        if (type == tsdp_htype_M) {
            if (++media_count_ > TSDP_MAX_MEDIA) return "too many media descriptions";
            // Switches later lines to this description and restarts its line count. Pushing to the
            // end keeps the list sorted, since m= ranks last and line() lets no session-level line
            // follow it.
            media_ = reinterpret_cast<tsdp_header_M_t*>(header);
            media_attributes_ = 0;
            return push(msg_->headers, header);
        }
        if (media_) {
            // tsdp_header_M_add_header would replace an existing i=, c= or k=, so repeats must be
            // caught first.
            if ((type == tsdp_htype_I && media_->I) || (type == tsdp_htype_C && media_->C) ||
                (type == tsdp_htype_K && media_->K)) {
                return "repeated line in a media description";
            }
            if ((type == tsdp_htype_A || type == tsdp_htype_B) && ++media_attributes_ > TSDP_MAX_ATTRIBUTES) {
                return "too many lines in a media description";
            }
            if (type == tsdp_htype_A) return push(media_->Attributes, header);
            if (type == tsdp_htype_B) return push(media_->Bandwidths, header);
            return tsdp_header_M_add_header(media_, header) == 0 ? nullptr : "invalid media-level line";
        }
        if (type == tsdp_htype_R) {
            // Repeats go to the latest t= in the text. They have no bound per t= here; the total
            // line limit in parse() caps them.
            if (!last_t_) return "'r=' without 't='";
            return push(last_t_->repeat_fields, header);
        }
        if (++session_counts_[type] > 1 && is_single(type)) return "repeated line";
        if (type == tsdp_htype_A && session_counts_[type] > TSDP_MAX_ATTRIBUTES) return "too many attributes";
        if (type == tsdp_htype_T) last_t_ = reinterpret_cast<tsdp_header_T_t*>(header);
        // Lines in the usual order go to the end; a misplaced one is moved to its place.
        const auto* last = static_cast<const tsdp_header_t*>(TSK_LIST_LAST_DATA(msg_->headers));
        // Equal ranks go to the end too, so repeated a= lines keep their order in the text.
        if (!last || last->rank <= header->rank) return push(msg_->headers, header);
        return insert_by_rank(msg_->headers, header) == 0 ? nullptr : "out of memory";
    }

    static const char* push(tsk_list_t* list, tsdp_header_t* header) {
        void* ref = tsk_object_ref(header);
        return tsk_list_push_back_data(list, &ref) == 0 ? nullptr : "out of memory";
    }

    tsdp_message_t* msg_;
    tsdp_header_M_t* media_ = nullptr; // the m= line being filled (the message holds it)
    tsdp_header_T_t* last_t_ = nullptr;
    size_t media_count_ = 0;
    size_t media_attributes_ = 0;
    // Indexed by header type, so tsdp_htype_Z must stay the highest value among the session-level
    // types.
    size_t session_counts_[tsdp_htype_Z + 1] = {};
    bool seen_v_;
    std::vector<char*> tokens_;
};

} // namespace

namespace tsdp_internal {

// Cuts a private copy of the input into lines and stops at the first error. The caller owns the
// returned message; on null, *error holds the reason, so error must not be null.
tsdp_message_t* parse(const void* data, tsk_size_t size, bool require_version, std::string* error) {
    if (!data || !size) {
        *error = "no data";
        return nullptr;
    }
    if (size > TSDP_MAX_MESSAGE_SIZE) {
        *error = "too large (" + std::to_string(size) + " bytes)";
        return nullptr;
    }
    // Fields are passed on as NUL-terminated strings, so an embedded NUL would cut one short
    // unnoticed.
    if (memchr(data, '\0', size)) {
        *error = "contains a NUL byte";
        return nullptr;
    }
    std::vector<char> text(static_cast<const char*>(data), static_cast<const char*>(data) + size);
    // The extra byte gives a last line without a line feed room for its terminating NUL.
    text.push_back('\0');
    tsdp_message_t* msg = tsdp_message_create();
    if (!msg) {
        *error = "out of memory";
        return nullptr;
    }
    Parser parser(msg, !require_version);
    size_t pos = 0, line_no = 0, lines = 0;
    while (pos < size) {
        ++line_no;
        char* begin = text.data() + pos;
        char* nl = static_cast<char*>(memchr(begin, '\n', size - pos));
        size_t len = nl ? size_t(nl - begin) : size - pos;
        // pos must move before len shrinks for the CR. For "v=0\r\n" len is 4 and pos becomes 5;
        // then len drops to 3 and the NUL replaces the CR.
        pos += len + (nl ? 1 : 0);
        if (len && begin[len - 1] == '\r') --len;
        begin[len] = '\0';
        // Skipped lines still count in line_no, so reported numbers match the input, but not
        // towards TSDP_MAX_LINES.
        if (len == 0) continue; // tolerate blank lines (a trailing CRLF after the body)
        const char* reason = nullptr;
        if (len > TSDP_MAX_LINE_SIZE) {
            reason = "line too long";
        } else if (memchr(begin, '\r', len)) {
            reason = "CR inside a line";
        } else if (++lines > TSDP_MAX_LINES) {
            reason = "too many lines";
        } else {
            reason = parser.line(begin, len);
        }
        if (reason) {
            *error = "line " + std::to_string(line_no) + ": " + reason;
            TSK_OBJECT_SAFE_FREE(msg);
            return nullptr;
        }
    }
    // True when v= is required and the input held nothing but blank lines; for a clone seen_v_ is
    // set from the start. The return below relies on the macro setting msg to null.
    if (!parser.started()) {
        *error = "no lines";
        TSK_OBJECT_SAFE_FREE(msg);
    }
    return msg;
}

} // namespace tsdp_internal

tsdp_message_t* tsdp_message_parse(const void* data, tsk_size_t size) {
    std::string error;
    tsdp_message_t* msg = tsdp_internal::parse(data, size, true, &error);
    if (!msg) TSK_DEBUG_ERROR("Invalid SDP message: %s", error.c_str());
    return msg;
}
