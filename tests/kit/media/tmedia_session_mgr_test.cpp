// The session manager through whole offer/answer exchanges: our offer and the peer's answer, offers
// written by common agents and our answer, re-INVITEs, hold and resume, rejected lines, preconditions,
// the media proxy candidate and profile, and bad remote SDP.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/tsk_string.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_session.h"
#include "kit/media/tmedia_session_ghost.h"
#include "kit/net/tnet_ice_ctx.h"
#include "kit/net/tnet_nat.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/media/media_test_util.h"
#include "tests/kit/sdp/sdp_samples.h"

using kitbase_test::LogCapture;
using namespace media_test;

namespace {

// Compares whole strings, so an attribute has to be given with its value ("curr:qos e2e none") and
// a recorded parameter as "key=value". A shorter prefix finds nothing, which would let an
// EXPECT_FALSE on it pass without testing anything.
bool contains(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}
// Used where a second copy would be as wrong as none, such as the candidate attribute after a
// rebuild, and to count how often a session was called.
size_t count_of(const std::vector<std::string>& v, const std::string& x) {
    return std::count(v.begin(), v.end(), x);
}

// Matches a part of a line, unlike contains(), so the expected text does not have to cover
// whatever else the logger puts on that line.
bool info_logged(const LogCapture& log, const std::string& text) {
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_INFO)) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Holds one manager at a time on top of registered test codecs and test sessions. The sessions
// write down what the manager does to them in a SessionLog, so a test drives the manager and then
// checks three things: the return value, the local SDP from lo(), and the calls and parameters its
// sessions received.
class SessionMgr : public ::testing::Test {
protected:
    void SetUp() override {
        register_codecs(all_codecs());
        register_sessions();
    }
    // The manager goes first, so the sessions it still holds are released while their plugins and
    // codecs are registered; only then are the two registries emptied for the next test.
    void TearDown() override {
        TSK_OBJECT_SAFE_FREE(mgr_);
        clear_session_registry();
        clear_codec_registry();
    }

    // May be called repeatedly in one test. The previous manager is released first, so pointers
    // taken from lo() or log_of() before the call must not be used after it. The ASSERT ends only
    // this helper on failure, not the test that called it.
    void make(tmedia_type_t type, bool offerer, const char* addr = "192.168.1.10") {
        TSK_OBJECT_SAFE_FREE(mgr_);
        mgr_ = tmedia_session_mgr_create(type, addr, tsk_false, offerer ? tsk_true : tsk_false);
        ASSERT_NE(mgr_, nullptr);
    }
    // As the SIP dialog does for an incoming INVITE with SDP.
    void make_answerer(const std::string& offer) {
        tsdp_message_t* sdp = parse_sdp(offer);
        ASSERT_NE(sdp, nullptr);
        // The manager gets exactly the media types the offer names, and the answerer role, before
        // the offer is applied. The EXPECT inside means that tests which want set_ro to fail
        // cannot use this helper and make the calls themselves.
        make(tmedia_type_from_sdp(sdp), false);
        EXPECT_EQ(tmedia_session_mgr_set_ro(mgr_, sdp, tmedia_ro_type_offer), 0);
        // The test gives up its own reference before the answer is built, so the later lo() calls
        // have to work from what the manager keeps.
        TSK_OBJECT_SAFE_FREE(sdp);
    }

    // find_session hands out a reference that the caller must release. The log is still used after
    // that release, so it is good only as long as the manager keeps the session: fetch it again
    // after make() or after a medium has left and rejoined the call. calls() uses the result
    // unchecked, so ask only for media in the call.
    SessionLog* log_of(tmedia_type_t type) {
        tmedia_session_t* session = tmedia_session_mgr_find_session(mgr_, type);
        SessionLog* log = session_log(session);
        tsk_object_unref(session);
        return log;
    }
    // Counts since the session was made, or since a test cleared the list. Tests on a running call
    // therefore note the number beforehand and compare with it, or expect totals that include the
    // first start.
    int calls(tmedia_type_t type, const std::string& call) {
        return (int)count_of(log_of(type)->calls, call);
    }

    // Returns the manager's own result so that tests can check failures too. gtest allows ASSERT
    // only in functions returning void, hence the EXPECT here; text that does not parse goes on to
    // set_ro as null, which answers -1.
    int apply(const std::string& text, tmedia_ro_type_t kind) {
        tsdp_message_t* sdp = parse_sdp(text);
        EXPECT_NE(sdp, nullptr) << text;
        int ret = tmedia_session_mgr_set_ro(mgr_, sdp, kind);
        TSK_OBJECT_SAFE_FREE(sdp);
        return ret;
    }
    // Not a plain getter: it loads sessions that are still missing, hands them the waiting
    // parameters, and rebuilds the SDP with a higher o= version when something changed. Without a
    // change it returns the same object again. The manager owns the result, so tests never free
    // it, and a rebuild may make an older pointer stale.
    const tsdp_message_t* lo() { return tmedia_session_mgr_get_lo(mgr_); }

    tmedia_session_mgr_t* mgr_ = nullptr;
};

// A remote answer to our audio+video offer, with a version placeholder.
std::string remote_answer(int version, const std::string& audio_extra = "",
                          const std::string& audio_proto = "RTP/AVP",
                          const std::string& conn = "IN IP4 203.0.113.10") {
    // audio_extra lands between the audio attributes and the m=video line, so it belongs to the
    // audio; it needs its own "\r\n" at the end. conn becomes the session-level c= line that both
    // media use. The version goes into the third field of o=, which decides whether the manager
    // looks at the SDP at all.
    return "v=0\r\no=- 77 " + std::to_string(version) + " IN IP4 203.0.113.10\r\ns=-\r\nc=" + conn +
           "\r\nt=0 0\r\n"
           "m=audio 17414 " +
           audio_proto + " 0 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:101 telephone-event/8000\r\n" +
           audio_extra +
           "m=video 17416 RTP/AVP 104\r\na=rtpmap:104 H264/90000\r\na=fmtp:104 profile-level-id=42e01f\r\n";
}

// ---- creation, sessions and parameters
// ---------------------------------------------------------------------

TEST_F(SessionMgr, OffererLoadsSessionsAnswererWaits) {
    make(tmedia_audiovideo, true);
    ASSERT_EQ(tsk_list_count_all(mgr_->sessions), 2u);
    // The audio session comes first in the list, and with it the audio line comes first in the
    // offers we write.
    EXPECT_EQ(((tmedia_session_t*)mgr_->sessions->head->data)->type, (tmedia_type_t)tmedia_audio);
    // 678901 is the version of the first local SDP; later tests count rebuilds from it, 678902
    // after one and 678903 after two. The remote version -1 stands for no remote SDP yet, which no
    // unsigned o= version can equal.
    EXPECT_EQ(mgr_->sdp.lo_ver, 678901u);
    EXPECT_EQ(mgr_->sdp.ro_ver, -1);
    EXPECT_EQ(mgr_->qos.strength, tmedia_qos_strength_optional);
    EXPECT_TRUE(contains(log_of(tmedia_audio)->set_params, "local-ip=192.168.1.10"));
    EXPECT_TRUE(contains(log_of(tmedia_video)->set_params, "local-ipver=ipv4"));
    EXPECT_TRUE(contains(log_of(tmedia_video)->set_params, "bandwidth-level=3"));
    // An answerer has no sessions yet, because the media to serve depend on the offer. They appear
    // with the remote offer or the first lo().
    make(tmedia_audiovideo, false);
    EXPECT_EQ(tsk_list_count_all(mgr_->sessions), 0u);
}

TEST_F(SessionMgr, ParametersWaitForSessionsAndFollowMasks) {
    make(tmedia_audiovideo, false);
    int32_t value = 5;
    // There is no session to take these, yet the call succeeds: the manager queues them. Each
    // carries a mask of media types and a plugin type, and both decide who gets it later.
    // "srtp-mode" is for both media, "only-video" for one, and "mgr" is addressed to the manager
    // itself.
    EXPECT_EQ(tmedia_session_mgr_set(
                  mgr_, TMEDIA_SESSION_SET_INT32(tmedia_audiovideo, "srtp-mode", &value),
                  TMEDIA_SESSION_SET_STR(tmedia_video, "only-video", "v"),
                  TMEDIA_PARAM_SET(tmedia_audiovideo, tmedia_ppt_manager, tmedia_pvt_pchar, "mgr", "m"),
                  TMEDIA_PARAM_NULL),
              0);
    value = 6; // the pending copy keeps 5
    lo();      // loads the sessions and applies what waited
    EXPECT_TRUE(contains(log_of(tmedia_audio)->set_params, "srtp-mode=5"));
    EXPECT_FALSE(contains(log_of(tmedia_audio)->set_params, "only-video=v"));
    EXPECT_TRUE(contains(log_of(tmedia_video)->set_params, "only-video=v"));
    EXPECT_FALSE(contains(log_of(tmedia_video)->set_params, "mgr=m")); // manager parameters stay out
    // Once handed over, the queue is empty, so a later load does not apply old values over newer
    // ones.
    EXPECT_TRUE(TSK_LIST_IS_EMPTY(mgr_->params));
    // With the sessions loaded the value goes straight through: 6 is recorded with no lo() in
    // between.
    tmedia_session_mgr_set(mgr_, TMEDIA_SESSION_SET_INT32(tmedia_audio, "srtp-mode", &value),
                           TMEDIA_PARAM_NULL);
    EXPECT_TRUE(contains(log_of(tmedia_audio)->set_params, "srtp-mode=6"));

    int32_t port = 0;
    // Reads come from the session the mask selects. 4002 is the port the video test session also
    // puts in its m= line.
    EXPECT_EQ(tmedia_session_mgr_get(mgr_, TMEDIA_SESSION_GET_INT32(tmedia_video, "test-port", &port),
                                     TMEDIA_PARAM_NULL),
              0);
    EXPECT_EQ(port, 4002);
    // A key that the session does not know makes the whole get fail with -1, so the caller can
    // tell an unanswered read from a value of 0.
    EXPECT_EQ(tmedia_session_mgr_get(mgr_, TMEDIA_SESSION_GET_INT32(tmedia_audio, "unknown", &port),
                                     TMEDIA_PARAM_NULL),
              -1);
    EXPECT_EQ(tmedia_session_mgr_get(nullptr, TMEDIA_PARAM_NULL), -1);
}

