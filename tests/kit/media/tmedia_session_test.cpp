// Sessions, QoS preconditions, the session manager and whole SDP offer/answer exchanges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/media/tmedia.h"
#include "kit/media/tmedia_qos.h"
#include "kit/media/tmedia_session.h"
#include "kit/media/tmedia_session_ghost.h"
#include "kit/sdp/tsdp.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/media/media_test_plugins.h"
#include "tests/kit/media/media_test_util.h"

using kitbase_test::LogCapture;
using namespace media_test;

namespace {

// The caller owns the result and drops it with TSK_OBJECT_SAFE_FREE. An ASSERT macro cannot be
// used here because the function returns a value, so a failed parse is recorded and null still
// goes back; a test that would dereference it has to check first.
tsdp_message_t* parse(const std::string& text) {
    tsdp_message_t* sdp = parse_sdp(text);
    EXPECT_NE(sdp, nullptr) << text;
    return sdp;
}

std::string line_text(const tsdp_header_M_t* m) {
    return header_text(TSDP_HEADER_CONST(m));
}
// The line is part of sdp: callers release the message alone, and must be done with the line by
// then.
const tsdp_header_M_t* m_at(const tsdp_message_t* sdp, tsk_size_t i) {
    return media_at(sdp, i);
}

// ---- sessions -------------------------------------------------------------------------------------------

class SessionBase : public ::testing::Test {
protected:
    // Codecs go in before sessions because a new session takes its codec list from what is
    // registered. Both registries outlive a single test, hence the clearing in TearDown.
    void SetUp() override {
        register_codecs(all_codecs());
        register_sessions();
    }
    void TearDown() override {
        clear_session_registry();
        clear_codec_registry();
    }
};

TEST_F(SessionBase, RegistryAndCreation) {
    // The lookup by media name ignores case. "application" has no plugin here, which matters again
    // for the SDP further down.
    EXPECT_EQ(tmedia_session_plugin_find_by_media("AUDIO"), audio_session);
    EXPECT_EQ(tmedia_session_plugin_find_by_media("application"), nullptr);
    // The registry keeps the pointers it is given (the lookup above returns the very same
    // address), so the copies must outlive this function's stack frame: TearDown clears the
    // registry after the test body has returned.
    static tmedia_session_plugin_def_t extra[TMEDIA_SESSION_MAX_PLUGINS];
    // Stops four short of the limit, since register_sessions has already used those places. Each
    // copy has the same contents as audio_session but its own address, and is accepted as a new
    // plugin.
    for (int i = 0; i < TMEDIA_SESSION_MAX_PLUGINS - 4; ++i) {
        extra[i] = *audio_session;
        ASSERT_EQ(tmedia_session_plugin_register(&extra[i]), 0);
    }
    // With the table full, a known pointer still gives 0, so the duplicate test has to come before
    // the capacity test. The unregistered address two lines below gets -2.
    EXPECT_EQ(tmedia_session_plugin_register(audio_session), 0); // already there
    LogCapture log;
    EXPECT_EQ(tmedia_session_plugin_register(&extra[TMEDIA_SESSION_MAX_PLUGINS - 4]), -2);
    EXPECT_TRUE(log.errorLogged("There are already 15 plugins."));
    register_sessions();

    tmedia_session_t* audio = tmedia_session_create(tmedia_audio);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->plugin, audio_session);
    EXPECT_NE(audio->id, 0u);
    EXPECT_EQ(tsk_list_count_all(audio->codecs), 8u); // the eight audio rows, registry order
    // A combined type has no single session to stand for it, so creation gives null.
    EXPECT_EQ(tmedia_session_create(tmedia_audiovideo), nullptr);

    // Media types of an SDP: lines on port 0 and media nobody serves add nothing.
    tsdp_message_t* sdp =
        parse("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\nm=audio 4000 RTP/AVP 0\r\n"
              "m=video 0 RTP/AVP 31\r\nm=application 5000 UDP/BFCP *\r\nm=message 7 TCP/MSRP *\r\n");
    // Of the four lines, audio on port 4000 and message on port 7 count, and the latter is
    // reported as tmedia_msrp. Video drops out through port 0, application for want of a plugin.
    EXPECT_EQ(tmedia_type_from_sdp(sdp), (tmedia_type_t)(tmedia_audio | tmedia_msrp));
    EXPECT_EQ(tmedia_type_from_sdp(nullptr), (tmedia_type_t)tmedia_none);
    TSK_OBJECT_SAFE_FREE(sdp);
    EXPECT_EQ(tmedia_session_cmp(audio, audio), 0);
    TSK_OBJECT_SAFE_FREE(audio);
}

