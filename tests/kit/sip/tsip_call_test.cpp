// Calls between two of our stacks on loopback (each the other's outbound proxy), with the media framework's
// test sessions behind the offer and answer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "kit/media/tmedia_session.h"
#include "kit/sip/tsip.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/sip/call_test_util.h"
#include "tests/support/peer_process.h"

using namespace sip_test;

namespace {

class Call : public ::testing::Test {
protected:
    void SetUp() override {
        media_test::register_codecs({media_test::pcmu, media_test::pcma, media_test::dtmf});
        media_test::register_sessions();
    }
    void TearDown() override {
        a.stop();
        b.stop();
        media_test::clear_session_registry();
        media_test::clear_codec_registry();
    }
    bool start(const char* compartment = nullptr) { return start_pair(a, b, compartment); }
    // A call from a to b, answered and acknowledged on both sides; null otherwise.
    tsip_ref<tsip_ssession_t> connected_call() {
        return start() ? sip_test::connected_call(a, b) : tsip_ref<tsip_ssession_t>();
    }
    call_agent a, b;
};

std::vector<std::string> session_calls(tsip_ssession_t* ss) {
    std::vector<std::string> out;
    tmedia_session_mgr_t* mgr = tsip_session_get_mediamgr(ss);
    if (!mgr) return out;
    tmedia_session_t* audio = tmedia_session_mgr_find_session(mgr, tmedia_audio);
    {
        // The stack's thread records into the log under the manager's lock.
        tsk_mutex_guard guard(mgr->mutex);
        if (audio && media_test::session_log(audio)) out = media_test::session_log(audio)->calls;
    }
    if (audio) tsk_object_unref(TSK_OBJECT(audio));
    tsk_object_unref(TSK_OBJECT(mgr));
    return out;
}

bool has(const std::vector<std::string>& v, const char* what) {
    return std::find(v.begin(), v.end(), what) != v.end();
}

TEST_F(Call, RingsConnectsHoldsResumesAndHangsUp) {
    ASSERT_TRUE(start());
    b.auto_answer = true;
    auto call = a.call("sip:bob@127.0.0.1");
    ASSERT_TRUE(call);
    EXPECT_EQ(180, a.log.wait_for(tsip_event_invite, 180).code);
    EXPECT_EQ(901, a.log.wait_for(tsip_event_dialog, 901).code);
    EXPECT_EQ(901, b.log.wait_for(tsip_event_dialog, 901).code);
    // The caller's media started on the callee's answer, the callee's on its own.
    EXPECT_TRUE(has(session_calls(call.get()), "start"));
    EXPECT_TRUE(has(session_calls(b.incoming().get()), "start"));
    // A 2xx processed raises the media-control event with 954.
    EXPECT_NE(-1, a.log
                      .wait_for([](const recorded_event& e) {
                          return e.type == tsip_event_invite && e.subtype == tsip_m_media_control &&
                                 e.code == 954;
                      })
                      .code);

    ASSERT_EQ(0, tsip_api_invite_send_hold(call.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
    EXPECT_TRUE(a.wait_subtype(tsip_m_local_hold_ok));
    EXPECT_TRUE(b.wait_subtype(tsip_m_remote_hold));
    ASSERT_EQ(0, tsip_api_invite_send_resume(call.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
    EXPECT_TRUE(a.wait_subtype(tsip_m_local_resume_ok));
    EXPECT_TRUE(b.wait_subtype(tsip_m_remote_resume));

    ASSERT_EQ(0, tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL()));
    EXPECT_EQ(903, a.log.wait_for(tsip_event_dialog, 903).code);
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

TEST_F(Call, CallerCancelsBeforeTheAnswer) {
    ASSERT_TRUE(start());
    auto call = a.call("sip:bob@127.0.0.1");
    ASSERT_TRUE(call);
    ASSERT_EQ(180, a.log.wait_for(tsip_event_invite, 180).code);
    ASSERT_EQ(0, tsip_api_common_hangup(call.get(), TSIP_ACTION_SET_NULL()));
    auto ended = a.log.wait_for(tsip_event_dialog, 903);
    ASSERT_TRUE(ended.message);
    EXPECT_EQ(487, ended.message->status_code);
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
    EXPECT_EQ(0u, a.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 901; }));
}

TEST_F(Call, CalleeRejectsWithItsResponseLine) {
    ASSERT_TRUE(start());
    b.reject_code = 486;
    auto call = a.call("sip:bob@127.0.0.1");
    ASSERT_TRUE(call);
    auto ended = a.log.wait_for(tsip_event_dialog, 903);
    ASSERT_TRUE(ended.message);
    EXPECT_EQ(486, ended.message->status_code);
    EXPECT_EQ("Busy Here", ended.message->reason_phrase);
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

TEST_F(Call, MediaControlInfoIsAnsweredByItsContentType) {
    auto call = connected_call();
    ASSERT_TRUE(call);
    struct row {
        const char* type;
        short expected;
    } rows[] = {{"application/media_control+xml", 200},
                {"Application/Media_Control+XML", 200},
                {"text/plain", 415},
                {nullptr, 415}};
    for (const auto& r : rows) {
        const std::string body = "<media_control/>";
        int ret = r.type
                      ? tsip_api_invite_send_info(call.get(), TSIP_ACTION_SET_HEADER("Content-Type", r.type),
                                                  TSIP_ACTION_SET_PAYLOAD(body.data(), body.size()),
                                                  TSIP_ACTION_SET_NULL())
                      : tsip_api_invite_send_info(call.get(), TSIP_ACTION_SET_NULL());
        ASSERT_EQ(0, ret);
        auto answer = a.log.wait_for([&](const recorded_event& e) {
            return e.type == tsip_event_invite && e.subtype == tsip_ao_request && e.message &&
                   tsip_message_get_cseq_method(e.message.get()) == "INFO" && !a.seen(e.message.get());
        });
        ASSERT_TRUE(answer.message) << (r.type ? r.type : "none");
        a.mark_seen(answer.message.get());
        EXPECT_EQ(r.expected, answer.code) << (r.type ? r.type : "none");
    }
    // The media-control INFO never reaches the application.
    EXPECT_EQ(0u, b.log.count([](const recorded_event& e) {
        return e.type == tsip_event_invite && e.subtype == tsip_i_request;
    }));
    tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

// The video session asks the peer for a key frame on its decoding thread, which its stop waits for
// while the dialog holds its lock (hanging up, or an offer that moves the media to TCP): the request
// waits for neither, and while the call lasts it still goes out as an INFO. Nor does the timer thread
// that sends it wait for the dialog: the stack's other timers go on firing meanwhile.
TEST_F(Call, AKeyFrameRequestDuringTheMediasStopDoesNotWaitForTheDialog) {
    media_test::register_codecs({media_test::pcmu, media_test::dtmf, media_test::vp8});
    ASSERT_TRUE(start());
    b.auto_answer = true;
    auto call = a.call("sip:bob@127.0.0.1", tsip_media_audio | tsip_media_video);
    ASSERT_TRUE(call);
    ASSERT_EQ(901, a.log.wait_for(tsip_event_dialog, 901).code);
    ASSERT_EQ(901, b.log.wait_for(tsip_event_dialog, 901).code);
    tmedia_session_mgr_t* mgr = tsip_session_get_mediamgr(call.get());
    ASSERT_TRUE(mgr);
    tmedia_session_t* video = tmedia_session_mgr_find_session(mgr, tmedia_video);
    tsk_object_unref(TSK_OBJECT(mgr));
    ASSERT_TRUE(video && media_test::session_log(video));
    static const std::string body = "<media_control/>";

    // While the call lasts: an INFO that the peer answers.
    ASSERT_EQ(0, tmedia_session_info(video, body.data(), (tsk_ssize_t)body.size()));
    auto answer = a.log.wait_for([](const recorded_event& e) {
        return e.type == tsip_event_invite && e.subtype == tsip_ao_request && e.message &&
               tsip_message_get_cseq_method(e.message.get()) == "INFO";
    });
    ASSERT_TRUE(answer.message);
    EXPECT_EQ(200, answer.code);

    // Hanging up stops the media under the dialog's lock; the stop waits for the decoding thread,
    // which asks for a key frame just then.
    std::thread decoding;
    std::mutex m;
    std::condition_variable cv;
    bool asked = false, returned = false, timers_went_on = false;
    // Shared with the stack's timer, which may fire after this test when it waited for the dialog.
    struct fired_flag {
        std::mutex m;
        std::condition_variable cv;
        bool fired = false;
    };
    auto other_timer = std::make_shared<fired_flag>();
    media_test::session_log(video)->on_stop = [&](tmedia_session_t* session) {
        decoding = std::thread([&, session] {
            tmedia_session_info(session, body.data(), (tsk_ssize_t)body.size());
            std::lock_guard<std::mutex> lock(m);
            returned = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        asked = cv.wait_for(lock, std::chrono::seconds(20), [&] { return returned; });
        // Due after the request's INFO, so the timer thread meets that first.
        a.stack->timers->schedule(1, [other_timer] {
            std::lock_guard<std::mutex> fired(other_timer->m);
            other_timer->fired = true;
            other_timer->cv.notify_all();
        });
        std::unique_lock<std::mutex> fired(other_timer->m);
        timers_went_on =
            other_timer->cv.wait_for(fired, std::chrono::seconds(20), [&] { return other_timer->fired; });
    };
    tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
    if (decoding.joinable()) decoding.join();
    media_test::session_log(video)->on_stop = nullptr;
    tsk_object_unref(TSK_OBJECT(video));
    EXPECT_TRUE(asked) << "the key-frame request waited for the dialog, which waited for it";
    EXPECT_TRUE(timers_went_on) << "the timer thread waited for the dialog's lock";
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

TEST_F(Call, BothSidesHoldingAtOnceEndsInHoldAfterTheBackOff) {
    auto call = connected_call();
    ASSERT_TRUE(call);
    auto callee = b.incoming();
    ASSERT_TRUE(callee);
    ASSERT_EQ(0, tsip_api_invite_send_hold(call.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
    ASSERT_EQ(0, tsip_api_invite_send_hold(callee.get(), tsip_media_audio, TSIP_ACTION_SET_NULL()));
    // Whether the two INVITEs crossed or not, both holds complete (a 491 is retried after its back-off).
    EXPECT_TRUE(a.wait_subtype(tsip_m_local_hold_ok, 15000));
    EXPECT_TRUE(b.wait_subtype(tsip_m_local_hold_ok, 15000));
    tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

// A re-INVITE that adds or drops video changes the session's media type on both sides, and the
// "updated" event already tells the new one (the call page swaps on it). Video added again after it was
// dropped comes as a new line below the disabled one, which the answerer accepts.
TEST_F(Call, ReInviteThatChangesTheMediaUpdatesTheSessionsMediaType) {
    media_test::register_codecs({media_test::pcmu, media_test::dtmf, media_test::vp8});
    auto call = connected_call();
    ASSERT_TRUE(call);
    auto callee = b.incoming();
    ASSERT_TRUE(callee);
    EXPECT_EQ(unsigned(tsip_media_audio), tsip_ssession_get_mediatype(callee.get()));
    const unsigned audio_video = tsip_media_audio | tsip_media_video;
    struct row {
        tsip_ssession_t* sender;
        unsigned media;
    } rows[] = {{callee.get(), audio_video}, {call.get(), tsip_media_audio}, {callee.get(), audio_video}};
    for (const auto& r : rows) {
        auto updated = [](call_agent& agent) {
            return agent.log.count([](const recorded_event& e) {
                return e.type == tsip_event_invite && e.subtype == tsip_m_updated;
            });
        };
        const size_t before_a = updated(a), before_b = updated(b);
        // The side that answered the last offer takes a new one once the ACK of its answer is in (-3 until
        // then).
        int sent = -3;
        for (int waited = 0; waited < 10000 && sent == -3; waited += 10) {
            sent = tsip_api_invite_send_invite(r.sender, r.media, TSIP_ACTION_SET_NULL());
            if (sent == -3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(0, sent) << r.media;
        for (call_agent* agent : {&a, &b}) {
            const auto e = agent->log.wait_for_nth(
                [](const recorded_event& e) {
                    return e.type == tsip_event_invite && e.subtype == tsip_m_updated;
                },
                (agent == &a ? before_a : before_b) + 1);
            ASSERT_NE(-1, e.code) << r.media;
            EXPECT_EQ(r.media, e.media) << (agent == &a ? "caller " : "callee ") << r.media << " from "
                                        << (r.sender == call.get() ? "caller" : "callee");
        }
        EXPECT_EQ(r.media, tsip_ssession_get_mediatype(call.get()));
        EXPECT_EQ(r.media, tsip_ssession_get_mediatype(callee.get()));
    }
    tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

TEST_F(Call, UnreadableOfferIsRefusedWith488) {
    ASSERT_TRUE(start());
    b.auto_answer = true;
    // Our own manager would never write this; send it by hand through a raw INVITE.
    EXPECT_EQ(488, send_and_wait_status(
                       [&](int from) {
                           return raw_invite("127.0.0.1", b.port, from, "v=0\r\nthis is not SDP\r\n");
                       },
                       b.port));
    EXPECT_EQ(0u, b.log.count([](const recorded_event& e) {
        return e.type == tsip_event_invite && e.subtype == tsip_i_newcall;
    }));
}

TEST_F(Call, TheAnswerIsRetransmittedUntilItsLateAck) {
    ASSERT_TRUE(start());
    b.auto_answer = true;
    raw_udp_peer caller;
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    const std::string invite = raw_invite("127.0.0.1", b.port, caller.port(), sdp);
    caller.send(invite, b.port);
    // The 200 comes again and again (T1, 2*T1...) while no ACK comes.
    int oks = 0;
    std::string ok;
    for (int i = 0; i < 20 && oks < 3; ++i) {
        std::string d = caller.next(3000);
        if (d.empty()) break;
        if (d.rfind("SIP/2.0 200", 0) == 0) {
            ++oks;
            ok = d;
        }
    }
    ASSERT_EQ(3, oks);
    EXPECT_EQ(0u, b.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 901; }));
    const std::string ack =
        "ACK " + header_line(ok, "Contact").substr(1, header_line(ok, "Contact").find('>') - 1) +
        " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(caller.port()) +
        ";branch=z9hG4bKack1\r\nFrom: " + header_line(ok, "From") + "\r\nTo: " + header_line(ok, "To") +
        "\r\nCall-ID: " + header_line(ok, "Call-ID") +
        "\r\nCSeq: 1 ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    caller.send(ack, b.port);
    EXPECT_EQ(901, b.log.wait_for(tsip_event_dialog, 901).code);
    // Acknowledged: no more 200s.
    EXPECT_EQ("", caller.next(2500));
}

TEST_F(Call, ByeOfNoCallAndCancelAfterTheAnswer) {
    ASSERT_TRUE(start());
    b.auto_answer = true;
    // A BYE for a dialog that does not exist: 481.
    EXPECT_EQ(481, send_and_wait_status(
                       [&](int from) {
                           return "BYE sip:bob@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                                  std::to_string(from) +
                                  ";branch=z9hG4bKbye1\r\nFrom: <sip:raw@127.0.0.1>;tag=r1\r\nTo: "
                                  "<sip:bob@127.0.0.1>;tag=nosuch\r\nCall-ID: nosuch\r\nCSeq: 2 BYE\r\n"
                                  "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
                       },
                       b.port));
    // A CANCEL that comes after the 200 is answered 200 and the call goes on.
    raw_udp_peer caller;
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    const std::string invite = raw_invite("127.0.0.1", b.port, caller.port(), sdp);
    caller.send(invite, b.port);
    std::string d;
    for (int i = 0; i < 10 && d.rfind("SIP/2.0 200", 0) != 0; ++i)
        d = caller.next(3000);
    ASSERT_EQ(0u, d.rfind("SIP/2.0 200", 0));
    std::string cancel = invite.substr(0, invite.find("Content-Type"));
    cancel.replace(0, 6, "CANCEL");
    cancel.replace(cancel.find("CSeq: 1 INVITE"), 14, "CSeq: 1 CANCEL");
    cancel += "Content-Length: 0\r\n\r\n";
    caller.send(cancel, b.port);
    std::string answer;
    for (int i = 0; i < 10 && answer.find("CANCEL") == std::string::npos; ++i)
        answer = caller.next(3000);
    EXPECT_EQ(0u, answer.rfind("SIP/2.0 200", 0)) << answer;
    EXPECT_EQ(0u, b.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 903; }));
}

// The callee's 200 crosses the caller's CANCEL (the callee answers the CANCEL, then the INVITE with
// 200 instead of 487): the caller acknowledges the answer and ends the call with a BYE (RFC 3261 9.1),
// never connected, instead of leaving up a call the user already ended.
TEST_F(Call, AnAnswerCrossingOurCancelIsEndedWithABye) {
    raw_udp_peer callee;
    const int pa = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    ASSERT_TRUE(a.start("alice", pa, "127.0.0.1", callee.port()));
    auto call = a.call("sip:bob@127.0.0.1");
    ASSERT_TRUE(call);
    auto next_request = [&](const std::string& method) {
        std::string d;
        for (int i = 0; i < 20 && d.rfind(method + " ", 0) != 0; ++i)
            d = callee.next(3000);
        return d;
    };
    const std::string invite = next_request("INVITE");
    ASSERT_FALSE(invite.empty());
    auto reply = [&](const std::string& request, const std::string& status, const std::string& body) {
        std::string to = header_line(request, "To");
        if (to.find(";tag=") == std::string::npos) to += ";tag=callee1";
        std::string r = "SIP/2.0 " + status + "\r\nVia: " + header_line(request, "Via") +
                        "\r\nFrom: " + header_line(request, "From") + "\r\nTo: " + to +
                        "\r\nCall-ID: " + header_line(request, "Call-ID") +
                        "\r\nCSeq: " + header_line(request, "CSeq") +
                        "\r\nContact: <sip:bob@127.0.0.1:" + std::to_string(callee.port()) + ">\r\n";
        if (!body.empty()) r += "Content-Type: application/sdp\r\n";
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        callee.send(r, pa);
    };
    reply(invite, "180 Ringing", "");
    ASSERT_EQ(180, a.log.wait_for(tsip_event_invite, 180).code);
    ASSERT_EQ(0, tsip_api_common_hangup(call.get(), TSIP_ACTION_SET_NULL()));
    const std::string cancel = next_request("CANCEL");
    ASSERT_FALSE(cancel.empty());
    reply(cancel, "200 OK", "");
    reply(invite, "200 OK",
          "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
          "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n");
    EXPECT_FALSE(next_request("ACK").empty());
    const std::string bye = next_request("BYE");
    ASSERT_FALSE(bye.empty()) << "the answered call was left up";
    reply(bye, "200 OK", "");
    EXPECT_EQ(903, a.log.wait_for(tsip_event_dialog, 903).code);
    EXPECT_EQ(0u, a.log.count(
                      [](const recorded_event& e) { return e.type == tsip_event_dialog && e.code == 901; }));
}

TEST_F(Call, CallOverSigbbqFrames) {
    ASSERT_TRUE(start("sigbbq"));
    b.auto_answer = true;
    auto call = a.call("sip:bob@127.0.0.1");
    ASSERT_TRUE(call);
    auto connected = a.log.wait_for(tsip_event_dialog, 901);
    ASSERT_EQ(901, connected.code);
    EXPECT_EQ(901, b.log.wait_for(tsip_event_dialog, 901).code);
    auto incoming = b.log.wait_for(
        [](const recorded_event& e) { return e.type == tsip_event_invite && e.subtype == tsip_i_newcall; });
    ASSERT_TRUE(incoming.message);
    EXPECT_EQ("SIGBBQ", header_param(incoming.message->firstVia.get(), "comp"));
    tsip_api_invite_send_bye(call.get(), TSIP_ACTION_SET_NULL());
    EXPECT_EQ(903, b.log.wait_for(tsip_event_dialog, 903).code);
}

} // namespace