TEST_F(SessionMgr, StartStopResults) {
    // Start succeeds when at least one session starts: audio 0 with video -4 gives 0. Only when
    // both fail does an error come back, and it is the later one, -4 rather than -3.
    struct Case {
        int audio_start, video_start;
        int result;
    } cases[] = {{0, 0, 0}, {0, -4, 0}, {-3, -4, -4}};
    for (const Case& c : cases) {
        make(tmedia_audiovideo, true);
        log_of(tmedia_audio)->start_result = c.audio_start;
        log_of(tmedia_video)->start_result = c.video_start;
        EXPECT_EQ(tmedia_session_mgr_start(mgr_), c.result);
        // The flag is set in the third case too, where both sessions failed. That is why the
        // second start returns 0 there instead of -4, and why the audio session still counts a
        // single "start".
        EXPECT_TRUE(mgr_->started);
        EXPECT_EQ(tmedia_session_mgr_start(mgr_), 0); // started: sessions not called again
        EXPECT_EQ(calls(tmedia_audio, "start"), 1);
    }
    // Works on the manager of the last case, which counts as started. Stopping reports the failure
    // of one session, -9, but clears the flag all the same, so the manager can be started again.
    log_of(tmedia_video)->stop_result = -9;
    EXPECT_EQ(tmedia_session_mgr_stop(mgr_), -9);
    EXPECT_FALSE(mgr_->started);
    LogCapture log;
    // Stopping a manager that is not started is no error: it returns 0 and leaves just an info
    // line, so a caller may stop twice.
    EXPECT_EQ(tmedia_session_mgr_stop(mgr_), 0);
    EXPECT_TRUE(info_logged(log, "tmedia_session_mgr_stop()"));
    EXPECT_TRUE(log.lines(TSK_DEBUG_LEVEL_ERROR).empty());
}

TEST_F(SessionMgr, DtmfAndMessages) {
    make(tmedia_video, true);
    LogCapture log;
    // A call without the needed medium refuses instead of loading a session for it: DTMF needs
    // audio, messages need MSRP. Setting the MSRP callback has its own code for the same
    // situation, -2 instead of -3.
    EXPECT_EQ(tmedia_session_mgr_send_dtmf(mgr_, 3), -3);
    EXPECT_TRUE(log.errorLogged("No audio session associated to this manager"));
    EXPECT_EQ(tmedia_session_mgr_send_message(mgr_, "hi", 2, nullptr), -3);
    EXPECT_EQ(tmedia_session_mgr_set_msrp_cb(mgr_, nullptr, nullptr), -2);
    make(tmedia_audio | tmedia_msrp, true);
    EXPECT_EQ(tmedia_session_mgr_send_dtmf(mgr_, 3), 0);
    EXPECT_EQ(log_of(tmedia_audio)->dtmf_last, 3);
    EXPECT_EQ(tmedia_session_mgr_send_message(mgr_, "hi", 2, nullptr), 0);
    // An empty message is turned down with -1 before it reaches the session, so the session's
    // counter below still shows only the one real message.
    EXPECT_EQ(tmedia_session_mgr_send_message(mgr_, "hi", 0, nullptr), -1);
    EXPECT_EQ(log_of(tmedia_msrp)->messages, 1);
    EXPECT_EQ(tmedia_session_mgr_set_msrp_cb(mgr_, this, nullptr), 0);
}

// The return values of the two callbacks equal the numbers their data point to, 1 for data_a and 2
// for data_b. A callback read together with the other one's data is thus visible as a mismatch,
// for example 1 against 2.
int msrp_cb_a(const tmsrp_event_s*) {
    return 1;
}
int msrp_cb_b(const tmsrp_event_s*) {
    return 2;
}

// The call interface replaces the MSRP callback while the transport thread reads it: the reader always
// sees a callback with its own data.
TEST_F(SessionMgr, MsrpCallbackChangesAsOnePair) {
    make(tmedia_msrp, true);
    // This reference keeps the session alive for the reader thread, which uses it without going
    // through the manager; it is released only after the join.
    tmedia_session_t* msrp = tmedia_session_mgr_find_session(mgr_, tmedia_msrp);
    ASSERT_NE(msrp, nullptr);
    static const int data_a = 1, data_b = 2;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int mismatches = 0;
        for (int i = 0; i < 200000 && !done; ++i) {
            const void* data = nullptr;
            tmedia_session_msrp_cb_f func =
                tmedia_session_msrp_get_callback(TMEDIA_SESSION_MSRP(msrp), &data);
            // The reader may run before the first callback is set, so a null function is skipped
            // and not counted. The mismatches are summed and checked once at the end, which keeps
            // the loop tight enough to meet the writer.
            if (func && func(nullptr) != *static_cast<const int*>(data)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    });
    for (int i = 0; i < 200000; ++i) {
        // Switches function and data together on each pass, so an update made in two separate
        // steps would leave a moment with a mixed pair for the reader to catch.
        const bool a = i % 2 == 0;
        ASSERT_EQ(tmedia_session_mgr_set_msrp_cb(mgr_, a ? &data_a : &data_b, a ? msrp_cb_a : msrp_cb_b), 0);
    }
    done = true;
    reader.join();
    TSK_OBJECT_SAFE_FREE(msrp);
}

// ---- our offer, the peer's answer
// ---------------------------------------------------------------------------

TEST_F(SessionMgr, LocalOfferCarriesProxyCandidateAndVersions) {
    make(tmedia_audiovideo, true);
    const tsdp_message_t* offer = lo();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(origin_version(offer), 678901u);
    const std::string text = sdp_text(offer);
    EXPECT_NE(text.find("o=zavrel 2012 678901 IN IP4 192.168.1.10\r\n"), std::string::npos);
    EXPECT_NE(text.find("c=IN IP4 192.168.1.10\r\n"), std::string::npos);
    // Ports 4000 and 4002 come from the test sessions. The format lists hold the registered codecs
    // under our own payload numbers, which is what a full first offer looks like before a
    // negotiation narrows it.
    EXPECT_EQ(media_lines(offer), (std::vector<std::string>{"audio 4000 RTP/AVP 0 8 9 3 97 98 120 101",
                                                            "video 4002 RTP/AVP 104 105 125 34 103 121"}));
    // The candidate is written once, on the first m= line; the check below makes sure that the
    // video line has none.
    EXPECT_EQ(count_of(attributes(media_at(offer, 0)), "ktcand:H 1 UDP 2130706430 192.168.1.10"), 1u);
    const std::vector<std::string> video_atts = attributes(media_at(offer, 1));
    EXPECT_TRUE(std::none_of(video_atts.begin(), video_atts.end(),
                             [](const std::string& a) { return a.rfind("ktcand", 0) == 0; }));
    EXPECT_EQ(lo(), offer); // unchanged until something forces a rebuild

    // A hold changes the directions, so the next lo() rebuilds and raises the version from 678901
    // to 678902. The candidate must still be there exactly once: a rebuild that added to the old
    // line without removing its candidate would give two.
    tmedia_session_mgr_hold(mgr_, tmedia_audiovideo);
    const tsdp_message_t* held = lo();
    EXPECT_EQ(origin_version(held), 678902u);
    EXPECT_EQ(count_of(attributes(media_at(held, 0)), "ktcand:H 1 UDP 2130706430 192.168.1.10"), 1u);
    EXPECT_TRUE(contains(attributes(media_at(held, 0)), "sendonly"));
}

TEST_F(SessionMgr, PublicAddressInOriginNotInCandidate) {
    make(tmedia_audio, true);
    tnet_nat_context_t* nat = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
    ASSERT_NE(nat, nullptr);
    // The context and the public address are taken together. A null context is refused with -1
    // even with a valid address, and the address set before it stays in force, as the SDP below
    // shows.
    EXPECT_EQ(tmedia_session_mgr_set_natt_ctx(mgr_, nat, "198.51.100.7"), 0);
    EXPECT_EQ(tmedia_session_mgr_set_natt_ctx(mgr_, nullptr, "198.51.100.7"), -1);
    const std::string text = sdp_text(lo());
    // The public address replaces the local one in o= and c=, while the ktcand attribute keeps
    // 192.168.1.10. Using one address for both purposes would break one of these three checks.
    EXPECT_NE(text.find("o=zavrel 2012 678901 IN IP4 198.51.100.7\r\n"), std::string::npos);
    EXPECT_NE(text.find("c=IN IP4 198.51.100.7\r\n"), std::string::npos);
    EXPECT_NE(text.find("a=ktcand:H 1 UDP 2130706430 192.168.1.10\r\n"), std::string::npos);
    EXPECT_TRUE(contains(log_of(tmedia_audio)->set_params, "natt-ctx=object"));
    TSK_OBJECT_SAFE_FREE(mgr_);
    TSK_OBJECT_SAFE_FREE(nat);
}

