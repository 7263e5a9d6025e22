// Calls with SIPp on either side, through kamailio: what the engine's INVITE carries (the Subject
// header and the "#" rule, no Subject and direct media for push-to-talk), what it reads from a
// peer's INVITE or answer (Subject, X-Conference, User-Agent), and, with SIPp echoing the sound back,
// that a call muted before it has media sends silence.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/av/AudioDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/engine/sip/video_call_util.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace peers = zavrel::test::peers;

namespace {

const std::string kSdp = "v=0\n"
                         "o=sipp 1 1 IN IP4 127.0.0.1\n"
                         "s=-\n"
                         "c=IN IP4 127.0.0.1\n"
                         "t=0 0\n"
                         "m=audio [media_port] RTP/AVP 0\n"
                         "a=rtpmap:0 PCMU/8000\n";

// An ereg that fails the scenario unless the whole message matches (or, inverse, unless it does not).
std::string check(const std::string& regexp, const std::string& var, bool inverse = false) {
    return "<ereg regexp=\"" + regexp + "\" search_in=\"msg\" " +
           (inverse ? "check_it_inverse" : "check_it") + "=\"true\" assign_to=\"" + var + "\" />";
}

// SIPp answering one INVITE (after the checks) with the extra headers, then taking the BYE.
std::string answeringScenario(const std::string& checks, const std::string& answerHeaders) {
    return peers::sippScenario(
        "  <recv request=\"INVITE\"><action>" + checks + "</action></recv>\n" +
        peers::sippReply("SIP/2.0 180 Ringing",
                         "[last_Record-Route:]\nContact: <sip:conf@127.0.0.1:[local_port]>\n") +
        peers::sippReply("SIP/2.0 200 OK",
                         "[last_Record-Route:]\nContact: <sip:conf@127.0.0.1:[local_port]>\n"
                         "Content-Type: application/sdp\n" +
                             answerHeaders,
                         kSdp) +
        "  <recv request=\"ACK\" />\n  <recv request=\"BYE\" />\n" + peers::sippReply("SIP/2.0 200 OK"));
}

// SIPp calling alice through kamailio with the headers, then hanging up a second after the answer, or,
// when alice is to hang up, taking her BYE.
std::string callingScenario(const std::string& headers, bool aliceHangsUp = false) {
    const std::string ending =
        aliceHangsUp
            ? "  <recv request=\"BYE\" />\n" + peers::sippReply("SIP/2.0 200 OK")
            : std::string(
                  "  <pause milliseconds=\"1000\" />\n"
                  "  <send retrans=\"500\"><![CDATA[\n"
                  "BYE [next_url] SIP/2.0\n"
                  "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
                  "[routes]\n"
                  "From: \"Conference\" <sip:conf@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]\n"
                  "[last_To:]\n"
                  "Call-ID: [call_id]\n"
                  "CSeq: 2 BYE\n"
                  "Max-Forwards: 70\n"
                  "Content-Length: 0\n\n"
                  "]]></send>\n"
                  "  <recv response=\"200\" />\n");
    return peers::sippScenario(
        "  <send retrans=\"500\"><![CDATA[\n"
        "INVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
        "From: \"Conference\" <sip:conf@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]\n"
        "To: <sip:alice@[remote_ip]:[remote_port]>\n"
        "Call-ID: [call_id]\n"
        "CSeq: 1 INVITE\n"
        "Contact: <sip:conf@[local_ip]:[local_port]>\n"
        "Max-Forwards: 70\n" +
        headers +
        "Content-Type: application/sdp\n"
        "Content-Length: [len]\n\n" +
        kSdp +
        "]]></send>\n"
        "  <recv response=\"100\" optional=\"true\" />\n"
        "  <recv response=\"180\" optional=\"true\" />\n"
        "  <recv response=\"200\" rrs=\"true\" />\n"
        "  <send><![CDATA[\n"
        "ACK [next_url] SIP/2.0\n"
        "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n"
        "[routes]\n"
        "From: \"Conference\" <sip:conf@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]\n"
        "[last_To:]\n"
        "Call-ID: [call_id]\n"
        "CSeq: 1 ACK\n"
        "Max-Forwards: 70\n"
        "Content-Length: 0\n\n"
        "]]></send>\n" +
        ending);
}

// SIPp calling alice through kamailio and cancelling the call as soon as it rings.
std::string cancellingScenario() {
    const std::string dialog =
        "From: \"Conference\" <sip:conf@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]\n"
        "To: <sip:alice@[remote_ip]:[remote_port]>\n"
        "Call-ID: [call_id]\n";
    // The CANCEL and the ACK of the 487 carry the INVITE's branch: [branch-N] is the branch of the
    // message N places earlier in the scenario.
    return peers::sippScenario(
        "  <send retrans=\"500\"><![CDATA[\n"
        "INVITE sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch]\n" +
        dialog +
        "CSeq: 1 INVITE\n"
        "Contact: <sip:conf@[local_ip]:[local_port]>\n"
        "Max-Forwards: 70\n"
        "Content-Type: application/sdp\n"
        "Content-Length: [len]\n\n" +
        kSdp +
        "]]></send>\n"
        "  <recv response=\"100\" optional=\"true\" />\n"
        "  <recv response=\"180\" />\n"
        "  <send><![CDATA[\n"
        "CANCEL sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch-3]\n" +
        dialog +
        "CSeq: 1 CANCEL\n"
        "Max-Forwards: 70\n"
        "Content-Length: 0\n\n"
        "]]></send>\n"
        // The CANCEL's 200 and the INVITE's 487 may come in either order; a 200 after the 487 finds the
        // call over and is dropped by SIPp.
        "  <recv response=\"200\" optional=\"true\" />\n"
        "  <recv response=\"487\" />\n"
        "  <send><![CDATA[\n"
        "ACK sip:alice@[remote_ip]:[remote_port] SIP/2.0\n"
        "Via: SIP/2.0/UDP [local_ip]:[local_port];branch=[branch-6]\n"
        "From: \"Conference\" <sip:conf@[local_ip]:[local_port]>;tag=[pid]SIPpTag00[call_number]\n"
        "[last_To:]\n"
        "Call-ID: [call_id]\n"
        "CSeq: 1 ACK\n"
        "Max-Forwards: 70\n"
        "Content-Length: 0\n\n"
        "]]></send>\n");
}

// SIPp answering a video-only call, then our offer that adds audio after the video line (PCMU on its
// media port, the video on the next pair), then taking the BYE. Each answer takes the offer's first
// video codec.
std::string videoThenAudioAnsweringScenario() {
    auto videoCodec = [](const std::string& n) {
        return "<action><ereg regexp=\"a=rtpmap:(([0-9]+) [^/ ]+/90000)\" search_in=\"msg\" "
               "check_it=\"true\" "
               "assign_to=\"video" +
               n + ",map" + n + ",pt" + n + "\" /></action>";
    };
    auto video = [](const std::string& n) {
        return "m=video [media_port+2] RTP/AVP [$pt" + n + "]\na=rtpmap:[$map" + n + "]\n";
    };
    // A new answer is a new version of the session.
    auto sdp = [](const char* version) {
        return std::string("v=0\no=sipp 1 ") + version +
               " IN IP4 127.0.0.1\ns=-\nc=IN IP4 127.0.0.1\nt=0 0\n";
    };
    const std::string contact = "Contact: <sip:conf@127.0.0.1:[local_port]>\nContent-Type: application/sdp\n";
    return peers::sippScenario(
        "  <recv request=\"INVITE\">" + videoCodec("1") + "</recv>\n" +
        peers::sippReply("SIP/2.0 200 OK", "[last_Record-Route:]\n" + contact, sdp("1") + video("1")) +
        "  <recv request=\"ACK\" />\n"
        "  <recv request=\"INVITE\">" +
        videoCodec("2") +
        "</recv>\n"
        // Inside the dialog: the To already carries our tag.
        "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
        "[last_CSeq:]\n" +
        contact + "Content-Length: [len]\n\n" + sdp("2") + video("2") +
        "m=audio [media_port] RTP/AVP 0\na=rtpmap:0 PCMU/8000\n]]></send>\n" +
        "  <recv request=\"ACK\" />\n  <recv request=\"BYE\" />\n" + peers::sippReply("SIP/2.0 200 OK"));
}

// SIPp with that scenario, sending every RTP packet it receives back to its sender.
zavrel::test::PeerOptions echoingSipp(const std::string& scenario, const std::string& target) {
    auto options = peers::sipp("", scenario, target, {"-m", "1", "-rtp_echo", "-mp", "{media}"});
    options.ports["media"] = zavrel::test::PortKind::RtpPair;
    return options;
}

// kamailio that sends calls for the users "conf" and "ptt" to the SIPp peers on those ports.
zavrel::test::PeerOptions kamailioRoutingTo(int confPort, int pttPort) {
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string at = "    if (uri==myself) {\n";
    cfg.insert(cfg.find(at), "    if ($rU==\"conf\") { $du = \"sip:127.0.0.1:" + std::to_string(confPort) +
                                 "\"; t_relay(); exit; }\n    if ($rU==\"ptt\") { $du = \"sip:127.0.0.1:" +
                                 std::to_string(pttPort) + "\"; t_relay(); exit; }\n");
    return options;
}

class CallsWithSipp : public ::testing::Test {
protected:
    void SetUp() override {
        zavrel::av::AudioDeviceConfiguration c;
        c.kind = zavrel::av::AudioDeviceKind::Null;
        zavrel::av::AudioDeviceConfiguration::setCurrent(c);
        sip_test::startHistory();
    }
    void TearDown() override {
        auto config = NgnEngine::getInstance()->getConfigurationService();
        config->setBoolWithKey("MEDIA_AUDIO_TRANSPORT_TCP_2", false);
        config->setBoolWithKey("MEDIA_VIDEO_TRANSPORT_TCP_2", false);
        sip()->unRegisterIdentity();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
    }
    static std::shared_ptr<NgnSipService> sip() { return NgnEngine::getInstance()->getSipService(); }
    std::unique_ptr<PeerProcess> start(const zavrel::test::PeerOptions& options) {
        std::string error;
        auto peer = PeerProcess::start(options, &error);
        EXPECT_TRUE(peer) << error;
        return peer;
    }
    static bool passed(PeerProcess* peer) {
        zavrel::test::waitUntil([&] { return !peer->running(); }, 15000);
        EXPECT_EQ(peer->exitCode(), 0);
        return peer->exitCode() == 0;
    }
    std::shared_ptr<const NgnInviteEventArgs> waitInvite(long id, int type) {
        return events_.waitFor<NgnInviteEventArgs>(
            kNgnInviteEventArgs_Name, [&](const NgnInviteEventArgs& e) {
                return (id == 0 || e.sessionId() == id) && e.eventType() == type;
            });
    }

