// Feeds arbitrary remote SDP to a session manager: as the first offer, then as a re-offer and as an
// answer to our own offer.
#include <cstddef>
#include <cstdint>

#include "kit/base/tsk_debug.h"
#include "kit/media/tmedia_session.h"
#include "kit/sdp/tsdp.h"
#include "tests/kit/media/media_test_plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        tsk_debug_set_level(0);
        media_test::register_codecs(media_test::all_codecs());
        media_test::register_sessions();
        return true;
    }();
    (void)ready;
    tsdp_message_t* sdp = tsdp_message_parse(data, size);
    if (!sdp) return 0;
    tmedia_session_mgr_t* answerer = tmedia_session_mgr_create(tmedia_type_from_sdp(sdp), "10.0.0.1", tsk_false, tsk_false);
    tmedia_session_mgr_set_ro(answerer, sdp, tmedia_ro_type_offer);
    tmedia_session_mgr_get_lo(answerer);
    tmedia_session_mgr_start(answerer);
    tmedia_session_mgr_hold(answerer, tmedia_audiovideo);
    tmedia_session_mgr_get_lo(answerer);
    TSK_OBJECT_SAFE_FREE(answerer);

    tmedia_session_mgr_t* offerer = tmedia_session_mgr_create(tmedia_audiovideo, "10.0.0.1", tsk_false, tsk_true);
    tmedia_session_mgr_get_lo(offerer);
    tmedia_session_mgr_set_ro(offerer, sdp, tmedia_ro_type_answer);
    tmedia_session_mgr_start(offerer);
    tmedia_session_mgr_get_lo(offerer);
    TSK_OBJECT_SAFE_FREE(offerer);
    TSK_OBJECT_SAFE_FREE(sdp);
    return 0;
}