TEST_F(SessionMgr, AnswerToOurOfferWithProxyCandidate) {
    make(tmedia_audiovideo, true);
    const tsdp_message_t* offer = lo();
    LogCapture log;
    const std::string answer = remote_answer(5, "a=ktcand:H 1 UDP 8888706430  10.20.30.40 \r\n");
    ASSERT_EQ(apply(answer, tmedia_ro_type_answer), 0);
    EXPECT_EQ(log_of(tmedia_audio)->remote_ip, "10.20.30.40");
    EXPECT_EQ(log_of(tmedia_video)->remote_ip, "10.20.30.40"); // all sessions of the call
    EXPECT_TRUE(info_logged(log, "ktcand:H 1 UDP 8888706430  10.20.30.40"));
    // Applying an answer to our own offer completes the exchange, so nothing is left pending and
    // lo() below returns the very same object.
    EXPECT_FALSE(mgr_->ro_changed);
    EXPECT_EQ(lo(), offer); // the offer is not rebuilt
    EXPECT_EQ(calls(tmedia_audio, "set_ro"), 1);
    EXPECT_EQ(tmedia_session_mgr_start(mgr_), 0);
    EXPECT_TRUE(tmedia_session_mgr_has_active_session(mgr_));

    // Our own candidate number in a remote SDP is not a proxy address.
    make(tmedia_audiovideo, true);
    lo();
    ASSERT_EQ(apply(remote_answer(5, "a=ktcand:H 1 UDP 2130706430 10.20.30.40\r\n"), tmedia_ro_type_answer),
              0);
    EXPECT_EQ(log_of(tmedia_audio)->remote_ip, "203.0.113.10");
}

TEST_F(SessionMgr, AnswerRejectingVideoKeepsEveryLineInLaterOffers) {
    make(tmedia_audiovideo, true);
    lo();
    // Port 0 is how an answer refuses a line. The manager's type shrinks to audio, but the m= line
    // itself has to survive.
    ASSERT_EQ(apply(replace_all(remote_answer(5), "m=video 17416", "m=video 0"), tmedia_ro_type_answer), 0);
    EXPECT_EQ(mgr_->type, (tmedia_type_t)tmedia_audio);
    tmedia_session_mgr_hold(mgr_, tmedia_audiovideo);
    const tsdp_message_t* reoffer = lo();
    // The audio formats have shrunk from the full list to 0 and 101, the two the peer accepted.
    // The video line stays in second place with port 0, because later offers in a session may not
    // drop or reorder lines.
    EXPECT_EQ(media_lines(reoffer),
              (std::vector<std::string>{"audio 4000 RTP/AVP 0 101", "video 0 RTP/AVP 104"}));
    EXPECT_TRUE(contains(attributes(media_at(reoffer, 0)), "sendonly"));
    EXPECT_TRUE(attributes(media_at(reoffer, 1)).empty()); // the rejected line is left alone
}