    sip_test::SipEvents events_;
};

} // namespace

TEST_F(CallsWithSipp, OutgoingCallsCarryTheSubjectRulesAndReadTheAnswer) {
    auto conf = start(peers::sipp(
        "",
        answeringScenario(check("Subject: 34#alice", "subject"),
                          "Subject: 34#alice\nX-Conference: conf-77\nUser-Agent: SIPp-Conference/3.6\n"),
        "", {"-m", "1"}));
    auto ptt = start(peers::sipp("",
                                 answeringScenario(check("Subject:", "nosubject", true) +
                                                       check("m=audio [0-9]+ RTP/AVP", "direct") +
                                                       check("tcp/proxy", "notcp", true),
                                                   ""),
                                 "", {"-m", "1"}));
    ASSERT_TRUE(conf && ptt);
    auto kamailio = start(kamailioRoutingTo(conf->port(), ptt->port()));
    ASSERT_TRUE(kamailio);
    sip_test::configureAccount("alice", kamailio->port());
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio->output();
    ASSERT_EQ(sip()->getXTARNID(), "alice");

    // "conf#34": the subject gets our service id; the answer's headers are read back.
    auto call = NgnAVSession::makeAudioCallWithRemoteParty("+conf#34", sip()->getSipStack());
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << conf->output();
    EXPECT_EQ(call->conf_id(), "conf-77");
    EXPECT_EQ(call->remoteUserAgent(), "sipp-conference/3.6");
    EXPECT_EQ(call->sessionSubject(), "34#alice");
    EXPECT_EQ(call->sessionMeetingId(), "34");
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    EXPECT_TRUE(passed(conf.get())) << conf->output();
    call.reset();

    // Push-to-talk: no Subject header and direct media although the settings ask for TCP.
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setBoolWithKey("MEDIA_AUDIO_TRANSPORT_TCP_2", true);
    config->setBoolWithKey("MEDIA_VIDEO_TRANSPORT_TCP_2", true);
    call = NgnAVSession::makeAudioCallWithRemoteParty("ptt#ptt_!!!7#3", sip()->getSipStack());
    ASSERT_TRUE(call);
    EXPECT_EQ(call->sessionSubject(), "ptt_!!!7#3");
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << ptt->output();
    // Without an X-Conference the conference id is the Call-ID.
    EXPECT_FALSE(call->conf_id().empty());
    EXPECT_EQ(call->conf_id(), call->getCallId());
    ASSERT_TRUE(call->hangUpCall());
    ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
    EXPECT_TRUE(passed(ptt.get())) << ptt->output();
}

