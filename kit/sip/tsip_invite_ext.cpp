/*
 * Reads and builds the header values behind option tags, session timers and reliable provisional
 * responses, keeping no state between calls. Lookups go through tsip_message_get_header, and the
 * two helpers below cast its result to the struct that the header type implies.
 * tsip_session_timer_answer merges the timer read from a request with a local wish, and
 * tsip_session_timer_write puts such a result into a message. The readers treat a null message
 * like one that lacks the header.
 */
#include "kit/sip/tsip_invite_ext.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kit/sip/tsip_text_p.h"

namespace {

// Visits the tokens of repeated headers as one list, raising the index until the lookup returns
// null. The cast is unchecked, so `type` must be one held as tsip_header_Tokens_t, such as Require
// or Supported. The views given to fn point into the message.
template <typename F> void for_each_token(const tsip_message_t* message, tsip_header_type_t type, F&& fn) {
    if (!message) return;
    for (size_t i = 0;; ++i) {
        const tsip_header_t* h = tsip_message_get_header(message, type, i);
        if (!h) return;
        for (const auto& value : static_cast<const tsip_header_Tokens_t*>(h)->values)
            fn(std::string_view(value));
    }
}

// The cast is unchecked here too: pass only types held as tsip_header_Int_t. Only the first header
// of the type is read.
const tsip_header_Int_t* int_header(const tsip_message_t* message, tsip_header_type_t type) {
    return message ? static_cast<const tsip_header_Int_t*>(tsip_message_get_header(message, type)) : nullptr;
}

} // namespace

bool tsip_message_lists_option(const tsip_message_t* message, tsip_header_type_t type, const char* tag) {
    bool found = false;
    for_each_token(message, type, [&](std::string_view v) { found = found || tsip_iequals(v, tag); });
    return found;
}

std::vector<std::string> tsip_message_unknown_requires(const tsip_message_t* message,
                                                       const std::vector<std::string>& known) {
    // Tags are copied, so the result may outlive the message. A tag listed twice is returned
    // twice, and an empty result means that nothing required is unknown.
    std::vector<std::string> out;
    for_each_token(message, tsip_htype_Require, [&](std::string_view v) {
        if (std::none_of(known.begin(), known.end(),
                         [&](const std::string& k) { return tsip_iequals(v, k); }))
            out.emplace_back(v);
    });
    return out;
}

tsip_session_timer_t tsip_session_timer_read(const tsip_message_t* message) {
    tsip_session_timer_t out;
    const tsip_header_Int_t* se = int_header(message, tsip_htype_Session_Expires);
    if (!se || se->value <= 0) return out;
    out.expires = se->value;
    // The refresher is normalised to lower case, so later code can compare it exactly. Any other
    // value leaves it empty, which counts as not chosen.
    if (const std::string* r = tsip_params_get(se->params, "refresher")) {
        if (tsip_iequals(*r, "uac"))
            out.refresher = "uac";
        else if (tsip_iequals(*r, "uas"))
            out.refresher = "uas";
    }
    return out;
}

int64_t tsip_session_timer_read_min_se(const tsip_message_t* message) {
    const tsip_header_Int_t* min = int_header(message, tsip_htype_Min_SE);
    return min && min->value > 0 ? min->value : 0;
}

bool tsip_session_timer_too_small(const tsip_message_t* request) {
    const tsip_session_timer_t asked = tsip_session_timer_read(request);
    // An absent timer reads as 0 and must not count as too small: 89 gives true, 90 and 0 give
    // false.
    return asked.expires > 0 && asked.expires < TSIP_SESSION_TIMER_MIN_SE;
}

tsip_session_timer_t tsip_session_timer_answer(const tsip_message_t* request,
                                               const tsip_session_timer_t& local) {
    const bool sender_supports = tsip_message_lists_option(request, tsip_htype_Supported, "timer") ||
                                 tsip_message_lists_option(request, tsip_htype_Require, "timer");
    tsip_session_timer_t out = tsip_session_timer_read(request);
    const int64_t floor =
        std::max<int64_t>(TSIP_SESSION_TIMER_MIN_SE, tsip_session_timer_read_min_se(request));
    if (out.expires > 0) {
        // Only a smaller local wish changes the request's interval. With 1800 asked, 600 wished
        // and a Min-SE of 900, the floor is 900 and the answer is 900; without the Min-SE it is
        // 600.
        if (local.expires > 0 && local.expires < out.expires) out.expires = std::max(local.expires, floor);
    } else if (local.expires > 0) {
        out.expires = std::max(local.expires, floor);
    } else {
        return {};
    }
    if (out.refresher.empty())
        out.refresher = local.refresher == "uac" || local.refresher == "uas" ? local.refresher
                        : sender_supports                                    ? "uac"
                                                                             : "uas";
    // A sender that does not know the extension cannot be the refresher.
    if (!sender_supports) out.refresher = "uas";
    return out;
}

int tsip_session_timer_write(tsip_message_t* message, const tsip_session_timer_t& timer) {
    if (!message || timer.expires <= 0) return -1;
    // Adding appends to the header list, so an earlier Session-Expires has to go first or readers
    // would still find the old one.
    tsip_message_remove_headers(message, "Session-Expires");
    std::string value = std::to_string(timer.expires);
    if (!timer.refresher.empty()) value += ";refresher=" + timer.refresher;
    return tsip_message_add_header_2(message, "Session-Expires", value.c_str());
}

uint64_t tsip_session_timer_expiry_ms(int64_t expires) {
    if (expires <= 0) return 0;
    // Integer division sets the margin: 1800 gives min(32, 600) = 32 and 1768000 ms, while 90
    // gives 30 and 60000 ms.
    const int64_t margin = std::min<int64_t>(32, expires / 3);
    return (uint64_t)(expires - margin) * 1000;
}

bool tsip_message_read_rack(const tsip_message_t* message, uint32_t* rseq, uint32_t* cseq,
                            std::string* method) {
    const tsip_header_t* h = message ? tsip_message_get_header(message, tsip_htype_RAck) : nullptr;
    if (!h) return false;
    const std::string& value = static_cast<const tsip_header_Value_t*>(h)->value;
    unsigned long r = 0, c = 0;
    char m[32] = {0};
    // All three fields must be present and rseq must not be 0, though cseq may be. The width 31
    // leaves room in m for the terminator. The outputs are written only after every check has
    // passed.
    if (std::sscanf(value.c_str(), "%lu %lu %31s", &r, &c, m) != 3 || r == 0 || r > UINT32_MAX ||
        c > UINT32_MAX)
        return false;
    *rseq = (uint32_t)r;
    *cseq = (uint32_t)c;
    *method = m;
    return true;
}

bool tsip_message_read_rseq(const tsip_message_t* message, uint32_t* rseq) {
    const tsip_header_Int_t* h = int_header(message, tsip_htype_RSeq);
    // The range is checked on the 64-bit value before the cast, which would otherwise wrap
    // 4294967296 to 0.
    if (!h || h->value <= 0 || h->value > (int64_t)UINT32_MAX) return false;
    *rseq = (uint32_t)h->value;
    return true;
}
