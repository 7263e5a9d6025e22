// Feeds arbitrary remote SDP to session managers: as a first offer (then hold and a re-offer), and as
// the answer to our own offer. The input may hold two descriptions separated by a line "--"; the
// second one is then the re-offer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/media/tmedia_session.h"
#include "kit/sdp/tsdp.h"
#include "tests/kit/media/media_test_plugins.h"

namespace {

void run_answerer(const tsdp_message_t* offer, const tsdp_message_t* reoffer) {
    tmedia_session_mgr_t* mgr =
        tmedia_session_mgr_create(tmedia_type_from_sdp(offer), "10.0.0.1", tsk_false, tsk_false);
    if (!mgr) return;
    // set_ro comes before get_lo here, so the description we build is the answer to the peer's
    // offer; run_offerer uses the opposite order.
    tmedia_session_mgr_set_ro(mgr, offer, tmedia_ro_type_offer);
    tmedia_session_mgr_get_lo(mgr);
    tmedia_session_mgr_start(mgr);
    tmedia_session_mgr_hold(mgr, tmedia_audiovideo);
    tmedia_session_mgr_get_lo(mgr);
    if (reoffer) {
        tmedia_session_mgr_set_ro(mgr, reoffer, tmedia_ro_type_offer);
        tmedia_session_mgr_get_lo(mgr);
        tmedia_session_mgr_is_held(mgr, tmedia_audiovideo, tsk_false);
    }
    tmedia_session_mgr_stop(mgr);
    TSK_OBJECT_SAFE_FREE(mgr);
}

void run_offerer(const tsdp_message_t* answer) {
    tmedia_session_mgr_t* mgr = tmedia_session_mgr_create(tmedia_audiovideo, "10.0.0.1", tsk_false, tsk_true);
    if (!mgr) return;
    // Our own offer has to be built before the remote text is applied, otherwise there is nothing
    // for it to answer. The same text then serves as provisional and as final answer.
    tmedia_session_mgr_get_lo(mgr);
    tmedia_session_mgr_set_ro(mgr, answer, tmedia_ro_type_provisional);
    tmedia_session_mgr_set_ro(mgr, answer, tmedia_ro_type_answer);
    tmedia_session_mgr_start(mgr);
    tmedia_session_mgr_get_lo(mgr);
    TSK_OBJECT_SAFE_FREE(mgr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The registries are process-wide, so they are filled once, on the first input, and serve the
    // later inputs as well.
    static bool ready = [] {
        tsk_debug_set_level(0);
        media_test::register_codecs(media_test::all_codecs());
        media_test::register_sessions();
        return true;
    }();
    (void)ready;
    const char* text = (const char*)data;
    const char* split = (const char*)memmem(text, size, "\n--\n", 4);
    // The first part keeps the newline that ends its last line. For "A\n--\nB" (6 bytes) split is
    // at 1, so first_size is 2, and the second part starts at 5 with length 6 - 2 - 3 = 1.
    const size_t first_size = split ? (size_t)(split - text) + 1 : size;
    tsdp_message_t* first = tsdp_message_parse(text, first_size);
    tsdp_message_t* second = split ? tsdp_message_parse(split + 4, size - first_size - 3) : nullptr;
    if (first) {
        run_answerer(first, second);
        run_offerer(first);
    }
    // Both messages outlive the managers of the two runs, and second is released even when first
    // did not parse.
    TSK_OBJECT_SAFE_FREE(first);
    TSK_OBJECT_SAFE_FREE(second);
    return 0;
}