TEST_F(CallsWithSipp, IncomingCallTakesSubjectConferenceAndUserAgent) {
    auto kamailio = start(peers::kamailio());
    ASSERT_TRUE(kamailio);
    sip_test::configureAccount("alice", kamailio->port());
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio->output();

    sip_test::AcceptIncomingCalls accepting;
    std::shared_ptr<NgnAVSession>& taken = accepting.taken;
    auto caller = start(peers::sipp(
        "", callingScenario("Subject: 55#0100\nX-Conference: conf-9\nUser-Agent: SIPp-Caller/3.6\n"),
        "127.0.0.1:" + std::to_string(kamailio->port()), {"-m", "1"}));
    ASSERT_TRUE(caller);
    auto incoming = waitInvite(0, INVITE_EVENT_INCOMING);
    ASSERT_TRUE(incoming) << caller->output();
    EXPECT_EQ(incoming->mediaType(), MediaType_Audio);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->getState() >= INVITE_STATE_INCOMING, true);
    EXPECT_EQ(taken->sessionSubject(), "55#0100");
    EXPECT_EQ(taken->sessionMeetingId(), "55");
    EXPECT_EQ(taken->conf_id(), "conf-9");
    EXPECT_EQ(taken->remoteUserAgent(), "sipp-caller/3.6");
    EXPECT_NE(taken->getRemotePartyUri().find("sip:conf@"), std::string::npos);
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_CONNECTED)) << caller->output();
    ASSERT_TRUE(waitInvite(taken->getId(), INVITE_EVENT_TERMINATED)) << caller->output();
    EXPECT_TRUE(passed(caller.get())) << caller->output();
    auto record = taken->getHistoryEvent();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status(), HistoryEventStatus_Incoming);
    EXPECT_EQ(record->remoteParty(), "conf");
    EXPECT_GE(record->end(), record->start());
    taken.reset();
}