TEST_F(SessionBase, GhostLineAndCallbacks) {
    tmedia_session_t* ghost = tmedia_session_create(tmedia_ghost);
    ASSERT_NE(ghost, nullptr);
    EXPECT_TRUE(TSK_LIST_IS_EMPTY(ghost->codecs));
    // A ghost gets its media name from outside. It has to be set before the first
    // tmedia_session_get_lo, because the line built there is kept.
    tsk_strupdate(&TMEDIA_SESSION_GHOST(ghost)->media, "application");
    EXPECT_STREQ(tmedia_session_get_media(ghost), "application");
    const tsdp_header_M_t* m = tmedia_session_get_lo(ghost);
    // Port 0 is how SDP refuses a media line. No formats follow the protocol because the ghost has
    // no codecs.
    EXPECT_EQ(line_text(m), "application 0 RTP/AVP");
    EXPECT_EQ(tmedia_session_get_lo(ghost), m); // made once

    LogCapture log;
    // Without a callback both calls still succeed, but each logs one warning, which gives the two
    // lines counted below.
    EXPECT_EQ(tmedia_session_info(ghost, "x", 1), 0);
    EXPECT_EQ(tmedia_session_response(ghost, "transport_error", "", 0), 0);
    EXPECT_EQ(log.lines(TSK_DEBUG_LEVEL_WARN).size(), 2u);
    // Static so that the lambda can use it without a capture; only a captureless lambda converts
    // to a plain function pointer.
    static int calls = 0;
    tmedia_session_set_info_cb(
        ghost, [](const void*, const void*, tsk_ssize_t size) { return ++calls + (int)size; }, nullptr);
    // The callback's own result comes back: the first call makes calls 1, plus size 3, gives 4. A
    // second invocation for the same message would give 5.
    EXPECT_EQ(tmedia_session_info(ghost, "abc", 3), 4);
    EXPECT_EQ(tmedia_session_audio_send_dtmf(ghost, 1), -1);
    TSK_OBJECT_SAFE_FREE(ghost);
}

TEST_F(SessionBase, CodecMatching) {
    // One session serves all the cases, so a match must not disturb the session's codecs in a way
    // that changes later matches.
    tmedia_session_t* video = tmedia_session_create(tmedia_video);
    struct Case {
        const char* line;
        std::vector<std::string> expected; // "name/neg_format"
    } cases[] = {
        // remote order, first local match per format
        {"m=video 5000 RTP/AVP 98 104\r\na=rtpmap:98 VP8/90000\r\na=rtpmap:104 H264/90000\r\n",
         {"VP8/98", "H264/104"}},
        // rate omitted still matches by name; a wrong rate does not
        {"m=video 5000 RTP/AVP 96 97\r\na=rtpmap:96 VP8\r\na=rtpmap:97 H264/8000\r\n", {"VP8/96"}},
        // two formats mapping to the same codec give it once
        {"m=video 5000 RTP/AVP 96 97\r\na=rtpmap:96 VP8/90000\r\na=rtpmap:97 VP8/90000\r\n", {"VP8/96"}},
        // fmtp refusal moves on to the next local codec (main profile)
        {"m=video 5000 RTP/AVP 99\r\na=rtpmap:99 H264/90000\r\na=fmtp:99 profile-level-id=4d001f\r\n",
         {"H264/99"}},
        // static payload type without rtpmap
        {"m=video 5000 RTP/AVP 34\r\n", {"H263/34"}},
        // dynamic format without rtpmap only matches its own number
        {"m=video 5000 RTP/AVP 125 126\r\n", {"VP8/125"}},
        // a malformed imageattr does not block the codec (the preferred size stays)
        {"m=video 5000 RTP/AVP 104\r\na=rtpmap:104 H264/90000\r\na=imageattr:104 send [x=0,y=0]\r\n",
         {"H264/104"}},
        {"m=video 5000 RTP/AVP 111\r\na=rtpmap:111 AV1/90000\r\n", {}},
    };
    for (const Case& c : cases) {
        std::string text = std::string("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\n") + c.line;
        tsdp_message_t* sdp = parse(text);
        ASSERT_NE(sdp, nullptr);
        tmedia_codecs_L_t* matched = tmedia_session_match_codec(video, m_at(sdp, 0));
        std::vector<std::string> got;
        // The number after the slash is the one the remote line uses, so H264 shows as 104 in the
        // first case and 99 in the profile case.
        tsk_list_foreach(item, matched) {
            const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
            got.push_back(std::string(codec->name) + "/" + codec->neg_format);
        }
        EXPECT_EQ(got, c.expected) << c.line;
        // Null is a valid answer when no codec is shared, as in the AV1 case. An empty list would
        // pass as well.
        if (!matched) {
            EXPECT_TRUE(c.expected.empty());
        }
        TSK_OBJECT_SAFE_FREE(matched);
        TSK_OBJECT_SAFE_FREE(sdp);
    }
    TSK_OBJECT_SAFE_FREE(video);
}

