// Media defaults, parameters, the image attribute parser, the codec registry and codec operations.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/media/tmedia_codec.h"
#include "kit/media/tmedia_defaults.h"
#include "kit/media/tmedia_imageattr.h"
#include "kit/media/tmedia_params.h"
#include "kit/sdp/tsdp.h"
#include "tests/kit/base/log_capture.h"
#include "tests/kit/media/media_test_plugins.h"

using kitbase_test::LogCapture;

namespace {

std::string take(char* text) {
    // Null becomes "(null)", so a test can tell a missing text from an empty one. The buffer is
    // freed here, which lets calls be nested directly in an expectation.
    std::string out = text ? text : "(null)";
    tsk_free((void**)&text);
    return out;
}

// ---- defaults -----------------------------------------------------------------------------------------

TEST(MediaDefaults, InitialValuesAndSetters) {
    // The defaults are global to the process, so these initial values hold only as long as no
    // earlier test has left one changed.
    EXPECT_FALSE(tmedia_defaults_get_audio_use_tcp());
    EXPECT_TRUE(tmedia_defaults_get_rtcp_enabled());
    EXPECT_FALSE(tmedia_defaults_get_rtcpmux_enabled());
    EXPECT_EQ(tmedia_defaults_get_rtp_port_range_start(), 1024);
    EXPECT_EQ(tmedia_defaults_get_rtp_port_range_stop(), 65535);
    EXPECT_EQ(tmedia_defaults_get_pref_video_size(), tmedia_pref_video_size_cif);
    EXPECT_EQ(tmedia_defaults_get_rtpbuff_size(), 131070);
    EXPECT_EQ(tmedia_defaults_get_noise_supp_level(), -30);
    EXPECT_EQ(tmedia_defaults_get_media_type(), (tmedia_type_t)tmedia_audio);
    // No range check: any level is stored.
    EXPECT_EQ(tmedia_defaults_set_bandwidth_level((tmedia_bandwidth_level_t)9), 0);
    EXPECT_EQ((int)tmedia_defaults_get_bandwidth_level(), 9);
    // Put back for the tests that follow, since nothing resets the defaults between tests.
    tmedia_defaults_set_bandwidth_level(tmedia_bl_unrestricted);
    EXPECT_EQ(tmedia_defaults_set_video_use_tcp(tsk_true), 0);
    EXPECT_TRUE(tmedia_defaults_get_video_use_tcp());
    // The audio and video flags are separate: switching video to TCP leaves audio alone.
    EXPECT_FALSE(tmedia_defaults_get_audio_use_tcp());
    tmedia_defaults_set_video_use_tcp(tsk_false);
}

// ---- parameters -----------------------------------------------------------------------------------------

TEST(MediaParams, SetCopiesValuesGetKeepsPointer) {
    int32_t value = 7;
    tmedia_param_t* set = tmedia_param_create(tmedia_pat_set, tmedia_audio, tmedia_ppt_session,
                                              tmedia_pvt_int32, "bandwidth-level", &value);
    ASSERT_NE(set, nullptr);
    // Changing the source after creation shows that the set parameter holds its own copy; a kept
    // pointer would now read 9.
    value = 9;
    EXPECT_EQ(TMEDIA_PARAM_VALUE_INT32(set), 7);
    TSK_OBJECT_SAFE_FREE(set);

    int32_t out = 42;
    tmedia_param_t* get =
        tmedia_param_create(tmedia_pat_get, tmedia_audio, tmedia_ppt_session, tmedia_pvt_int32, "port", &out);
    ASSERT_NE(get, nullptr);
    // A get parameter must point at the caller's variable itself, because that is where the answer
    // is written.
    EXPECT_EQ(get->value, &out);
    TSK_OBJECT_SAFE_FREE(get);
    EXPECT_EQ(out, 42); // destroying a get parameter leaves the caller's storage alone

    tsk_buffer_t* object = tsk_buffer_create("x", 1);
    tmedia_param_t* obj = tmedia_param_create(tmedia_pat_set, tmedia_video, tmedia_ppt_session,
                                              tmedia_pvt_pobject, "natt-ctx", object);
    // An object value is shared and not copied: the parameter adds a reference (1 to 2) and gives
    // it back when it is destroyed.
    EXPECT_EQ(tsk_object_get_refcount(object), 2);
    TSK_OBJECT_SAFE_FREE(obj);
    EXPECT_EQ(tsk_object_get_refcount(object), 1);
    TSK_OBJECT_SAFE_FREE(object);
}

TEST(MediaParams, CreationRefusals) {
    LogCapture log;
    // Refused are a get with nowhere to write, a set of a number with nothing to read, and a
    // parameter without a key.
    EXPECT_EQ(
        tmedia_param_create(tmedia_pat_get, tmedia_audio, tmedia_ppt_session, tmedia_pvt_int32, "k", nullptr),
        nullptr);
    EXPECT_EQ(
        tmedia_param_create(tmedia_pat_set, tmedia_audio, tmedia_ppt_session, tmedia_pvt_int64, "k", nullptr),
        nullptr);
    EXPECT_EQ(tmedia_param_create(tmedia_pat_set, tmedia_audio, tmedia_ppt_session, tmedia_pvt_pchar, nullptr,
                                  nullptr),
              nullptr);
    EXPECT_TRUE(log.errorLogged("Invalid parameter"));
    tmedia_param_t* text =
        tmedia_param_create(tmedia_pat_set, tmedia_audio, tmedia_ppt_session, tmedia_pvt_pchar, "k", nullptr);
    ASSERT_NE(text, nullptr); // a null text is accepted
    EXPECT_EQ(text->value, nullptr);
    TSK_OBJECT_SAFE_FREE(text);
    // A null list pointer is refused with -1, even though the null text itself would be
    // acceptable.
    EXPECT_EQ(tmedia_params_add_param(nullptr, tmedia_pat_set, 2, tmedia_ppt_session, tmedia_pvt_pchar, "k",
                                      nullptr),
              -1);
    EXPECT_EQ(tmedia_params_create_2(nullptr), nullptr);
}

TEST(MediaParams, ListFromArguments) {
    // The terminator alone gives an empty list and not null, so callers can tell "no parameters"
    // from a failure.
    tmedia_param_list* empty = tmedia_params_create(TMEDIA_PARAM_NULL);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(tsk_list_count_all(empty), 0u);
    TSK_OBJECT_SAFE_FREE(empty);

    int32_t bl = 2;
    // Needs more than 32 bits: cut down to an int32 it would become 0, so the check below catches
    // a copy of the wrong width.
    int64_t big = 1LL << 40;
    int32_t out = 0;
    tmedia_param_list* list = tmedia_params_create(
        TMEDIA_SESSION_SET_INT32(tmedia_audio, "bandwidth-level", &bl),
        TMEDIA_PARAM_SET(tmedia_video, tmedia_ppt_producer, tmedia_pvt_int64, "bps", &big),
        TMEDIA_SESSION_SET_STR(tmedia_audiovideo, "remote-ip", "192.0.2.1"),
        TMEDIA_SESSION_GET_INT32(tmedia_audio, "port", &out), TMEDIA_PARAM_NULL);
    ASSERT_EQ(tsk_list_count_all(list), 4u);
    const tmedia_param_t* p[4];
    // With no predicate the lookup goes by position, and the entries come back in argument order.
    for (tsk_size_t i = 0; i < 4; ++i)
        p[i] = (const tmedia_param_t*)tsk_list_find_object_by_pred_at_index(list, nullptr, nullptr, i);
    EXPECT_EQ(p[0]->access, tmedia_pat_set);
    EXPECT_EQ(TMEDIA_PARAM_VALUE_INT32(p[0]), 2);
    EXPECT_EQ(p[1]->plugin_type, tmedia_ppt_producer);
    EXPECT_EQ(TMEDIA_PARAM_VALUE_INT64(p[1]), 1LL << 40);
    EXPECT_STREQ((const char*)p[2]->value, "192.0.2.1");
    EXPECT_EQ(p[2]->media_type, (tmedia_type_t)tmedia_audiovideo);
    EXPECT_EQ(p[3]->access, tmedia_pat_get);
    EXPECT_EQ(p[3]->value, &out);
    TSK_OBJECT_SAFE_FREE(list);
}

TEST(MediaParams, InvalidMarkerIsReported) {
    LogCapture log;
    // An unknown marker is reported but does not make the creation fail: the caller gets a list
    // without the bad entry.
    tmedia_param_list* list = tmedia_params_create(7, TMEDIA_PARAM_NULL);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(tsk_list_count_all(list), 0u);
    EXPECT_TRUE(log.errorLogged("7 NOT a valid pname"));
    TSK_OBJECT_SAFE_FREE(list);
}

// ---- image attributes --------------------------------------------------------------------------------

TEST(MediaImageattr, AcceptedForms) {
    // Left uninitialised and reused for the three texts, so the parser has to reset it: after the
    // second text send.count is 0 although the first had stored a set.
    tmedia_imageattr_t attr;
    const char* one = "send [x=320,y=240]";
    ASSERT_EQ(tmedia_imageattr_parse(&attr, one, std::strlen(one)), 0);
    ASSERT_EQ(attr.send.count, 1u);
    EXPECT_EQ(attr.recv.count, 0u);
    EXPECT_FALSE(attr.send.sets[0].xrange.is_range);
    EXPECT_EQ(attr.send.sets[0].xrange.array.values[0], 320);
    EXPECT_EQ(attr.send.sets[0].yrange.array.values[0], 240);
    // No q was given, so the default of RFC 6236 applies.
    EXPECT_DOUBLE_EQ(attr.send.sets[0].qvalue, 0.5);

    // The form is [start:step:end], so 128:16:352 has step 16 and end 352. The "*" counts as no
    // sets, the same as a direction that is absent.
    const char* ranges = "recv [x=[128:16:352],y=[96:16:288]] send *";
    ASSERT_EQ(tmedia_imageattr_parse(&attr, ranges, std::strlen(ranges)), 0);
    ASSERT_EQ(attr.recv.count, 1u);
    EXPECT_EQ(attr.send.count, 0u);
    EXPECT_TRUE(attr.recv.sets[0].xrange.is_range);
    EXPECT_EQ(attr.recv.sets[0].xrange.range.step, 16);
    EXPECT_EQ(attr.recv.sets[0].yrange.range.end, 288);

    // Keywords may be in any letter case and a tab may separate two sets. [320,640] is a list of
    // two values, while [240:480] is a range whose missing step is reported as 0.
    const char* full =
        "SEND [X=[320,640],Y=[240:480],sar=[1.0-1.3333],par=[1.2-1.3],q=0.65]\t[x=176,y=144,q=1.0] RECV *";
    ASSERT_EQ(tmedia_imageattr_parse(&attr, full, std::strlen(full)), 0);
    ASSERT_EQ(attr.send.count, 2u);
    EXPECT_EQ(attr.send.sets[0].xrange.array.count, 2u);
    EXPECT_TRUE(attr.send.sets[0].yrange.is_range);
    EXPECT_EQ(attr.send.sets[0].yrange.range.step, 0);
    EXPECT_TRUE(attr.send.sets[0].srange.is_range);
    EXPECT_TRUE(attr.send.sets[0].prange.is_present);
    EXPECT_DOUBLE_EQ(attr.send.sets[0].qvalue, 0.65);
    EXPECT_DOUBLE_EQ(attr.send.sets[1].qvalue, 1.0);
}

TEST(MediaImageattr, RefusedForms) {
    LogCapture log;
    const char* bad[] = {
        "send[x=320,y=240]",          // no blank after the keyword
        "send [x=320, y=240]",        // blank inside a set
        "send [y=240,x=320]",         // y before x
        "send [x=0320,y=240]",        // leading zero
        "send [x=320,y=240,q=1]",     // q without decimals
        "send [x=320,y=240,q=1.5]",   // q above 1
        "send [x=320,y=240,par=1.2]", // par must be a range
        "",                           // empty
        "send [x=320,y=240] send *",  // same direction twice
        "send * recv * send *",       // three parts
        "send [x=1234567,y=240]",     // seven digits
        "recv [x=320,y=240",          // unterminated
    };
    // The loop prints the text of a failing entry, because the result is the same -1 for the whole
    // table.
    for (const char* text : bad) {
        tmedia_imageattr_t attr;
        EXPECT_EQ(tmedia_imageattr_parse(&attr, text, std::strlen(text)), -1) << text;
    }
    EXPECT_TRUE(log.errorLogged("Parsing failed to parse image-attr=send[x=320,y=240]"));
}

TEST(MediaImageattr, SeventeenSetsKeepSixteen) {
    // The sets have x from 100 to 116. Slot 15 holds 115 and slot 16 stays empty, so the
    // seventeenth set is dropped while the parse still succeeds.
    std::string text = "send";
    for (int i = 0; i < 17; ++i)
        text += " [x=" + std::to_string(100 + i) + ",y=100]";
    tmedia_imageattr_t attr;
    ASSERT_EQ(tmedia_imageattr_parse(&attr, text.c_str(), text.size()), 0);
    EXPECT_EQ(attr.send.count, 16u);
    EXPECT_EQ(attr.send.sets[15].xrange.array.values[0], 115);
    EXPECT_EQ(attr.send.sets[16].xrange.array.count, 0u);
}

// ---- codec registry ------------------------------------------------------------------------------------

class CodecRegistry : public ::testing::Test {
protected:
    // The registry is shared by the process, so it is emptied both before a test, against
    // leftovers, and after it, so that no rows stay behind.
    void SetUp() override { media_test::clear_codec_registry(); }
    void TearDown() override { media_test::clear_codec_registry(); }
};

TEST_F(CodecRegistry, RegisterTwiceKeepsOneSlotAndFullTableRefuses) {
    using namespace media_test;
    EXPECT_EQ(tmedia_codec_plugin_register(pcmu), 0);
    EXPECT_EQ(tmedia_codec_plugin_register(pcmu), 0);
    EXPECT_EQ(tmedia_codec_plugin_count(), 1u);

    // Static, because the registry keeps pointers to the rows and TearDown still walks them after
    // the test body has returned. The format texts must live as long, as the rows point into them.
    static tmedia_codec_plugin_def_t rows[TMEDIA_CODEC_MAX_PLUGINS];
    static char formats[TMEDIA_CODEC_MAX_PLUGINS][8];
    for (int i = 0; i < TMEDIA_CODEC_MAX_PLUGINS; ++i) {
        // A copy with its own address and format counts as a separate row, unlike the second
        // registration of pcmu.
        rows[i] = *pcma;
        std::snprintf(formats[i], sizeof formats[i], "f%d", i);
        rows[i].format = formats[i];
    }
    // Together with pcmu, these MAX - 1 rows fill the table exactly, which leaves the last row as
    // the one that must be refused.
    for (int i = 0; i < TMEDIA_CODEC_MAX_PLUGINS - 1; ++i)
        ASSERT_EQ(tmedia_codec_plugin_register(&rows[i]), 0);
    LogCapture log;
    EXPECT_EQ(tmedia_codec_plugin_register(&rows[TMEDIA_CODEC_MAX_PLUGINS - 1]), -2);
    EXPECT_TRUE(log.errorLogged("There are already 255 plugins."));
    // The call with a priority reports a full table as -1 where the plain one gives -2; priority 0
    // is itself valid, so the lack of room is what fails.
    EXPECT_EQ(tmedia_codec_plugin_register_2(&rows[TMEDIA_CODEC_MAX_PLUGINS - 1], 0), -1);
    EXPECT_TRUE(log.errorLogged("No room"));
}

TEST_F(CodecRegistry, PriorityAndUnregister) {
    using namespace media_test;
    struct Case {
        std::vector<const tmedia_codec_plugin_def_t*> start;
        const tmedia_codec_plugin_def_t* plugin;
        int priority;
        int result;
        std::vector<std::string> expected;
    };
    // A row that is already registered is taken out first, then placed; whatever held the place
    // goes to the end. First case: 0 8 9 without 9 is 0 8, then 9 takes slot 0 and 0 moves to the
    // end, giving 9 8 0.
    const Case cases[] = {
        {{pcmu, pcma, g722}, g722, 0, 0, {"9", "8", "0"}},     // displaced row goes to the end
        {{pcmu, pcma, g722}, gsm, 1, 0, {"0", "3", "9", "8"}}, // new row
        {{pcmu, pcma, g722}, pcmu, 2, 0, {"8", "9", "0"}},     // to the last place
        {{pcmu, pcma}, gsm, 40, 0, {"0", "8", "3"}},           // beyond the end: appended, never lost
        {{pcmu, pcma, g722}, pcmu, 10, 0, {"8", "9", "0"}},    // beyond the end after removal
        {{pcmu, pcma}, gsm, 254, -1, {"0", "8"}},              // out of range
        {{pcmu, pcma}, gsm, -1, -1, {"0", "8"}},
    };
    for (const Case& c : cases) {
        // Rebuilds the table for the next case, so the cases do not depend on one another. The
        // refused priorities must leave it unchanged.
        register_codecs(c.start);
        EXPECT_EQ(tmedia_codec_plugin_register_2(c.plugin, c.priority), c.result) << c.priority;
        EXPECT_EQ(registered_formats(), c.expected) << c.priority;
    }
    register_codecs({pcmu, pcma, g722});
    EXPECT_EQ(tmedia_codec_plugin_unregister(pcma), 0);
    // The rows after the removed one move up, which clear_codec_registry and registered_formats
    // rely on.
    EXPECT_EQ(registered_formats(), (std::vector<std::string>{"0", "9"}));
    // -2 means that the row is not registered and -1 that the argument was null.
    EXPECT_EQ(tmedia_codec_plugin_unregister(pcma), -2);
    EXPECT_EQ(tmedia_codec_plugin_unregister(nullptr), -1);
    EXPECT_FALSE(tmedia_codec_plugin_is_registered(pcma));
    EXPECT_TRUE(tmedia_codec_plugin_is_registered(g722));
}

TEST_F(CodecRegistry, CreateFromFormat) {
    using namespace media_test;
    // The broken row comes first, to show that it does not hinder the creation of codecs from the
    // rows behind it.
    register_codecs({broken_ctor, pcmu, speex_nb, msrp, h264_bp});
    tmedia_codec_t* speex = tmedia_codec_create("97");
    ASSERT_NE(speex, nullptr);
    EXPECT_STREQ(speex->name, "SPEEX");
    EXPECT_EQ(speex->bl, tmedia_bl_medium);
    // Null until a negotiation assigns a payload type; the row's own format is used up to then.
    EXPECT_EQ(speex->neg_format, nullptr);
    EXPECT_TRUE(speex->dyn);
    EXPECT_EQ(speex->plugin, speex_nb);
    tmedia_codec_t* message = tmedia_codec_create("*");
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message->name, "message");
    EXPECT_STREQ(message->format, "*");
    // No row has this format, whereas "96" below is found and then fails in its constructor; both
    // end in null.
    EXPECT_EQ(tmedia_codec_create("200"), nullptr);
    EXPECT_EQ(tmedia_codec_create("96"), nullptr); // the only row cannot build its object
    tmedia_codec_t* h264 = tmedia_codec_create("104");
    ASSERT_NE(h264, nullptr);
    // The row says 176x144, so this size comes from the preferred video size, while the 15 frames
    // per second checked below come from the row.
    EXPECT_EQ(TMEDIA_CODEC_VIDEO(h264)->in.width, 352u); // CIF by default
    EXPECT_EQ(TMEDIA_CODEC_VIDEO(h264)->out.height, 288u);
    EXPECT_EQ(TMEDIA_CODEC_VIDEO(h264)->in.fps, 15u);
    EXPECT_EQ(TMEDIA_CODEC_VIDEO(h264)->in.chroma, tmedia_chroma_yuv420p);
    // Both sides describe their frames with one structure, so with one unit for the rotation.
    const tmedia_codec_video_frames_t& decoded = TMEDIA_CODEC_VIDEO(h264)->in;
    const tmedia_codec_video_frames_t& encoded = TMEDIA_CODEC_VIDEO(h264)->out;
    EXPECT_EQ(decoded.width, encoded.width);
    EXPECT_EQ(decoded.rotation, encoded.rotation);
    EXPECT_EQ(tmedia_codec_cmp(speex, speex), 0);
    EXPECT_NE(tmedia_codec_cmp(speex, h264), 0);
    TSK_OBJECT_SAFE_FREE(speex);
    TSK_OBJECT_SAFE_FREE(message);
    TSK_OBJECT_SAFE_FREE(h264);
}