// A call that rings and is cancelled while the main thread is busy elsewhere: when the main thread
// comes back, the observers of its incoming event and of its end still find the call by its id, and
// the history keeps it as a missed call.
TEST_F(CallsWithSipp, ACallCancelledBeforeTheMainThreadHeardOfItIsFoundByItsObservers) {
    auto kamailio = start(peers::kamailio());
    ASSERT_TRUE(kamailio);
    sip_test::configureAccount("alice", kamailio->port());
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio->output();

    std::vector<std::pair<int, bool>> seen; // event type, call found by its id
    std::shared_ptr<NgnHistoryEvent> record;
    auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
    center.addObserver(&seen, kNgnInviteEventArgs_Name, [&](const zavrel::foundation::Notification& n) {
        auto args = n.objectAs<NgnInviteEventArgs>();
        if (!args) return;
        auto call = NgnAVSession::getSessionWithId(args->sessionId());
        seen.emplace_back(args->eventType(), call != nullptr);
        if (call && args->eventType() == INVITE_EVENT_TERMINATED) record = call->getHistoryEvent();
    });
    auto caller = start(
        peers::sipp("", cancellingScenario(), "127.0.0.1:" + std::to_string(kamailio->port()), {"-m", "1"}));
    ASSERT_TRUE(caller);
    // The main thread runs nothing until the caller has given up.
    for (int waited = 0; caller->running() && waited < 15000; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(caller->exitCode(), 0) << caller->output();
    ASSERT_TRUE(waitInvite(0, INVITE_EVENT_TERMINATED));
    center.removeObserver(&seen);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().first, INVITE_EVENT_INCOMING);
    EXPECT_EQ(seen.back().first, INVITE_EVENT_TERMINATED);
    for (const auto& [type, found] : seen)
        EXPECT_TRUE(found) << "event " << type;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status(), HistoryEventStatus_Missed);
    record.reset();
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000));
}