TEST_F(SessionBase, RemoteDirection) {
    tmedia_session_t* audio = tmedia_session_create(tmedia_audio);
    // The direction is stored as the remote wrote it, not mirrored to the local side. Held is true
    // where the remote does not receive: sendonly and inactive. In the last row the line carries
    // two attributes and the result is inactive.
    struct Case {
        const char* atts;
        tmedia_session_direction_t direction;
        bool held;
    } cases[] = {
        {"", tmedia_session_direction_sendrecv, false},
        {"a=sendonly\r\n", tmedia_session_direction_sendonly, true},
        {"a=recvonly\r\n", tmedia_session_direction_recvonly, false},
        {"a=recvonly\r\na=inactive\r\n", tmedia_session_direction_inactive, true},
    };
    // The session is reused, so old state must be overwritten: sendonly sets ro_held and the
    // recvonly case after it has to clear it again.
    for (const Case& c : cases) {
        std::string text =
            std::string("v=0\r\no=- 1 1 IN IP4 192.0.2.1\r\ns=-\r\nt=0 0\r\nm=audio 5000 RTP/AVP 0\r\n") +
            c.atts;
        tsdp_message_t* sdp = parse(text);
        ASSERT_EQ(_tmedia_session_set_ro(audio, m_at(sdp, 0)), 0);
        EXPECT_EQ(audio->ro_direction, c.direction) << c.atts;
        EXPECT_EQ((bool)audio->ro_held, c.held) << c.atts;
        EXPECT_TRUE(audio->ro_changed);
        TSK_OBJECT_SAFE_FREE(sdp);
    }
    TSK_OBJECT_SAFE_FREE(audio);
}

// ---- QoS
// ----------------------------------------------------------------------------------------------------

tsdp_header_M_t* line_with(const std::vector<std::pair<const char*, const char*>>& atts) {
    tsdp_header_M_t* m = tsdp_header_M_create("audio", 4000, "RTP/AVP");
    // Attributes are added one at a time to keep the given order; tsk_null ends the variable
    // argument list.
    for (auto& a : atts)
        tsdp_header_M_add_headers(m, TSDP_HEADER_A_VA_ARGS(a.first, a.second), tsk_null);
    return m;
}

// Nothing is filtered: every attribute of the line is returned as "name:value", so the lines under
// test should carry QoS attributes only.
std::vector<std::string> qos_atts(const tsdp_header_M_t* m) {
    return attributes(m);
}

TEST(MediaQos, EndToEndExchange) {
    tsdp_header_M_t* remote = line_with(
        {{"curr", "qos e2e none"}, {"des", "qos mandatory e2e sendrecv"}, {"conf", "qos e2e recv"}});
    EXPECT_EQ(tmedia_qos_get_type(remote), tmedia_qos_stype_e2e);
    auto* ro = (tmedia_qos_tline_e2e_t*)tmedia_qos_tline_from_sdp(remote);
    ASSERT_NE(ro, nullptr);
    EXPECT_FALSE(ro->send.current);
    EXPECT_FALSE(ro->recv.current);
    EXPECT_EQ(ro->send_strength, tmedia_qos_strength_mandatory);
    EXPECT_TRUE(ro->recv.confirm);
    // The remote demands mandatory preconditions and nothing is reserved yet, so the call must
    // wait.
    EXPECT_FALSE(tmedia_qos_tline_canresume(TMEDIA_QOS_TLINE(ro)));

    auto* lo = tmedia_qos_tline_e2e_create(tmedia_qos_strength_optional);
    EXPECT_EQ(tmedia_qos_tline_set_ro(TMEDIA_QOS_TLINE(lo), TMEDIA_QOS_TLINE(ro)), 0);
    // Directions swap between the two ends: the remote's recv is the local send. Its curr is none
    // both ways, so the only thing telling the directions apart is its request to confirm recv,
    // and that marks the local send as current.
    EXPECT_TRUE(lo->send.current);
    EXPECT_FALSE(lo->recv.current);

    // Completes the other direction by hand, so that curr below reads sendrecv. The strength
    // written stays the local optional, not the remote's mandatory.
    lo->recv.current = 1;
    tsdp_header_M_t* out = tsdp_header_M_create("audio", 4000, "RTP/AVP");
    EXPECT_EQ(tmedia_qos_tline_to_sdp(TMEDIA_QOS_TLINE(lo), out), 0);
    EXPECT_EQ(qos_atts(out),
              (std::vector<std::string>{"curr:qos e2e sendrecv", "des:qos optional e2e sendrecv"}));
    TSK_OBJECT_SAFE_FREE(out);

    // A value outside the enum is written as "unknown". As recv keeps its optional strength, the
    // two directions no longer share one des line, and the first covers send alone.
    lo->send_strength = (tmedia_qos_strength_t)7;
    out = tsdp_header_M_create("audio", 4000, "RTP/AVP");
    tmedia_qos_tline_e2e_to_sdp(lo, out);
    EXPECT_EQ(qos_atts(out)[1], "des:qos unknown e2e send");
    TSK_OBJECT_SAFE_FREE(out);
    TSK_OBJECT_SAFE_FREE(lo);
    TSK_OBJECT_SAFE_FREE(ro);
    TSK_OBJECT_SAFE_FREE(remote);
}