TEST_F(SessionMgr, OfferWithOnlyUnknownCodecsIsAnsweredWithPortZero) {
    make_answerer("v=0\r\no=- 3 3 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                  "m=audio 6000 RTP/AVP 96\r\na=rtpmap:96 AMR-WB/16000\r\n");
    // The refused line repeats the offered format 96, since an m= line must name at least one.
    // make_answerer expects 0 from set_ro, so a first offer without a usable codec is no error; a
    // re-offer of that kind in a running call gives -255 instead.
    EXPECT_EQ(media_lines(lo()), (std::vector<std::string>{"audio 0 RTP/AVP 96"}));
    EXPECT_FALSE(tmedia_session_mgr_has_active_session(mgr_));
}

TEST_F(SessionMgr, ProvisionalThenFinalAnswer) {
    make(tmedia_audiovideo, true);
    lo();
    // The provisional answer sets a flag that only an answer with another o= version clears. The
    // final answer repeating version 5 is skipped before its kind is looked at; version 6 is read,
    // and ends the provisional state.
    ASSERT_EQ(apply(remote_answer(5), tmedia_ro_type_provisional), 0);
    EXPECT_TRUE(mgr_->ro_provisional);
    ASSERT_EQ(apply(remote_answer(5), tmedia_ro_type_answer), 0); // same version: nothing happens
    EXPECT_TRUE(mgr_->ro_provisional);
    ASSERT_EQ(apply(remote_answer(6), tmedia_ro_type_answer), 0);
    EXPECT_FALSE(mgr_->ro_provisional);
    EXPECT_FALSE(mgr_->ro_changed);
}

// ---- offers from common agents, our answer
// ------------------------------------------------------------------

struct AgentCase {
    const char* name;
    const char* offer;
    // The complete m= lines expected in the answer: media, port, profile and formats in order.
    std::vector<std::string> answer_lines;
};

TEST_F(SessionMgr, AnswersToCommonAgents) {
    // An answer uses the payload numbers of the offer, not ours. Format 96 appears in three of
    // these answers though our own offers never contain it, and the profile is taken over as well,
    // as with tcp/proxy.
    const AgentCase cases[] = {
        {"linphone",
         sdp_samples::kLinphoneOffer,
         {"audio 4000 RTP/AVP 96 97 98 0 8 100", "video 4002 RTP/AVP 96 97"}},
        {"baresip",
         sdp_samples::kBaresipOffer,
         {"audio 4000 RTP/AVP 96 9 0 8 101", "video 4002 RTP/AVP 100"}},
        {"zavrel", sdp_samples::kZavrelOffer, {"audio 4000 tcp/proxy 0 8 101", "video 4002 RTP/AVP 104 126"}},
        {"msrp", sdp_samples::kMsrpOffer, {"message 2000 TCP/MSRP *"}},
    };
    for (const AgentCase& c : cases) {
        SCOPED_TRACE(c.name);
        make_answerer(c.offer);
        const tsdp_message_t* answer = lo();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(media_lines(answer), c.answer_lines);
        // A new manager starts at 678901, so this also shows that reading the offer and building
        // the answer make one version, not two.
        EXPECT_EQ(origin_version(answer), 678901u);
        tsdp_message_t* reparsed = parse_sdp(sdp_text(answer));
        EXPECT_NE(reparsed, nullptr); // what we write parses back
        TSK_OBJECT_SAFE_FREE(reparsed);
    }
}

// Returns the formats as text, so "*" for message and application lines is handled like a payload
// number.
std::vector<std::string> formats_of(const tsdp_header_M_t* m) {
    std::vector<std::string> out;
    tsk_list_foreach(item, m->FMTs) out.emplace_back(((const tsdp_fmt_t*)item->data)->value);
    return out;
}

// RFC 3264 section 6 on every sample description taken as an offer: one answer line per offered
// line, same media in the same order, rejected lines on port 0, accepted lines only with offered
// formats; and the answer parses back.
TEST_F(SessionMgr, AnswersFollowRfc3264ForEverySample) {
    for (const sdp_samples::Sample& sample : sdp_samples::kSamples) {
        SCOPED_TRACE(sample.name);
        tsdp_message_t* offer = parse_sdp(sample.text);
        ASSERT_NE(offer, nullptr);
        // The result of set_ro is left unchecked on purpose: whatever it says about a sample, an
        // answer must come out, and the rules below are checked on that answer.
        make(tmedia_type_from_sdp(offer), false);
        tmedia_session_mgr_set_ro(mgr_, offer, tmedia_ro_type_offer);
        const tsdp_message_t* answer = lo();
        ASSERT_NE(answer, nullptr);
        tsdp_message_t* reparsed = parse_sdp(sdp_text(answer));
        EXPECT_NE(reparsed, nullptr);
        TSK_OBJECT_SAFE_FREE(reparsed);
        const size_t count = media_lines(offer).size();
        ASSERT_EQ(media_lines(answer).size(), count);
        for (size_t i = 0; i < count; ++i) {
            const tsdp_header_M_t* o = media_at(offer, i);
            const tsdp_header_M_t* a = media_at(answer, i);
            EXPECT_STREQ(a->media, o->media) << i;
            // A line the peer has already disabled may not be switched on by the answerer.
            if (o->port == 0) {
                EXPECT_EQ(a->port, 0u) << i;
            }
            EXPECT_FALSE(formats_of(a).empty()) << i;
            // On a refused line the formats carry no meaning, so just their presence was checked
            // above. The subset rule is for accepted lines, where a format absent from the offer
            // would be one the peer cannot interpret.
            if (a->port == 0) continue;
            for (const std::string& fmt : formats_of(a))
                EXPECT_TRUE(contains(formats_of(o), fmt)) << i << " " << fmt;
        }
        TSK_OBJECT_SAFE_FREE(offer);
    }
}

TEST_F(SessionMgr, BrowserAnswerToOurOffer) {
    make(tmedia_audiovideo, true);
    lo();
    ASSERT_EQ(apply(sdp_samples::kFirefoxAnswer, tmedia_ro_type_answer), 0);
    EXPECT_EQ(calls(tmedia_audio, "set_ro"), 1);
    EXPECT_EQ(calls(tmedia_video, "set_ro"), 1);
    tmedia_session_t* audio = tmedia_session_mgr_find_session(mgr_, tmedia_audio);
    ASSERT_NE(audio, nullptr);
    ASSERT_FALSE(TSK_LIST_IS_EMPTY(audio->neg_codecs));
    // The head of the negotiated list is the preferred codec. Here that is OPUS under 111, the
    // number the browser chose; our offer had no format 111, so neg_format has to come from the
    // answer and not from our codec table.
    const tmedia_codec_t* first = (const tmedia_codec_t*)audio->neg_codecs->head->data;
    EXPECT_STREQ(first->name, "OPUS");
    EXPECT_STREQ(first->neg_format, "111");
    TSK_OBJECT_SAFE_FREE(audio);
}

TEST_F(SessionMgr, AnswerMirrorsDirectionsAndPreconditions) {
    make_answerer(sdp_samples::kMsrpOffer); // sendonly offer
    // Directions are seen from the writer's side: the peer only sends, so we only receive.
    EXPECT_TRUE(contains(attributes(media_at(lo(), 0)), "recvonly"));

    const std::string qos_offer =
        "v=0\r\no=- 10 10 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
        "m=audio 6000 RTP/AVP 0\r\na=curr:qos e2e none\r\na=des:qos mandatory e2e sendrecv\r\n";
    make_answerer(qos_offer);
    // The manager had no precondition type of its own, so the offer's e2e is taken over. The
    // strength is not: the answer below says "optional", the manager's default, although the offer
    // asked for "mandatory".
    EXPECT_EQ(mgr_->qos.type, tmedia_qos_stype_e2e); // adopted by the answerer
    const std::vector<std::string> atts = attributes(media_at(lo(), 0));
    EXPECT_TRUE(contains(atts, "curr:qos e2e none"));
    EXPECT_TRUE(contains(atts, "des:qos optional e2e sendrecv"));
    EXPECT_TRUE(contains(atts, "conf:qos e2e recv"));
    // The current status is still "none", but an optional precondition does not block the call.
    // The mandatory one at the end of QueriesWithoutLines does.
    EXPECT_TRUE(tmedia_session_mgr_canresume(mgr_));

    // An offerer keeps its own QoS type.
    make(tmedia_audio, true);
    lo();
    // The same precondition lines arrive as an answer this time. The type stays none, because only
    // an answerer adopts what the peer proposes.
    apply(replace_all(qos_offer, "m=audio 6000", "m=audio 6002"), tmedia_ro_type_answer);
    EXPECT_EQ(mgr_->qos.type, tmedia_qos_stype_none);
}

TEST_F(SessionMgr, RejectedLinesKeepTheOfferOrder) {
    // Five lines with five outcomes: a known video codec, a medium we have no session for, a known
    // audio codec, a video line already disabled, and a second audio line whose codec is unknown.
    // The accepted and refused ones alternate, so an answer that grouped them would be noticed.
    const std::string offer = "v=0\r\no=- 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                              "m=video 7002 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\n"
                              "m=application 9 UDP/BFCP *\r\n"
                              "m=audio 7000 RTP/AVP 0\r\n"
                              "m=video 0 RTP/AVP 31\r\n"
                              "m=audio 7004 RTP/AVP 96\r\na=rtpmap:96 AMR/8000\r\n";
    make_answerer(offer);
    EXPECT_EQ(media_lines(lo()),
              (std::vector<std::string>{"video 4002 RTP/AVP 96", "application 0 UDP/BFCP *",
                                        "audio 4000 RTP/AVP 0", "video 0 RTP/AVP 31", "audio 0 RTP/AVP 96"}));
    // The first m= line carries the candidate, whatever its media.
    EXPECT_TRUE(contains(attributes(media_at(lo(), 0)), "ktcand:H 1 UDP 2130706430 192.168.1.10"));
}

// ---- re-INVITEs
// ----------------------------------------------------------------------------------------------

class RunningCall : public SessionMgr {
protected:
    // We answered baresip's offer and the call runs.
    void SetUp() override {
        // Remote version 3092612003 and local version 678901 are the starting point of the tests
        // on this fixture. They send re-offers from 3092612004 upwards and expect 678902 after the
        // first change that needs a new answer.
        SessionMgr::SetUp();
        make_answerer(sdp_samples::kBaresipOffer);
        answer_ = lo();
        // A copy of the text, because the object behind answer_ belongs to the manager and may be
        // changed or replaced by a later lo().
        answer_text_ = text_of(answer_);
        ASSERT_EQ(tmedia_session_mgr_start(mgr_), 0);
    }
    std::string reoffer(uint64_t version, const std::string& from, const std::string& to) {
        // Works from the baresip sample each time, not from the previous re-offer, so a change
        // made in one call is undone by the next one that does not repeat it. With an empty
        // `from`, only the version differs.
        std::string text = replace_all(sdp_samples::kBaresipOffer, "3092612003", std::to_string(version));
        return from.empty() ? text : replace_all(text, from, to);
    }
    // The SIP thread: `count` re-offers moving the video port back and forth, each answered; then *done.
    std::thread reoffers_from_sip_thread(int count, std::atomic<bool>* done) {
        // The port alternates between 10400 and 10401, and the sample's 10306 differs from both,
        // so each re-offer is a real change: the media restart and the local version rises by one.
        // Fetching the answer inside the loop is what raises it. `done` must outlive the thread,
        // so tests join before it goes out of scope.
        return std::thread([this, count, done] {
            for (int i = 0; i < count; ++i) {
                const std::string port = std::to_string(10400 + (i % 2));
                apply(reoffer(3092612004u + i, "m=video 10306", "m=video " + port), tmedia_ro_type_offer);
                tmedia_session_mgr_get_lo(mgr_);
            }
            *done = true;
        });
    }
    static std::string text_of(const tsdp_message_t* sdp) {
        // The text is allocated for the caller and freed here; a null result becomes an empty
        // string, which then fails the comparison in the test.
        char* text = tsdp_message_tostring(sdp);
        std::string out = text ? text : "";
        tsk_free((void**)&text);
        return out;
    }
    // Good until the manager rebuilds its local SDP; tests that need the first answer after a
    // re-offer compare with answer_text_.
    const tsdp_message_t* answer_ = nullptr;
    std::string answer_text_;
};

TEST_F(RunningCall, OpusIsAnsweredAsRfc7587Writes) {
    const std::vector<std::string> atts = attributes(media_at(answer_, 0));
    // RFC 7587 fixes the rtpmap at 48000 with two channels, whatever is really sent. The second
    // check keeps our internal spelling and channel count, OPUS with one channel, out of the SDP.
    EXPECT_TRUE(contains(atts, "rtpmap:96 opus/48000/2"));
    EXPECT_FALSE(contains(atts, "rtpmap:96 OPUS/48000/1"));
}

TEST_F(RunningCall, SameVersionChangesNothing) {
    LogCapture log;
    // The audio port has changed to 11111 but the version has not, and the version decides: the
    // body is not compared, the media run on, and the answer is the same text.
    EXPECT_EQ(apply(reoffer(3092612003u, "m=audio 10304", "m=audio 11111"), tmedia_ro_type_offer), 0);
    EXPECT_TRUE(info_logged(log, "Remote offer has not changed"));
    EXPECT_EQ(calls(tmedia_audio, "stop"), 0);
    EXPECT_EQ(text_of(lo()), answer_text_);
}

TEST_F(RunningCall, NewVersionWithoutChangeKeepsMediaAndAnswer) {
    // Here the version is new, so the contents are compared, and no difference is found. No stop
    // follows and the answer keeps its own version 678901, since a higher o= version would tell
    // the peer that our side had changed.
    EXPECT_EQ(apply(reoffer(3092612004u, "", ""), tmedia_ro_type_offer), 0);
    EXPECT_EQ(calls(tmedia_audio, "stop"), 0);
    EXPECT_FALSE(mgr_->ro_changed);
    EXPECT_EQ(text_of(lo()), answer_text_);
    EXPECT_EQ(origin_version(lo()), 678901u);
}

TEST_F(RunningCall, HoldAndResumeFromThePeer) {
    // The replaced text includes a=label:1 so that only the audio direction changes and the video
    // stays sendrecv.
    EXPECT_EQ(apply(reoffer(3092612004u, "a=sendrecv\r\na=label:1", "a=sendonly\r\na=label:1"),
                    tmedia_ro_type_offer),
              0);
    EXPECT_EQ(calls(tmedia_audio, "stop"), 0); // hold does not stop the media
    const tsdp_message_t* answer = lo();
    EXPECT_EQ(origin_version(answer), 678902u);
    EXPECT_TRUE(contains(attributes(media_at(answer, 0)), "recvonly"));
    EXPECT_FALSE(contains(attributes(media_at(answer, 1)), "recvonly"));
    // The last argument picks the side: tsk_false asks about a hold by the peer. With both media
    // in the mask the result is false, because the video line is not held.
    EXPECT_TRUE(tmedia_session_mgr_is_held(mgr_, tmedia_audio, tsk_false));
    EXPECT_FALSE(tmedia_session_mgr_is_held(mgr_, tmedia_audiovideo, tsk_false));

    EXPECT_EQ(apply(reoffer(3092612005u, "", ""), tmedia_ro_type_offer), 0);
    // Resuming is a change of its own, so the local version goes from 678902 to 678903 and the
    // audio line loses its recvonly.
    EXPECT_EQ(origin_version(lo()), 678903u);
    EXPECT_FALSE(contains(attributes(media_at(lo(), 0)), "recvonly"));
}

TEST_F(RunningCall, LocalHoldAndResume) {
    EXPECT_EQ(tmedia_session_mgr_hold(mgr_, tmedia_audio), 0);
    // The flag bridges the gap between hold() and the next SDP: hold marks the change, and
    // building the local SDP consumes the mark. Without the reset, each lo() would raise the
    // version again.
    EXPECT_TRUE(mgr_->state_changed);
    const tsdp_message_t* held = lo();
    EXPECT_TRUE(contains(attributes(media_at(held, 0)), "sendonly"));
    EXPECT_FALSE(contains(attributes(media_at(held, 1)), "sendonly"));
    EXPECT_FALSE(mgr_->state_changed);
    EXPECT_EQ(tmedia_session_mgr_resume(mgr_, tmedia_audio, tsk_true), 0);
    // This lo() builds the resumed SDP as 678903, after 678902 for the hold; the one in the next
    // check finds nothing new and returns the same version.
    EXPECT_TRUE(contains(attributes(media_at(lo(), 0)), "sendrecv"));
    EXPECT_EQ(origin_version(lo()), 678903u);
}

TEST_F(RunningCall, CodecPortOrAddressChangeRestartsMedia) {
    struct Case {
        const char* name;
        std::string from, to;
    } cases[] = {
        {"codecs", "m=audio 10304 RTP/AVP 96 9 0 8 101", "m=audio 10304 RTP/AVP 0 101"},
        {"port", "m=audio 10304", "m=audio 10400"},
        {"address", "c=IN IP4 10.0.0.5", "c=IN IP4 10.0.0.6"},
        {"media address", "b=AS:128\r\n", "c=IN IP4 10.0.0.9\r\nb=AS:128\r\n"},
    };
    uint64_t version = 3092612004u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int stops = calls(tmedia_audio, "stop"), starts = calls(tmedia_audio, "start");
        // Read before the re-offer, so the check at the end measures just this case: one accepted
        // change gives one new local version.
        const uint64_t lo_version = origin_version(lo());
        EXPECT_EQ(apply(reoffer(version++, c.from, c.to), tmedia_ro_type_offer), 0);
        EXPECT_EQ(calls(tmedia_audio, "stop"), stops + 1);
        EXPECT_EQ(calls(tmedia_audio, "start"), starts + 1);
        EXPECT_TRUE(mgr_->started);
        EXPECT_EQ(origin_version(lo()), lo_version + 1);
    }
}