TEST_F(CodecRegistry, OpenCloseAndAttributes) {
    using namespace media_test;
    register_codecs({pcmu, failing_open, g722, h264_bp, opus});
    LogCapture log;
    tmedia_codec_t* pcm = tmedia_codec_create("0");
    EXPECT_EQ(tmedia_codec_open(pcm), 0);
    // Opening twice succeeds but logs a warning. The single warning counted below belongs to this
    // second call.
    EXPECT_EQ(tmedia_codec_open(pcm), 0);
    EXPECT_EQ(log.lines(TSK_DEBUG_LEVEL_WARN).size(), 1u);
    EXPECT_EQ(tmedia_codec_close(pcm), 0);
    EXPECT_FALSE(pcm->opened);
    // Audio writes its channel count, here 1; the video codec below ends after the clock rate.
    EXPECT_EQ(take(tmedia_codec_get_rtpmap(pcm)), "0 PCMU/8000/1");

    tmedia_codec_t* failing = tmedia_codec_create("95");
    // The plugin's own result is passed through, and the codec is not marked as open.
    EXPECT_EQ(tmedia_codec_open(failing), -7);
    EXPECT_FALSE(failing->opened);
    EXPECT_TRUE(log.errorLogged("Failed to open [FAILOPEN] codec"));
    // A codec without a match callback matches nothing, in contrast to rows that use accept_all.
    EXPECT_FALSE(tmedia_codec_sdp_att_match(failing, "fmtp", "x=1")); // no match operation
    EXPECT_TRUE(log.errorLogged("invalid parameter"));

    tmedia_codec_t* g = tmedia_codec_create("9");
    EXPECT_EQ(take(tmedia_codec_get_rtpmap(g)), "9 G722/8000/1");
    // RFC 7587: Opus is "opus/48000/2" in SDP whatever its rate and channels; peers compare the text.
    tmedia_codec_t* o = tmedia_codec_create("120");
    EXPECT_EQ(take(tmedia_codec_get_rtpmap(o)), "120 opus/48000/2");
    TSK_OBJECT_SAFE_FREE(o);
    tmedia_codec_t* h264 = tmedia_codec_create("104");
    // Stands in for a negotiated payload type: from here on 109 replaces the row's 104 in the
    // texts and in the lookup.
    tsk_strupdate(&h264->neg_format, "109");
    EXPECT_EQ(take(tmedia_codec_get_rtpmap(h264)), "109 H264/90000");
    EXPECT_TRUE(tmedia_codec_sdp_att_match(h264, "fmtp", ""));
    // The row is still the base profile, because h264_match looks at format and not at neg_format;
    // "4d" is not "42".
    EXPECT_FALSE(tmedia_codec_sdp_att_match(h264, "fmtp", "profile-level-id=4d001e"));

    tmedia_codecs_L_t* list = tsk_list_create();
    for (tmedia_codec_t* c : {pcm, g, h264}) {
        // The list releases its entries when it is freed, so each push hands over an extra
        // reference and the local pointers stay valid.
        tmedia_codec_t* ref = (tmedia_codec_t*)tsk_object_ref(c);
        tsk_list_push_back_data(list, &ref);
    }
    tmedia_codec_t* found = tmedia_codec_find_by_format(list, "109");
    EXPECT_EQ(found, h264); // by negotiated format
    // The lookup returns a reference of its own, which has to be released apart from the one in
    // the list.
    TSK_OBJECT_SAFE_FREE(found);
    EXPECT_EQ(tmedia_codec_find_by_format(list, "18"), nullptr);

    tsdp_header_M_t* audio = tsdp_header_M_create("audio", 4000, "RTP/AVP");
    tsdp_header_M_t* video = tsdp_header_M_create("video", 4002, "RTP/AVP");
    tmedia_codecs_L_t* vlist = tsk_list_create();
    tmedia_codec_t* ref = (tmedia_codec_t*)tsk_object_ref(h264);
    tsk_list_push_back_data(vlist, &ref);
    // The codecs are written without regard to their media type, so the H.264 entry appears as 109
    // on the audio line too.
    ASSERT_EQ(tmedia_codec_to_sdp(list, audio), 0);
    ASSERT_EQ(tmedia_codec_to_sdp(vlist, video), 0);
    const std::string a = take(tsdp_header_tostring(TSDP_HEADER(audio)));
    EXPECT_EQ(a, "audio 4000 RTP/AVP 0 9 109");
    // The text form holds just the m= value, so the attributes are checked on the serialized form.
    tsk_buffer_t* out = tsk_buffer_create_null();
    tsdp_header_serialize(TSDP_HEADER(video), out);
    const std::string v = TSK_BUFFER_TO_STRING(out);
    EXPECT_NE(v.find("a=rtpmap:109 H264/90000\r\n"), std::string::npos);
    EXPECT_NE(v.find("a=fmtp:109 profile-level-id=42e01e; packetization-mode=1\r\n"), std::string::npos);
    EXPECT_NE(
        v.find("a=imageattr:109 recv [x=[128:16:352],y=[96:16:288]] send [x=[128:16:352],y=[96:16:288]]"),
        std::string::npos);
    EXPECT_EQ(v.find("sx="), std::string::npos); // screen defaults are -1
    EXPECT_EQ(tmedia_codec_to_sdp(list, nullptr), -1);
    TSK_OBJECT_SAFE_FREE(out);
    TSK_OBJECT_SAFE_FREE(audio);
    TSK_OBJECT_SAFE_FREE(video);
    TSK_OBJECT_SAFE_FREE(list);
    TSK_OBJECT_SAFE_FREE(vlist);
    // Gives back the creation references. The lists have already released theirs, and the Opus
    // codec was freed earlier.
    for (tmedia_codec_t* c : {pcm, failing, g, h264})
        tsk_object_unref(c);
}