TEST(MediaQos, SegmentedAndRefusals) {
    // The word after "qos" settles the type, even though the "x" behind it is no status.
    tsdp_header_M_t* odd = line_with({{"curr", "qos segmented x"}});
    EXPECT_EQ(tmedia_qos_get_type(odd), tmedia_qos_stype_segmented);
    TSK_OBJECT_SAFE_FREE(odd);

    auto* seg = tmedia_qos_tline_segmented_create(tmedia_qos_strength_mandatory);
    // Requests a confirmation, which adds the conf line at the end of the output. The order is
    // curr, des, conf, with local before remote.
    seg->remote_send.confirm = 1;
    tsdp_header_M_t* out = tsdp_header_M_create("audio", 4000, "RTP/AVP");
    tmedia_qos_tline_to_sdp(TMEDIA_QOS_TLINE(seg), out);
    EXPECT_EQ(qos_atts(out),
              (std::vector<std::string>{"curr:qos local none", "curr:qos remote none",
                                        "des:qos mandatory local sendrecv",
                                        "des:qos mandatory remote sendrecv", "conf:qos remote send"}));
    EXPECT_FALSE(tmedia_qos_tline_canresume(TMEDIA_QOS_TLINE(seg)));

    tsdp_header_M_t* remote = line_with({{"curr", "qos local sendrecv"},
                                         {"curr", "qos remote none"},
                                         {"des", "qos optional local sendrecv"},
                                         {"conf", "qos remote sendrecv"}});
    auto* ro = (tmedia_qos_tline_segmented_t*)tmedia_qos_tline_from_sdp(remote);
    ASSERT_NE(ro, nullptr);
    // Segments swap as well: the remote's local is our remote. Its "curr local sendrecv" fills
    // remote_send and remote_recv. It reports its remote segment as none, so our local pair
    // becomes current through its "conf remote sendrecv". The confirm flag set earlier is dropped,
    // and with all four current the call can resume.
    EXPECT_EQ(tmedia_qos_tline_set_ro(TMEDIA_QOS_TLINE(seg), TMEDIA_QOS_TLINE(ro)), 0);
    EXPECT_TRUE(seg->local_send.current && seg->local_recv.current);
    EXPECT_TRUE(seg->remote_send.current && seg->remote_recv.current);
    EXPECT_FALSE(seg->remote_send.confirm);
    EXPECT_TRUE(tmedia_qos_tline_canresume(TMEDIA_QOS_TLINE(seg)));

    LogCapture log;
    auto* e2e = tmedia_qos_tline_create(tmedia_qos_stype_e2e, tmedia_qos_strength_none);
    // An end-to-end line cannot take over a segmented one, so the mismatch is refused with -2.
    EXPECT_EQ(tmedia_qos_tline_set_ro(e2e, TMEDIA_QOS_TLINE(ro)), -2); // types differ
    EXPECT_EQ(tmedia_qos_tline_create(tmedia_qos_stype_none, tmedia_qos_strength_none), nullptr);
    EXPECT_EQ(tmedia_qos_tline_to_sdp(nullptr, out), -1);
    tsdp_header_M_t* empty = line_with({{"curr", ""}});
    EXPECT_EQ(tmedia_qos_get_type(empty), tmedia_qos_stype_none);
    EXPECT_TRUE(log.errorLogged("Failed to parse a=curr:"));
    // No precondition line means there is nothing to wait for.
    EXPECT_TRUE(tmedia_qos_tline_canresume(nullptr));
    TSK_OBJECT_SAFE_FREE(empty);
    TSK_OBJECT_SAFE_FREE(e2e);
    TSK_OBJECT_SAFE_FREE(ro);
    TSK_OBJECT_SAFE_FREE(remote);
    TSK_OBJECT_SAFE_FREE(out);
    TSK_OBJECT_SAFE_FREE(seg);
}

} // namespace