TEST_F(RunningCall, ProfileChangeToTcpProxy) {
    LogCapture log;
    EXPECT_EQ(
        apply(reoffer(3092612004u, "m=audio 10304 RTP/AVP", "m=audio 10304 tcp/proxy"), tmedia_ro_type_offer),
        0);
    EXPECT_TRUE(info_logged(log, "The media transport protocol had changed to TCP"));
    EXPECT_TRUE(info_logged(log, "The meida audio Transport Protocol will be changed to: TCP"));
    const std::vector<std::string>& audio = log_of(tmedia_audio)->calls;
    // Each search begins where the last one ended, so the calls are found only in this order:
    // stop, release the old transport, prepare the new one, start. Preparing before the release,
    // or starting before the new sockets exist, would leave a later search at the end of the list.
    const auto stop = std::find(audio.begin(), audio.end(), "stop");
    const auto unprepare = std::find(stop, audio.end(), "unprepare");
    const auto prepare = std::find(unprepare, audio.end(), "prepare tcp");
    const auto start = std::find(prepare, audio.end(), "start");
    EXPECT_TRUE(stop != audio.end() && unprepare != audio.end() && prepare != audio.end() &&
                start != audio.end());
    // Only the medium whose profile changed is prepared again; the video keeps its sockets and its
    // port.
    EXPECT_EQ(calls(tmedia_video, "unprepare"), 0);
    EXPECT_EQ(media_lines(lo())[0], "audio 4000 tcp/proxy 96 9 0 8 101");
}

TEST_F(RunningCall, LoopbackAddressDoesNotStopMedia) {
    // The address differs, which the previous tests show would normally restart the media. A
    // loopback address is exempt from that, but it still counts as a change for the SDP, so the
    // version rises to 678902.
    EXPECT_EQ(apply(reoffer(3092612004u, "c=IN IP4 10.0.0.5", "c=IN IP4 127.0.0.1"), tmedia_ro_type_offer),
              0);
    EXPECT_EQ(calls(tmedia_audio, "stop"), 0);
    EXPECT_EQ(origin_version(lo()), 678902u);
}

// Two programs on one machine: the peer moves the audio to the media proxy and back. A session prepared
// again on the other transport has new sockets, which only a restart reads; the loopback exemption
// spares a restart for an address, never for a transport.
TEST_F(RunningCall, OnLoopbackATransportChangeRestartsMedia) {
    struct Step {
        const char* proto;
        const char* prepare;
    } steps[] = {{"tcp/proxy", "prepare tcp"}, {"RTP/AVP", "prepare udp"}, {"tcp/proxy", "prepare tcp"}};
    uint64_t version = 3092612004u;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.proto);
        // Emptied so that the searches below see this step alone; otherwise the third step could
        // be satisfied by the "prepare tcp" of the first.
        log_of(tmedia_audio)->calls.clear();
        // The loopback address is in each offer, so the first step changes address and transport
        // together, and the later ones the transport only. All three must restart.
        const std::string offer =
            replace_all(reoffer(version++, "m=audio 10304 RTP/AVP", "m=audio 10304 " + std::string(s.proto)),
                        "c=IN IP4 10.0.0.5", "c=IN IP4 127.0.0.1");
        ASSERT_EQ(apply(offer, tmedia_ro_type_offer), 0);
        EXPECT_EQ(media_lines(lo())[0], "audio 4000 " + std::string(s.proto) + " 96 9 0 8 101");
        const std::vector<std::string>& audio = log_of(tmedia_audio)->calls;
        const auto stop = std::find(audio.begin(), audio.end(), "stop");
        const auto unprepare = std::find(stop, audio.end(), "unprepare");
        const auto prepare = std::find(unprepare, audio.end(), s.prepare);
        const auto start = std::find(prepare, audio.end(), "start");
        // One comparison is enough: if an earlier call is missing, the searches after it start at
        // the end of the list and stay there, so `start` is the end too.
        EXPECT_TRUE(start != audio.end()) << "stopped, prepared again and started in that order";
        EXPECT_TRUE(mgr_->started);
        EXPECT_EQ(calls(tmedia_video, "unprepare"), 0) << "the video keeps its transport";
    }
}

// What the loopback exemption spares is a restart for a changed address; a stream the peer adds must
// still start, or the video a re-INVITE brings to an audio call would never flow.
TEST_F(RunningCall, OnLoopbackAStreamAddedAgainStarts) {
    // Puts the loopback address into both re-offers, so that removing and adding the video is the
    // only difference left between them.
    auto loopback = [&](uint64_t version, const std::string& from, const std::string& to) {
        return replace_all(reoffer(version, from, to), "c=IN IP4 10.0.0.5", "c=IN IP4 127.0.0.1");
    };
    EXPECT_EQ(apply(loopback(3092612004u, "m=video 10306", "m=video 0"), tmedia_ro_type_offer), 0);
    EXPECT_EQ(mgr_->type, (tmedia_type_t)tmedia_audio);
    lo();
    // The second re-offer restores the sample's video line. The audio is unchanged and the address
    // is exempt, so the added stream has to be the reason for the media to start again.
    EXPECT_EQ(apply(loopback(3092612005u, "", ""), tmedia_ro_type_offer), 0);
    lo();
    EXPECT_EQ(mgr_->type, (tmedia_type_t)tmedia_audiovideo);
    EXPECT_TRUE(mgr_->started);
    EXPECT_EQ(calls(tmedia_video, "start"), 1); // a new session: its own log
}

TEST_F(RunningCall, ReofferNobodyAcceptsIsRefusedAndForgotten) {
    // Combines a profile change with codecs we do not have: the audio asks for tcp/proxy with AMR,
    // the video for AV1. The manager must therefore judge the codecs before it touches the
    // transport, or take the transport change back.
    const std::string bad =
        reoffer(3092612004u, "m=audio 10304 RTP/AVP 96 9 0 8 101", "m=audio 10304 tcp/proxy 96");
    const std::string bad_all =
        replace_all(replace_all(bad, "opus/48000/2", "AMR/8000"), "H264/90000", "AV1/90000");
    const int stops = calls(tmedia_audio, "stop"), starts = calls(tmedia_audio, "start");
    const int prepares = calls(tmedia_audio, "prepare tcp");
    // -255 tells the dialog that no line of a re-offer can be accepted. The checks that follow
    // make sure a refusal has no side effect: same answer, no stop or start, no TCP preparation,
    // and the version of the last accepted SDP as reference.
    EXPECT_EQ(apply(bad_all, tmedia_ro_type_offer), -255);
    EXPECT_TRUE(mgr_->started);
    // Our last answer stays the local SDP, as it was; the media run on untouched.
    EXPECT_EQ(text_of(mgr_->sdp.lo), answer_text_);
    EXPECT_EQ(text_of(lo()), answer_text_);
    EXPECT_EQ(calls(tmedia_audio, "stop"), stops);
    EXPECT_EQ(calls(tmedia_audio, "start"), starts);
    EXPECT_EQ(calls(tmedia_audio, "prepare tcp"), prepares);
    EXPECT_TRUE(tmedia_session_mgr_has_active_session(mgr_));
    tmedia_session_t* audio = tmedia_session_mgr_find_session(mgr_, tmedia_audio);
    EXPECT_FALSE(audio->use_tcp); // the refused profile change is undone
    TSK_OBJECT_SAFE_FREE(audio);
    // The refused SDP is not the reference for the next one: the same change again is detected again.
    EXPECT_EQ(mgr_->sdp.ro_ver, 3092612003);
    EXPECT_EQ(apply(reoffer(3092612005u, "", ""), tmedia_ro_type_offer), 0);
}

TEST_F(RunningCall, ReofferAddingUnservedLineGetsPortZero) {
    // The new line is appended at the end, the place where an offer may add media, so the first
    // two answer lines keep their positions and the refused one becomes the third.
    const std::string more = reoffer(3092612004u, "", "") + "m=application 5000 UDP/BFCP *\r\n";
    EXPECT_EQ(apply(more, tmedia_ro_type_offer), 0);
    const std::vector<std::string> lines = media_lines(lo());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "application 0 UDP/BFCP *");
}

