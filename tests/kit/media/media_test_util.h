// Helpers shared by the session and manager tests.
#pragma once

#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/media/tmedia_session.h"
#include "kit/sdp/tsdp.h"
#include "tests/kit/media/media_test_plugins.h"

namespace media_test {

inline tsdp_message_t* parse_sdp(const std::string& text) {
    // The length is passed along, so the text needs no terminator. The caller owns the message and
    // must release it.
    return tsdp_message_parse(text.data(), text.size());
}

inline std::string sdp_text(const tsdp_message_t* sdp) {
    char* text = sdp ? tsdp_message_tostring(sdp) : nullptr;
    // The text is copied before the buffer is freed. A null message gives an empty string.
    std::string out = text ? text : "";
    tsk_free((void**)&text);
    return out;
}

inline const tsdp_header_M_t* media_at(const tsdp_message_t* sdp, tsk_size_t i) {
    // The line still belongs to the message. An index past the last m= line gives null, which ends
    // the loop in media_lines.
    return (const tsdp_header_M_t*)tsdp_message_get_headerAt(sdp, tsdp_htype_M, i);
}

inline std::string header_text(const tsdp_header_t* header) {
    char* text = header ? tsdp_header_tostring(header) : nullptr;
    std::string out = text ? text : "";
    tsk_free((void**)&text);
    return out;
}

// m= lines as "media port proto fmt..." texts.
inline std::vector<std::string> media_lines(const tsdp_message_t* sdp) {
    std::vector<std::string> out;
    for (tsk_size_t i = 0; const tsdp_header_M_t* m = media_at(sdp, i); ++i)
        out.push_back(header_text(TSDP_HEADER_CONST(m)));
    return out;
}

// "name:value" of every attribute of a line.
inline std::vector<std::string> attributes(const tsdp_header_M_t* m) {
    std::vector<std::string> out;
    tsk_list_foreach(item, m ? m->Attributes : nullptr) {
        const tsdp_header_A_t* A = (const tsdp_header_A_t*)item->data;
        // An attribute without a value gives its bare name, for example "sendonly", with no
        // trailing colon.
        out.push_back(std::string(A->field) + (A->value ? ":" + std::string(A->value) : ""));
    }
    return out;
}

inline uint64_t origin_version(const tsdp_message_t* sdp) {
    auto* O = (const tsdp_header_O_t*)tsdp_message_get_header(sdp, tsdp_htype_O);
    // 0 stands for a message without an o= line, so compare versions only when one is known to be
    // present.
    return O ? O->sess_version : 0;
}

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop: "aba" with "a" to "aa" gives "aabaa". The searched text must not be empty, as
    // that would match for ever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace media_test