// ---- rtpmap, fmtp and preferred sizes -------------------------------------------------------------------

TEST(MediaCodecText, Rtpmap) {
    // A missing rate or channel count is reported as 0, as is an empty one after a trailing slash.
    // A rate too large for 32 bits is held at INT32_MAX, and an empty text is the one failure
    // here.
    struct Case {
        const char* text;
        int result;
        const char* name;
        int rate;
        int channels;
    } cases[] = {
        {"opus/48000/2", 0, "opus", 48000, 2},
        {"PCMU/8000", 0, "PCMU", 8000, 0},
        {"H264", 0, "H264", 0, 0},
        {"speex/16000/", 0, "speex", 16000, 0},
        {"x/99999999999", 0, "x", INT32_MAX, 0},
        {"", -1, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        char* name = nullptr;
        // Starting from -5 proves that the parser writes the zeros itself and does not just leave
        // the caller's values.
        int32_t rate = -5, channels = -5;
        EXPECT_EQ(tmedia_parse_rtpmap(c.text, &name, &rate, &channels), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_STREQ(name, c.name);
            EXPECT_EQ(rate, c.rate);
            EXPECT_EQ(channels, c.channels);
        }
        tsk_free((void**)&name);
    }
}

TEST(MediaCodecText, CifFmtp) {
    unsigned maxbr = 0, fps = 0, w = 0, h = 0;
    // The size listed first wins, so QCIF=1 is passed over. The number divides 30 frames per
    // second: CIF=2 gives 30 / 2 = 15.
    EXPECT_EQ(tmedia_codec_parse_fmtp("CIF=2;QCIF=1;MaxBR=3840", &maxbr, &fps, &w, &h), 0);
    EXPECT_EQ(w, 352u);
    EXPECT_EQ(h, 288u);
    EXPECT_EQ(fps, 15u);
    EXPECT_EQ(maxbr, 3840u);
    // A divisor of 0 is refused with -2, which keeps it out of the division; an empty text gives
    // -1.
    EXPECT_EQ(tmedia_codec_parse_fmtp("QCIF=0", &maxbr, &fps, &w, &h), -2);
    EXPECT_EQ(tmedia_codec_parse_fmtp("", &maxbr, &fps, &w, &h), -1);
}

TEST(MediaCodecText, PreferredSizes) {
    unsigned w = 0, h = 0;
    EXPECT_EQ(tmedia_video_get_size(tmedia_pref_video_size_480p, &w, &h), 0);
    EXPECT_EQ(w, 852u);
    // 40 is not one of the preferred sizes, which is how these tests reach the failure path.
    EXPECT_EQ(tmedia_video_get_size((tmedia_pref_video_size_t)40, &w, &h), -1);
    tmedia_pref_video_size_t cif;
    // In both cases the result fits inside the preferred size: 4CIF (704x576) within 1280x720, and
    // QCIF for 320x240, since CIF (352x288) is already too large.
    EXPECT_EQ(tmedia_video_get_closest_cif_size(tmedia_pref_video_size_720p, &cif), 0);
    EXPECT_EQ(cif, tmedia_pref_video_size_4cif);
    EXPECT_EQ(tmedia_video_get_closest_cif_size(tmedia_pref_video_size_qvga, &cif), 0);
    EXPECT_EQ(cif, tmedia_pref_video_size_qcif);
    EXPECT_EQ(take(tmedia_get_video_fmtp(tmedia_pref_video_size_cif)), "CIF=1;QCIF=1;SQCIF=1");
    // VGA is 640x480, smaller than 4CIF, so the list starts at CIF, the same as for the CIF
    // preference.
    EXPECT_EQ(take(tmedia_get_video_fmtp(tmedia_pref_video_size_vga)), "CIF=1;QCIF=1;SQCIF=1");
    EXPECT_EQ(take(tmedia_get_video_fmtp(tmedia_pref_video_size_16cif)),
              "16CIF=1;4CIF=1;CIF=1;QCIF=1;SQCIF=1");
    EXPECT_EQ(take(tmedia_get_video_imageattr((tmedia_pref_video_size_t)40, 1, 1, 1, 1)), "(null)");

    unsigned fps = 0;
    // Again the first listed size is used, not the largest: QCIF=2 gives 176 wide at 30 / 2 = 15.
    EXPECT_EQ(tmedia_parse_video_fmtp("QCIF=2;CIF=1", tmedia_pref_video_size_cif, &w, &h, &fps), 0);
    EXPECT_EQ(w, 176u);
    EXPECT_EQ(fps, 15u);
    // 4CIF is above the preferred CIF, so the entry is not used, and the result falls back to
    // 352x288 at 15 frames per second.
    EXPECT_EQ(tmedia_parse_video_fmtp("4CIF=1", tmedia_pref_video_size_cif, &w, &h, &fps), 0);
    EXPECT_EQ(w, 352u);
    EXPECT_EQ(h, 288u);
    EXPECT_EQ(fps, 15u);

    unsigned rw, rh, sw, sh;
    EXPECT_EQ(tmedia_parse_video_imageattr("send [x=[128:16:320],y=[96:16:240]]", tmedia_pref_video_size_cif,
                                           &rw, &rh, &sw, &sh),
              0);
    // The upper end of a range is what counts: 320 from [128:16:320] and 240 from [96:16:240].
    EXPECT_EQ(sw, 320u);
    EXPECT_EQ(sh, 240u);
    EXPECT_EQ(rw, 352u); // the receive side is untouched
    LogCapture log;
    // Bad text is logged but still returns 0, with the preferred size put back over the 320 left
    // by the call before. h264_match depends on this result.
    EXPECT_EQ(tmedia_parse_video_imageattr("garbage", tmedia_pref_video_size_cif, &rw, &rh, &sw, &sh), 0);
    EXPECT_EQ(sw, 352u);
    EXPECT_TRUE(log.errorLogged("Failed to parse"));
    // Without a known preferred size there is nothing to start from, so even valid text fails.
    EXPECT_EQ(tmedia_parse_video_imageattr("send *", (tmedia_pref_video_size_t)40, &rw, &rh, &sw, &sh), -1);
    EXPECT_TRUE(log.errorLogged("tmedia_video_get_size() failed with error code=-1"));
}

TEST(MediaCodecText, TimestampMultiplier) {
    // Opus timestamps run on a 48000 Hz clock whatever the sampling rate, so the factor is 48000 /
    // 8000 = 6 and 48000 / 24000 = 2. The last case, with no codec id, keeps a factor of 1.
    EXPECT_EQ(tmedia_codec_audio_get_timestamp_multiplier(tmedia_codec_id_opus, 8000), 6);
    EXPECT_EQ(tmedia_codec_audio_get_timestamp_multiplier(tmedia_codec_id_opus, 24000), 2);
    EXPECT_EQ(tmedia_codec_audio_get_timestamp_multiplier(tmedia_codec_id_opus, 48000), 1);
    EXPECT_EQ(tmedia_codec_audio_get_timestamp_multiplier(tmedia_codec_id_none, 8000), 1);
}

} // namespace