TEST_F(RunningCall, MediaTypeChangeRemovesAndAddsSessions) {
    EXPECT_EQ(apply(reoffer(3092612004u, "m=video 10306", "m=video 0"), tmedia_ro_type_offer), 0);
    EXPECT_EQ(mgr_->type, (tmedia_type_t)tmedia_audio);
    lo();
    // With the video off, its session has left the manager, though the answer still shows the
    // line. The unref after the check releases the reference in case a session is found after all.
    tmedia_session_t* video = tmedia_session_mgr_find_session(mgr_, tmedia_video);
    EXPECT_EQ(video, nullptr);
    tsk_object_unref(video);
    EXPECT_EQ(apply(reoffer(3092612005u, "", ""), tmedia_ro_type_offer), 0);
    lo();
    video = tmedia_session_mgr_find_session(mgr_, tmedia_video);
    EXPECT_NE(video, nullptr);
    tsk_object_unref(video);
}

// ---- line count and order across several offers and answers ----------------------------------------------

// "media port" of every m= line, in order.
std::vector<std::string> layout(const tsdp_message_t* sdp) {
    // The loop ends at the first index for which media_at returns null, so a description without
    // m= lines gives an empty list. Formats are left out, so tests on number and order do not
    // depend on the codecs.
    std::vector<std::string> out;
    for (tsk_size_t i = 0; const tsdp_header_M_t* m = media_at(sdp, i); ++i) {
        out.push_back(std::string(m->media) + " " + std::to_string(m->port));
    }
    return out;
}

// Counts over all lines, since the rule is one candidate per description: this finds a second copy
// on another line as well as one left behind after a rebuild.
size_t ktcand_count(const tsdp_message_t* sdp) {
    size_t n = 0;
    for (tsk_size_t i = 0; const tsdp_header_M_t* m = media_at(sdp, i); ++i) {
        for (const std::string& a : attributes(m))
            n += a.rfind("ktcand:", 0) == 0 ? 1 : 0;
    }
    return n;
}

using Layout = std::vector<std::string>;

// The offer with its o= version replaced (the third field of the line).
std::string with_version(const std::string& sdp, uint64_t version) {
    // For "o=- 77 5 IN IP4 ..." the inner search finds the space after "-", the outer one the
    // space after "77", so start points at the 5. The rest is taken from the next space on, which
    // drops the old version whatever its length.
    const size_t o = sdp.find("o=");
    const size_t start = sdp.find(' ', sdp.find(' ', o) + 1) + 1;
    return sdp.substr(0, start) + std::to_string(version) + sdp.substr(sdp.find(' ', start));
}

// Agents that turn their video off (port 0) and on again in re-offers, and finally put us on hold: our
// answer has their two lines each time, in their order.
TEST_F(SessionMgr, PeerTurnsVideoOffAndOnAgain) {
    const struct {
        const char* name;
        const char* offer;
        const char* video;
    } agents[] = {
        {"linphone", sdp_samples::kLinphoneOffer, "m=video 9078"},
        {"baresip", sdp_samples::kBaresipOffer, "m=video 10306"},
        {"zavrel", sdp_samples::kZavrelOffer, "m=video 20020"},
    };
    for (const auto& agent : agents) {
        SCOPED_TRACE(agent.name);
        make_answerer(agent.offer);
        ASSERT_EQ(tmedia_session_mgr_start(mgr_), 0);
        EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
        // Lower than the 3092612003 of the baresip sample, and still accepted there: the manager
        // asks whether the version differs from the last one, not whether it is greater.
        uint64_t version = 1000000;
        // The second round starts from a video line that has been refused and revived once
        // already, which shows that a revived line can be turned off again without leaving an
        // extra one behind.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const std::string off = replace_all(agent.offer, agent.video, "m=video 0");
            ASSERT_EQ(apply(with_version(off, version++), tmedia_ro_type_offer), 0);
            EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 0"}));
            ASSERT_EQ(apply(with_version(agent.offer, version++), tmedia_ro_type_offer), 0);
            EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
            EXPECT_EQ(ktcand_count(lo()), 1u);
        }
        // Replaces the direction wherever it stands, so both media may go on hold; the line count
        // must not react to that.
        const std::string held = replace_all(agent.offer, "a=sendrecv", "a=sendonly");
        ASSERT_EQ(apply(with_version(held, version++), tmedia_ro_type_offer), 0);
        EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
        // And a hold of ours after all that still has the same two lines.
        tmedia_session_mgr_hold(mgr_, tmedia_audiovideo);
        EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
    }
}

TEST_F(SessionMgr, PeerThatRefusedOurVideoOffersItLater) {
    make(tmedia_audiovideo, true);
    EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
    ASSERT_EQ(apply(replace_all(remote_answer(5), "m=video 17416", "m=video 0"), tmedia_ro_type_answer), 0);
    // The roles change here: the peer that answered version 5 now makes an offer with version 6.
    // The video has to return to its old second line, not be added as a third one.
    ASSERT_EQ(apply(remote_answer(6), tmedia_ro_type_offer), 0);
    EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
    EXPECT_EQ(ktcand_count(lo()), 1u);
}

// Every video codec turned off: a video call offers no empty "m=video" line (invalid SDP, which peers
// answer with port 0). The audio-only answer makes it an audio call; later offers bring no video line.
TEST_F(SessionMgr, AMediumWithoutFormatsIsLeftOutOfOurOffer) {
    // Takes the place of the codecs from SetUp, leaving PCMU and DTMF. The video session is still
    // made, but has nothing to offer.
    register_codecs({pcmu, dtmf});
    make(tmedia_audiovideo, true);
    EXPECT_EQ(media_lines(lo()), (std::vector<std::string>{"audio 4000 RTP/AVP 0 101"}));
    EXPECT_EQ(ktcand_count(lo()), 1u);
    // Cuts the text in front of m=video, since an answer must have as many lines as the offer, and
    // ours had just one.
    const std::string audio_only = remote_answer(5).substr(0, remote_answer(5).find("m=video"));
    ASSERT_EQ(apply(audio_only, tmedia_ro_type_answer), 0);
    EXPECT_EQ(mgr_->type, (tmedia_type_t)tmedia_audio);
    tmedia_session_t* video = tmedia_session_mgr_find_session(mgr_, tmedia_video);
    EXPECT_EQ(video, nullptr) << "the video session left the call";
    tsk_object_unref(video);
    ASSERT_EQ(tmedia_session_mgr_start(mgr_), 0);
    EXPECT_EQ(calls(tmedia_audio, "start"), 1);
    tmedia_session_mgr_hold(mgr_, tmedia_audiovideo);
    // The hold named both media, but the video is out of the call for good, so the mask must not
    // bring the line back.
    EXPECT_EQ(layout(lo()), (Layout{"audio 4000"}));
}

TEST_F(SessionMgr, AnswerRefusingOurFirstLineKeepsItFirst) {
    make(tmedia_audiovideo, true);
    lo();
    // The first line is the harder one to refuse: audio leaves the call, yet the video may not
    // move up into its place, and the description still needs its single candidate.
    ASSERT_EQ(apply(replace_all(remote_answer(5), "m=audio 17414", "m=audio 0"), tmedia_ro_type_answer), 0);
    tmedia_session_mgr_hold(mgr_, tmedia_audiovideo);
    const tsdp_message_t* held = lo();
    EXPECT_EQ(layout(held), (Layout{"audio 0", "video 4002"}));
    EXPECT_TRUE(contains(attributes(media_at(held, 1)), "sendonly"));
    EXPECT_EQ(ktcand_count(held), 1u);
    tmedia_session_mgr_resume(mgr_, tmedia_audiovideo, tsk_true);
    EXPECT_EQ(layout(lo()), (Layout{"audio 0", "video 4002"}));
    // The peer's answer to that offer keeps the same two lines.
    ASSERT_EQ(apply(replace_all(remote_answer(6), "m=audio 17414", "m=audio 0"), tmedia_ro_type_answer), 0);
    tmedia_session_mgr_hold(mgr_, tmedia_audiovideo);
    EXPECT_EQ(layout(lo()), (Layout{"audio 0", "video 4002"}));
}

TEST_F(RunningCall, ReofferWithoutCommonCodecThenNormalOne) {
    // Format 96 becomes AMR and is the only audio format left, so the audio is refused for lack of
    // a common codec while its port stays 10304. The line has to go to 0 because of the codecs,
    // not because the peer disabled it.
    const std::string amr_only =
        replace_all(reoffer(3092612004u, "m=audio 10304 RTP/AVP 96 9 0 8 101", "m=audio 10304 RTP/AVP 96"),
                    "opus/48000/2", "AMR/8000");
    ASSERT_EQ(apply(amr_only, tmedia_ro_type_offer), 0); // the video line is still accepted
    EXPECT_EQ(layout(lo()), (Layout{"audio 0", "video 4002"}));
    EXPECT_EQ(ktcand_count(lo()), 1u);
    ASSERT_EQ(apply(reoffer(3092612005u, "", ""), tmedia_ro_type_offer), 0);
    EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
    EXPECT_EQ(ktcand_count(lo()), 1u);
    // The revived audio is the first line again and has the candidate back, with the total still
    // one.
    EXPECT_TRUE(contains(attributes(media_at(lo(), 0)), "ktcand:H 1 UDP 2130706430 192.168.1.10"));
}