// A call the user mutes before it is placed or answered sends silence from its first packet: SIPp
// echoes our packets back, and what we hear of our own tone is nothing. Unmuted, the same call brings
// our tone back, so the silence is the mute's.
TEST_F(CallsWithSipp, ACallMutedBeforeItHasMediaSendsSilence) {
    const int confPort = zavrel::test::freeLoopbackPort(zavrel::test::PortKind::Udp);
    auto kamailio = start(kamailioRoutingTo(confPort, confPort));
    ASSERT_TRUE(kamailio);
    sip_test::configureAccount("alice", kamailio->port());
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio->output();

    constexpr double kOurTone = 440;
    enum How { placed, answered, audioAddedLater };
    struct MutedCall {
        const char* name;
        How how;
        bool muted;
        double heard; // the tone that comes back, 0 for silence
    };
    const MutedCall cases[] = {
        {"placed muted", placed, true, 0},
        {"answered muted", answered, true, 0},
        {"answered", answered, false, kOurTone},
        // The mute came while the call had video only: the audio our offer adds later is muted too.
        {"muted before its audio was added", audioAddedLater, true, 0},
    };
    for (const MutedCall& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recording =
            sip_test::homeFile(std::string("echo_") + std::to_string(&c - cases) + ".wav");
        std::filesystem::remove(recording);
        ASSERT_TRUE(sip_test::useFileAudio(kOurTone, sip_test::homeFile("echo_in.wav"), recording));

        std::shared_ptr<NgnAVSession> call;
        auto& center = zavrel::foundation::NotificationCenter::defaultCenter();
        // As the call page does: the mute goes before the answer.
        center.addObserver(&call, kNgnInviteEventArgs_Name, [&](const zavrel::foundation::Notification& n) {
            auto args = n.objectAs<NgnInviteEventArgs>();
            if (!args || args->eventType() != INVITE_EVENT_INCOMING) return;
            call = NgnAVSession::getSessionWithId(args->sessionId());
            if (!call) return;
            EXPECT_TRUE(call->setMute(c.muted));
            EXPECT_TRUE(call->acceptCall());
        });
        std::shared_ptr<void> observing(nullptr, [&](void*) { center.removeObserver(&call); });
        std::unique_ptr<PeerProcess> sipp;
        if (c.how == answered) {
            sipp = start(
                echoingSipp(callingScenario("", true), "127.0.0.1:" + std::to_string(kamailio->port())));
            ASSERT_TRUE(sipp);
            ASSERT_TRUE(waitInvite(0, INVITE_EVENT_INCOMING)) << sipp->output();
        } else {
            const bool videoFirst = c.how == audioAddedLater;
            auto options =
                echoingSipp(videoFirst ? videoThenAudioAnsweringScenario()
                                       : answeringScenario(check("m=audio [0-9]+ RTP/AVP", "audio"), ""),
                            "");
            options.fixedPort = confPort;
            sipp = start(options);
            ASSERT_TRUE(sipp);
            if (videoFirst) sip_test::useSyntheticVideo();
            call = NgnAVSession::createOutgoingSessionWithSipStack(
                sip()->getSipStack(), videoFirst ? MediaType_Video : MediaType_Audio);
            ASSERT_TRUE(call);
            EXPECT_TRUE(call->setMute(c.muted));
            const std::string uri = NgnUriUtils::makeValidSipUri("conf");
            ASSERT_TRUE(videoFirst ? call->makeVideoSharingCall(uri) : call->makeCall(uri));
        }
        observing.reset();
        ASSERT_TRUE(call);
        ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_CONNECTED)) << sipp->output();
        if (c.how == audioAddedLater) {
            ASSERT_TRUE(call->updateSession(MediaType_AudioVideo));
            ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_MEDIA_UPDATED)) << sipp->output();
        }
        EXPECT_EQ(call->isMuted(), c.muted);
        // Our packets come back: what they carry is what the peer heard.
        ASSERT_TRUE(sip_test::waitForHeardPackets(*call, 100)) << sipp->output();
        ASSERT_TRUE(call->hangUpCall());
        ASSERT_TRUE(waitInvite(call->getId(), INVITE_EVENT_TERMINATED));
        EXPECT_TRUE(passed(sipp.get())) << sipp->output();
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return std::filesystem::exists(recording); }, 5000));
        EXPECT_EQ(sip_test::dominantTone(recording, {kOurTone, 1000}), c.heard);
        call.reset();
        EXPECT_TRUE(zavrel::test::waitUntil([] { return !NgnAVSession::hasSessions(); }, 5000));
    }
}