// Two lines of one media, one served and one a ghost: when the peer's answer refuses the served one, it
// gets a ghost of its own; the two lines never share one (which would drop a line from our next offer).
TEST_F(SessionMgr, RefusedLineNextToAGhostOfItsMediaKeepsItsPlace) {
    const std::string offer = "v=0\r\no=- 1 1 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                              "m=audio 7000 RTP/AVP 0\r\n"
                              "m=audio 7004 RTP/AVP 96\r\na=rtpmap:96 AMR/8000\r\n"
                              "m=video 7002 RTP/AVP 104\r\na=rtpmap:104 H264/90000\r\n";
    make_answerer(offer);
    EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "audio 0", "video 4002"}));
    tmedia_session_mgr_hold(mgr_, tmedia_audio); // our offer, with the same lines
    EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "audio 0", "video 4002"}));
    // The answer gives the first audio line a codec we do not have, on a non-zero port. So it is
    // our own matching that refuses the line, next to the second audio line that was refused from
    // the start.
    const std::string answer = "v=0\r\no=- 1 2 IN IP4 192.0.2.5\r\ns=-\r\nc=IN IP4 192.0.2.5\r\nt=0 0\r\n"
                               "m=audio 7000 RTP/AVP 96\r\na=rtpmap:96 AMR/8000\r\n"
                               "m=audio 0 RTP/AVP 96\r\n"
                               "m=video 7002 RTP/AVP 104\r\na=rtpmap:104 H264/90000\r\n";
    ASSERT_EQ(apply(answer, tmedia_ro_type_answer), 0); // the video line is still accepted
    tmedia_session_mgr_hold(mgr_, tmedia_video);
    // Both audio lines are now on port 0 and both are still there. The hold of the video forces
    // the rebuild in which a shared placeholder would lose one.
    EXPECT_EQ(layout(lo()), (Layout{"audio 0", "audio 0", "video 4002"}));
}

TEST_F(SessionMgr, AnswerNeverAddsLines) {
    // The manager is allowed MSRP, but the baresip offer has no message line. Its own media types
    // must not widen the answer: it has the two offered lines and nothing more.
    make((tmedia_type_t)(tmedia_audiovideo | tmedia_msrp), false);
    ASSERT_EQ(apply(sdp_samples::kBaresipOffer, tmedia_ro_type_offer), 0);
    EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
    // Nor does a later offer of ours bring in the media the peer never offered.
    tmedia_session_mgr_hold(mgr_, tmedia_audiovideo);
    EXPECT_EQ(layout(lo()), (Layout{"audio 4000", "video 4002"}));
}

// ---- failures inside the exchange -------------------------------------------------------------------------

TEST_F(SessionMgr, LocalOfferSkipsSessionsThatCannotPrepare) {
    // Set before make(), because the sessions come into being inside the manager and take their
    // results from these defaults. -6 is what preparing the video will return.
    set_default_results(tmedia_video, -6, 0, 0);
    make(tmedia_audiovideo, true);
    LogCapture log;
    // When we make the offer, a session that cannot prepare only costs its own line: the audio is
    // still offered and lo() succeeds. The two errors below come with it.
    EXPECT_EQ(media_lines(lo()), (std::vector<std::string>{"audio 4000 RTP/AVP 0 8 9 3 97 98 120 101"}));
    EXPECT_TRUE(log.errorLogged("Failed to prepare session"));
    EXPECT_TRUE(log.errorLogged("Failed to prepare the session"));
    // The ktcand attribute goes to whatever line comes first.
    EXPECT_TRUE(contains(attributes(media_at(lo(), 0)), "ktcand:H 1 UDP 2130706430 192.168.1.10"));
}

TEST_F(SessionMgr, OfferWhoseSessionCannotPrepareFails) {
    set_default_results(tmedia_audio, -6, 0, 0);
    tsdp_message_t* sdp = parse_sdp(sdp_samples::kAsteriskAnswer);
    make(tmedia_type_from_sdp(sdp), false);
    LogCapture log;
    // The same failure is fatal when it hits a remote offer with audio alone: the session's own -6
    // reaches the caller. make_answerer expects success, so the steps are written out here.
    EXPECT_EQ(tmedia_session_mgr_set_ro(mgr_, sdp, tmedia_ro_type_offer), -6);
    EXPECT_TRUE(log.errorLogged("Failed to prepare session"));
    TSK_OBJECT_SAFE_FREE(sdp);
}

TEST_F(RunningCall, StopOrRestartFailureEndsTheReconfiguration) {
    log_of(tmedia_audio)->stop_result = -11;
    log_of(tmedia_video)->stop_result = -11;
    LogCapture log;
    // Moving the port needs a restart, and the stop inside it fails. The code -11 goes up through
    // set_ro, and the manager counts as stopped, so the test has to start it by hand below.
    EXPECT_EQ(apply(reoffer(3092612004u, "m=audio 10304", "m=audio 10400"), tmedia_ro_type_offer), -11);
    EXPECT_TRUE(log.errorLogged("Failed to stop session manager"));
    EXPECT_FALSE(mgr_->started);

    log_of(tmedia_audio)->stop_result = log_of(tmedia_video)->stop_result = 0;
    ASSERT_EQ(tmedia_session_mgr_start(mgr_), 0);
    // Both sessions have to fail here, because a start succeeds as soon as one of them does; with
    // audio alone at -12 the re-offer would return 0.
    log_of(tmedia_audio)->start_result = log_of(tmedia_video)->start_result = -12;
    EXPECT_EQ(apply(reoffer(3092612005u, "m=audio 10304", "m=audio 10500"), tmedia_ro_type_offer), -12);
    EXPECT_TRUE(log.errorLogged("Failed to re-start session manager"));
}

TEST_F(SessionMgr, LocalMediaTypeChangeAddsAndRemovesSessions) {
    make(tmedia_audio, true);
    const tsdp_message_t* first = lo();
    EXPECT_EQ(media_lines(first).size(), 1u);
    EXPECT_EQ(tmedia_session_mgr_set_media_type(mgr_, tmedia_audiovideo), 0);
    EXPECT_EQ(media_lines(lo()).size(), 2u);
    // Adding a medium is one change, so one new version; the lo() in the line above built it and
    // this one reuses it.
    EXPECT_EQ(origin_version(lo()), 678902u);
    tmedia_session_mgr_set_media_type(mgr_, tmedia_audio);
    // The video line stays, rejected, so that the m= lines keep their number and order.
    EXPECT_EQ(media_lines(lo())[1], "video 0 RTP/AVP 104");
    tmedia_session_t* video = tmedia_session_mgr_find_session(mgr_, tmedia_video);
    EXPECT_EQ(video, nullptr);
    tsk_object_unref(video);
}

// A call muted while it had video only: the audio a re-offer adds takes the mute when it is made, before
// it starts, and of two settings of a key before then the latest.
TEST_F(SessionMgr, ASettingForAMediaNotYetInTheCallWaitsForItsSession) {
    make(tmedia_video, true);
    lo();
    // Mute is set twice for an audio session that does not exist, first 0 and then 1. Both
    // settings wait, and the later one has to replace the earlier because they have the same key.
    int32_t mute = 0;
    tmedia_session_mgr_set(
        mgr_, TMEDIA_PARAM_SET(tmedia_audio, tmedia_ppt_producer, tmedia_pvt_int32, "mute", &mute),
        TMEDIA_PARAM_NULL);
    mute = 1;
    tmedia_session_mgr_set(
        mgr_, TMEDIA_PARAM_SET(tmedia_audio, tmedia_ppt_producer, tmedia_pvt_int32, "mute", &mute),
        TMEDIA_PARAM_NULL);
    // The running video session must not receive a value masked for audio; it stays queued until
    // an audio session is there.
    EXPECT_FALSE(contains(log_of(tmedia_video)->set_params, "mute=1"));
    EXPECT_EQ(tmedia_session_mgr_set_media_type(mgr_, tmedia_audiovideo), 0);
    lo();
    EXPECT_TRUE(contains(log_of(tmedia_audio)->set_params, "mute=1"));
    // The old value is not just overruled but never delivered, so the session does not pass
    // through an unmuted state on its way to mute=1.
    EXPECT_FALSE(contains(log_of(tmedia_audio)->set_params, "mute=0"));
    EXPECT_EQ(calls(tmedia_audio, "start"), 0);
    EXPECT_TRUE(TSK_LIST_IS_EMPTY(mgr_->params));
}

// Video our re-offer adds on loopback starts with its answer, though the manager took the new media
// type when the offer was made.
TEST_F(SessionMgr, OnLoopbackVideoOurReofferAddsStartsWithTheAnswer) {
    const std::string loopback = "IN IP4 127.0.0.1";
    make(tmedia_audio, true);
    lo();
    const std::string both = remote_answer(5, "", "RTP/AVP", loopback);
    // Only the audio part of the answer, matching our audio-only offer; the full text with the
    // video follows once we have offered both.
    ASSERT_EQ(apply(both.substr(0, both.find("m=video")), tmedia_ro_type_answer), 0);
    ASSERT_EQ(tmedia_session_mgr_start(mgr_), 0);
    EXPECT_EQ(tmedia_session_mgr_set_media_type(mgr_, tmedia_audiovideo), 0);
    lo();
    ASSERT_EQ(apply(remote_answer(6, "", "RTP/AVP", loopback), tmedia_ro_type_answer), 0);
    EXPECT_TRUE(mgr_->started);
    // The type already says audio and video at this point, so comparing types would find nothing
    // new. The start has to come from the session being new, even though the address is loopback
    // and exempt.
    EXPECT_EQ(calls(tmedia_video, "start"), 1);
    EXPECT_EQ(calls(tmedia_audio, "start"), 2); // restarted with it
}

TEST_F(SessionMgr, IceContextsReachTheirSessions) {
    make(tmedia_audiovideo, true);
    tnet_ice_ctx_t* audio_ice =
        tnet_ice_ctx_create(tsk_false, tsk_false, tsk_true, tsk_false, nullptr, nullptr);
    ASSERT_NE(audio_ice, nullptr);
    // One call sets both contexts. A null is passed on as a value, so the video session is told
    // that it has no ICE context instead of keeping an older one.
    EXPECT_EQ(tmedia_session_mgr_set_ice_ctx(mgr_, audio_ice, nullptr), 0);
    EXPECT_TRUE(contains(log_of(tmedia_audio)->set_params, "ice-ctx=object"));
    EXPECT_TRUE(contains(log_of(tmedia_video)->set_params, "ice-ctx=(null)"));
    // A context that is not running is not active: a changed answer restarts the media.
    lo();
    ASSERT_EQ(apply(remote_answer(5), tmedia_ro_type_answer), 0);
    ASSERT_EQ(tmedia_session_mgr_start(mgr_), 0);
    // Moves the audio port from 17414 to 17500, which needs a restart. The first start was the
    // explicit one above, so the total becomes 2.
    ASSERT_EQ(apply(replace_all(remote_answer(6), "17414", "17500"), tmedia_ro_type_answer), 0);
    EXPECT_EQ(calls(tmedia_audio, "start"), 2);

    // With ICE running the media waits for it: stopped to reconfigure, not restarted here.
    tnet_ice_ctx_set_host_addresses(audio_ice, "127.0.0.1");
    ASSERT_EQ(tnet_ice_ctx_start(audio_ice), 0);
    ASSERT_TRUE(tnet_ice_ctx_is_active(audio_ice));
    ASSERT_EQ(apply(replace_all(remote_answer(7), "17414", "17600"), tmedia_ro_type_answer), 0);
    // The second stop belongs to this answer, the first to the previous one. The start count stays
    // at 2 and the manager is not started: whoever waits for ICE has to start it afterwards.
    EXPECT_EQ(calls(tmedia_audio, "stop"), 2);
    EXPECT_EQ(calls(tmedia_audio, "start"), 2);
    EXPECT_FALSE(mgr_->started);
    tnet_ice_ctx_stop(audio_ice);
    TSK_OBJECT_SAFE_FREE(mgr_);
    TSK_OBJECT_SAFE_FREE(audio_ice);
}

TEST_F(SessionMgr, QueriesWithoutLines) {
    make(tmedia_audiovideo, false);
    // With no lines to look at the answer is no, so an empty call does not count as held.
    // canresume goes the other way: without a precondition, or even without a manager, nothing
    // holds the call back.
    EXPECT_FALSE(tmedia_session_mgr_is_held(mgr_, tmedia_audiovideo, tsk_true)); // nothing examined
    EXPECT_FALSE(tmedia_session_mgr_has_active_session(mgr_));
    EXPECT_TRUE(tmedia_session_mgr_canresume(mgr_));
    EXPECT_TRUE(tmedia_session_mgr_canresume(nullptr));
    EXPECT_EQ(tmedia_session_mgr_hold(nullptr, tmedia_audio), -1);

    // Mandatory preconditions not yet met block resuming.
    make(tmedia_audio, true);
    // Set before the first lo(), so the offer already carries the mandatory status. No peer has
    // confirmed anything, which leaves the current state short of the desired one, and resuming is
    // refused.
    tmedia_session_mgr_set_qos(mgr_, tmedia_qos_stype_e2e, tmedia_qos_strength_mandatory);
    const std::vector<std::string> atts = attributes(media_at(lo(), 0));
    EXPECT_TRUE(contains(atts, "des:qos mandatory e2e sendrecv"));
    EXPECT_FALSE(tmedia_session_mgr_canresume(mgr_));
}

// The SIP thread applies re-offers while the call interface reads and sets values and sends DTMF.
TEST_F(RunningCall, ConcurrentReoffersAndCallInterface) {
    std::atomic<bool> done{false};
    std::thread sip = reoffers_from_sip_thread(200, &done);
    int32_t level = 2, port = 0;
    int rounds = 0;
    // A do-while, because the SIP thread may be done before this loop begins: at least one read is
    // needed for the port check below.
    do {
        tmedia_session_mgr_set(mgr_, TMEDIA_SESSION_SET_INT32(tmedia_audiovideo, "bandwidth-level", &level),
                               TMEDIA_PARAM_NULL);
        tmedia_session_mgr_get(mgr_, TMEDIA_SESSION_GET_INT32(tmedia_video, "test-port", &port),
                               TMEDIA_PARAM_NULL);
        tmedia_session_mgr_is_held(mgr_, tmedia_audiovideo, tsk_false);
        tmedia_session_mgr_has_active_session(mgr_);
        // DTMF must find the audio session in each round, even while a restart is going on. The
        // modulo keeps the event within 0 to 15, the DTMF keys.
        EXPECT_EQ(tmedia_session_mgr_send_dtmf(mgr_, (uint8_t)(rounds % 16)), 0);
        ++rounds;
    } while (!done);
    sip.join();
    EXPECT_TRUE(mgr_->started);
    EXPECT_EQ(port, 4002);
    // Exactly one version per re-offer: the reads, the parameters and the DTMF sent meanwhile must
    // not count as changes, and no re-offer may be lost.
    EXPECT_EQ(origin_version(lo()), 678901u + 200);
}

// The call interface hands over new ICE and NAT contexts while the SIP thread applies re-offers, which
// read the contexts and the public address: the manager holds the only reference to each context, so
// a replaced one is freed at once.
TEST_F(RunningCall, ContextsChangeWhileReoffersArrive) {
    std::atomic<bool> done{false};
    std::thread sip = reoffers_from_sip_thread(100, &done);
    const char* const kPublic[] = {"198.51.100.7", "198.51.100.8"};
    int rounds = 0;
    do {
        tnet_ice_ctx_t* audio =
            tnet_ice_ctx_create(tsk_false, tsk_false, tsk_true, tsk_false, nullptr, nullptr);
        tnet_ice_ctx_t* video =
            tnet_ice_ctx_create(tsk_false, tsk_false, tsk_true, tsk_true, nullptr, nullptr);
        tnet_nat_context_t* nat = tnet_nat_context_create(tnet_socket_type_udp_ipv4, nullptr, nullptr);
        EXPECT_EQ(tmedia_session_mgr_set_ice_ctx(mgr_, audio, video), 0);
        EXPECT_EQ(tmedia_session_mgr_set_natt_ctx(mgr_, nat, kPublic[rounds % 2]), 0);
        EXPECT_EQ(tmedia_session_mgr_set_qos(mgr_, tmedia_qos_stype_none, tmedia_qos_strength_optional), 0);
        // Dropping the local references right away is the point of the loop: the next round
        // replaces the contexts, and a session or a re-offer still using an old one without a
        // reference of its own would touch freed memory.
        TSK_OBJECT_SAFE_FREE(audio);
        TSK_OBJECT_SAFE_FREE(video);
        TSK_OBJECT_SAFE_FREE(nat);
        ++rounds;
    } while (!done);
    sip.join();
    EXPECT_TRUE(mgr_->started);
    // rounds was raised after the last call, so rounds - 1 is the index that call used.
    EXPECT_STREQ(mgr_->public_addr, kPublic[(rounds - 1) % 2]);
    // One version per re-offer again, so handing over contexts or a new public address does not
    // raise it by itself.
    EXPECT_EQ(origin_version(lo()), 678901u + 100);
}

// ---- bad remote SDP
// ------------------------------------------------------------------------------------------

TEST_F(SessionMgr, BadRemoteSdpLeavesTheCallAlone) {
    make(tmedia_audiovideo, true);
    const tsdp_message_t* offer = lo();
    LogCapture log;
    EXPECT_EQ(tmedia_session_mgr_set_ro(mgr_, nullptr, tmedia_ro_type_answer), -1);
    EXPECT_EQ(tmedia_session_mgr_set_ro(nullptr, offer, tmedia_ro_type_answer), -1);
    // Built by hand with only v= and s=, since the point is a message without an o= line: it has
    // no version to compare, so the manager refuses it with -2. tsk_null ends the variable
    // argument list.
    tsdp_message_t* no_origin = tsdp_message_create();
    tsdp_message_add_headers(no_origin, TSDP_HEADER_V_VA_ARGS(0), TSDP_HEADER_S_VA_ARGS("-"), tsk_null);
    EXPECT_EQ(tmedia_session_mgr_set_ro(mgr_, no_origin, tmedia_ro_type_answer), -2);
    EXPECT_TRUE(log.errorLogged("o= line is missing"));
    TSK_OBJECT_SAFE_FREE(no_origin);
    // None of the refused calls may be remembered as the remote SDP, and our offer must still be
    // the same object, not a rebuilt one.
    EXPECT_EQ(mgr_->sdp.ro, nullptr);
    EXPECT_EQ(lo(), offer);

    // Unknown codecs and odd lines in a first answer: lines are refused, nothing crashes.
    const std::string odd = "v=0\r\no=- 1 1 IN IP4 192.0.2.5\r\ns=-\r\nt=0 0\r\n"
                            "m=audio 6000 RTP/AVP 96\r\na=rtpmap:96 AMR/8000\r\na=fmtp:96\r\n"
                            "m=video 6002 RTP/AVP 96\r\na=rtpmap:96 H264/90000/abc\r\n"
                            "a=imageattr:96 send [x=99999,y=99999] recv [x=[1:1:999999],y=1]\r\n";
    EXPECT_EQ(apply(odd, tmedia_ro_type_answer), 0);
    EXPECT_EQ(media_lines(lo()).size(), 2u);
}

} // namespace
