// Framework start-up and the codec table, on the process-wide registries. The tests run in file
// order: the first one sees the registries before any start-up.
#include "kit/dav/tdav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "../base/log_capture.h"
#include "kit/dav/audio/tdav_audio_driver.h"
#include "kit/dav/audio/tdav_consumer_audiounit.h"
#include "kit/dav/audio/tdav_neteq_jitterbuffer.h"
#include "kit/dav/audio/tdav_producer_audiounit.h"
#include "kit/dav/audio/tdav_session_audio.h"
#include "kit/dav/audio/tdav_speakup_jitterbuffer.h"
#include "kit/dav/audio/tdav_speex_denoise.h"
#include "kit/dav/audio/tdav_speex_resampler.h"
#include "kit/dav/codecs/dtmf/tdav_codec_dtmf.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/dav/codecs/g722/tdav_codec_g722.h"
#include "kit/dav/codecs/g729/tdav_codec_g729.h"
#include "kit/dav/codecs/gsm/tdav_codec_gsm.h"
#include "kit/dav/codecs/h261/tdav_codec_h261.h"
#include "kit/dav/codecs/h263/tdav_codec_h263.h"
#include "kit/dav/codecs/h264/tdav_codec_h264.h"
#include "kit/dav/codecs/mp4ves/tdav_codec_mp4ves.h"
#include "kit/dav/codecs/msrp/tdav_codec_msrp.h"
#include "kit/dav/codecs/opus/tdav_codec_opus.h"
#include "kit/dav/codecs/speex/tdav_codec_speex.h"
#include "kit/dav/codecs/theora/tdav_codec_theora.h"
#include "kit/dav/codecs/vp8/tdav_codec_vp8.h"
#include "kit/dav/msrp/tdav_session_msrp.h"
#include "kit/dav/video/tdav_converter_video.h"
#include "kit/dav/video/tdav_session_video.h"
#include "kit/media/content/tmedia_content.h"
#include "kit/media/content/tmedia_content_cpim.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_denoise.h"
#include "kit/media/tmedia_jitterbuffer.h"
#include "kit/media/tmedia_producer.h"
#include "kit/media/tmedia_resampler.h"
#include "kit/media/tmedia_session.h"
#include "kit/media/tmedia_session_ghost.h"

namespace {

using Codecs = std::vector<const tmedia_codec_plugin_def_t*>;

// Walks the registry by index until the first null entry, so the result is a snapshot in
// registration order. It holds plain pointers to the plugin definitions, which makes two snapshots
// comparable with ==.
Codecs registeredCodecs() {
    Codecs out;
    for (tsk_size_t i = 0; tmedia_codec_plugin_at(i); ++i)
        out.push_back(tmedia_codec_plugin_at(i));
    return out;
}

// Reads every row and keeps the null plugins, so an index in the result is also a row number. The
// priority test relies on that when it swaps two entries; callers that want only registrable
// codecs skip the nulls themselves.
Codecs tableCodecs() {
    Codecs out;
    for (int row = 0; row < TDAV_CODEC_TABLE_SIZE; ++row) {
        const tmedia_codec_plugin_def_t* plugin = nullptr;
        tdav_codec_table_row(row, nullptr, &plugin);
        out.push_back(plugin);
    }
    return out;
}

// Linear search for an exact id, with -1 when no row has it. A mask of several ids would match no
// single row unless the table held that very value.
int tableRowOf(tmedia_codec_id_t id) {
    for (int row = 0; row < TDAV_CODEC_TABLE_SIZE; ++row) {
        tmedia_codec_id_t rowId = 0;
        tdav_codec_table_row(row, &rowId, nullptr);
        if (rowId == id) return row;
    }
    return -1;
}

// The registry expected after the table was applied: `enabled` in order, then the two pseudo codecs
// in whichever order the registry left them.
Codecs withPseudoCodecs(Codecs enabled) {
    const Codecs now = registeredCodecs();
    // The size is compared first, so the index is in range: with 2 enabled codecs and 4
    // registered, now[2] is the first pseudo codec. For another size the DTMF-first order is used
    // and the caller's comparison fails on the length.
    const bool msrpFirst =
        now.size() == enabled.size() + 2 && now[enabled.size()] == tdav_codec_msrp_plugin_def_t;
    enabled.push_back(msrpFirst ? tdav_codec_msrp_plugin_def_t : tdav_codec_dtmf_plugin_def_t);
    enabled.push_back(msrpFirst ? tdav_codec_dtmf_plugin_def_t : tdav_codec_msrp_plugin_def_t);
    return enabled;
}

// Takes over the caller's reference, which lets a freshly created object be passed straight in.
// The plugin is compared before the unref, since the object may be gone afterwards. A null object
// gives false, so a failed creation fails the expectation too.
template <typename Object, typename Plugin> bool createsFrom(Object* object, const Plugin* plugin) {
    const bool same = object && object->plugin == plugin;
    tsk_object_unref(object);
    return same;
}

// The audio session as the platform would set it up, refusing the category while told to.
int g_categoryStatus = 0;
// Counts every attempt to set the category, refused ones included, so the tests can tell a retry
// from a start-up that was skipped.
int g_categoryCalls = 0;
int g_activeCalls = 0;
int sessionSetCategory(tdav_audio_category_t category) {
    ++g_categoryCalls;
    // Any category other than play-and-record gets -99 whatever g_categoryStatus says, so asking
    // for the wrong one is answered with a failure even when the fake is told to accept.
    return category == tdav_audio_category_play_and_record ? g_categoryStatus : -99;
}
int sessionSetVoiceChat() {
    return 0;
}
int sessionSetActive(tsk_bool_t active) {
    // Only activations are counted; a deactivation leaves the number alone.
    g_activeCalls += active ? 1 : 0;
    return 0;
}

// The braces zero the whole struct first, so a driver member that is not assigned here is null or
// 0 rather than indeterminate.
tdav_audio_driver_def_t fakeDriver() {
    tdav_audio_driver_def_t driver{};
    driver.desc = "audio session under test";
    driver.session_set_category = sessionSetCategory;
    driver.session_set_voice_chat = sessionSetVoiceChat;
    driver.session_set_active = sessionSetActive;
    return driver;
}

TEST(FrameworkStartUp, RefusedAudioSessionRegistersNothingAndTheNextCallRetries) {
    // Registered by address, so the definition has to stay alive for as long as the driver is
    // registered; static storage guarantees that.
    static const tdav_audio_driver_def_t driver = fakeDriver();
    ASSERT_EQ(tdav_audio_driver_register(&driver), 0);
    kitbase_test::LogCapture log;

    // In decimal this is 561144685, the number the log line below has to print.
    g_categoryStatus = 0x2172636d;
    EXPECT_EQ(tdav_init(), -2);
    EXPECT_TRUE(log.errorLogged(
        "AudioSessionSetProperty(kAudioSessionProperty_AudioCategory) failed with status code=561144685"));
    // Codecs, sessions, contents and jitter buffers are all still empty, so the audio session has
    // to be set up before the first registration. Registering first would leave a half-started
    // framework behind after a refusal.
    EXPECT_TRUE(registeredCodecs().empty());
    EXPECT_EQ(tmedia_session_plugin_at(0), nullptr);
    EXPECT_EQ(tmedia_content_plugin_find("text/plain"), nullptr);
    EXPECT_EQ(tmedia_jitterbuffer_create(tmedia_audio), nullptr);
    // Activation comes after the category: the refused category ended the start-up before it.
    EXPECT_EQ(g_activeCalls, 0);

    g_categoryStatus = 0;
    EXPECT_EQ(tdav_init(), 0);
    // One refused attempt and one accepted attempt make 2, and only the accepted one went on to
    // activate the session.
    EXPECT_EQ(g_categoryCalls, 2);
    EXPECT_EQ(g_activeCalls, 1);

    // Registration is idempotent and the audio session is set up once.
    const Codecs first = registeredCodecs();
    EXPECT_EQ(tdav_init(), 0);
    // Still 2: a call after a successful start-up does not touch the audio session again.
    EXPECT_EQ(g_categoryCalls, 2);
    EXPECT_EQ(registeredCodecs(), first);
    tdav_audio_driver_unregister();
}

TEST(FrameworkStartUp, RegistersEverythingInItsOrder) {
    // Does nothing new after the test above, but lets this test also run alone.
    ASSERT_EQ(tdav_init(), 0);

    // Codecs keep the registration order (not the table's) until the table is applied.
    const Codecs expected = {
        tdav_codec_msrp_plugin_def_t,      tdav_codec_pcma_plugin_def_t,
        tdav_codec_pcmu_plugin_def_t,      tdav_codec_g722_plugin_def_t,
        tdav_codec_gsm_plugin_def_t,       tdav_codec_speex_nb_plugin_def_t,
        tdav_codec_speex_wb_plugin_def_t,  tdav_codec_speex_uwb_plugin_def_t,
        tdav_codec_g729ab_plugin_def_t,    tdav_codec_dtmf_plugin_def_t,
        tdav_codec_opus_plugin_def_t,      tdav_codec_opus16_plugin_def_t,
        tdav_codec_vp8_plugin_def_t,       tdav_codec_mp4ves_plugin_def_t,
        tdav_codec_h264_base_plugin_def_t, tdav_codec_h264_main_plugin_def_t,
        tdav_codec_h263p_plugin_def_t,     tdav_codec_h263pp_plugin_def_t,
        tdav_codec_theora_plugin_def_t,    tdav_codec_h263_plugin_def_t,
        tdav_codec_h261_plugin_def_t,
    };
    // Holds only while no test has applied the table: tdav_set_codecs() leaves the registry in
    // table order with the pseudo codecs last, whereas here MSRP comes first. This test therefore
    // has to stay ahead of those that call it.
    EXPECT_EQ(registeredCodecs(), expected);
    // Every codec of the table is among them.
    for (const tmedia_codec_plugin_def_t* plugin : tableCodecs()) {
        // A row can carry an id without a plugin, and there is nothing to look up for it.
        if (!plugin) continue;
        EXPECT_NE(std::find(expected.begin(), expected.end(), plugin), expected.end()) << plugin->desc;
    }

    EXPECT_EQ(tmedia_session_plugin_at(0), tmedia_session_ghost_plugin_def_t);
    EXPECT_EQ(tmedia_session_plugin_at(1), tdav_session_audio_plugin_def_t);
    EXPECT_EQ(tmedia_session_plugin_at(2), tdav_session_video_plugin_def_t);
    EXPECT_EQ(tmedia_session_plugin_at(3), tdav_session_msrp_plugin_def_t);
    // The null at index 4 shows that exactly four session plugins are registered, with the ghost
    // session in front.
    EXPECT_EQ(tmedia_session_plugin_at(4), nullptr);

    for (const char* type : {"text/html", "text/plain", "application/octet-stream"})
        EXPECT_EQ(tmedia_content_plugin_find(type), tmedia_content_dummy_plugin_def_t) << type;
    EXPECT_EQ(tmedia_content_plugin_find("message/CPIM"), tmedia_content_cpim_plugin_def_t);

    // The create calls take no plugin, so the plugin recorded in the new object reveals which one
    // the framework picked.
    EXPECT_TRUE(createsFrom(tmedia_jitterbuffer_create(tmedia_audio), tdav_neteq_jitterbuffer_plugin_def_t));
    EXPECT_TRUE(createsFrom(tmedia_denoise_create(), tdav_speex_denoise_plugin_def_t));
    EXPECT_TRUE(createsFrom(tmedia_resampler_create(), tdav_speex_resampler_plugin_def_t));
    EXPECT_TRUE(
        createsFrom(tmedia_converter_video_create(64, 48, tmedia_chroma_yuv420p, 64, 48, tmedia_chroma_rgb32),
                    tdav_converter_video_libyuv_plugin_def_t));
    // These are the numbers the setters take: 1 is the Speex denoiser and 8 the NetEq jitter
    // buffer, as the last steps of the choices test confirm.
    EXPECT_EQ(tdav_get_denoiser(), 1);
    EXPECT_EQ(tdav_get_jitterbuffer(), 8);
}

TEST(FrameworkStartUp, SetCodecsEnablesTheMaskInTableOrder) {
    ASSERT_EQ(tdav_init(), 0);
    tdav_set_codecs(tmedia_codec_id_pcma | tmedia_codec_id_pcmu);
    // The enabled codecs first; the pseudo codecs (no table row) stay registered after them.
    EXPECT_EQ(registeredCodecs(),
              withPseudoCodecs({tdav_codec_pcma_plugin_def_t, tdav_codec_pcmu_plugin_def_t}));

    // Everything back, in table order.
    tdav_set_codecs(~tmedia_codec_id_t{0});
    // Built from the table as it stands now rather than from a fixed list, so the test does not
    // depend on the order of the rows.
    Codecs expected;
    for (const tmedia_codec_plugin_def_t* plugin : tableCodecs())
        if (plugin) expected.push_back(plugin);
    EXPECT_EQ(registeredCodecs(), withPseudoCodecs(expected));
}

TEST(FrameworkStartUp, SetPrioritySwapsRowsAndReRegistersOnlyEnabledCodecs) {
    ASSERT_EQ(tdav_init(), 0);
    kitbase_test::LogCapture log;
    // The two refusals have different results: -1 for a negative position, -2 for an id that no
    // row has. Only the second is expected to log the id.
    EXPECT_EQ(tdav_codec_set_priority(tmedia_codec_id_pcma, -1), -1);
    EXPECT_EQ(tdav_codec_set_priority(tmedia_codec_id_amr_nb_oa, 0), -2);
    EXPECT_TRUE(log.errorLogged("cannot find codec with id=1"));

    // Beyond the table: the last row, swapping places with the former last row.
    const Codecs before = tableCodecs();
    const int h264Row = tableRowOf(tmedia_codec_id_h264_bp);
    EXPECT_EQ(tdav_codec_set_priority(tmedia_codec_id_h264_bp, 50), 0);
    Codecs swapped = before;
    // The two rows trade places and nothing shifts: moving B to the end of A B C D gives A D C B,
    // not A C D B.
    std::swap(swapped[h264Row], swapped[TDAV_CODEC_TABLE_SIZE - 1]);
    EXPECT_EQ(tableCodecs(), swapped);
    EXPECT_EQ(tableRowOf(tmedia_codec_id_h264_bp), TDAV_CODEC_TABLE_SIZE - 1);

    // A registered codec moves in the registry too.
    tdav_set_codecs(~tmedia_codec_id_t{0});
    // All codecs were enabled just before, so opus16 is registered and the change has to reach the
    // front of the registry, not only row 0 of the table.
    EXPECT_EQ(tdav_codec_set_priority(tmedia_codec_id_opus16, 0), 0);
    EXPECT_EQ(tmedia_codec_plugin_at(0), tdav_codec_opus16_plugin_def_t);

    // A disabled codec: the rows swap, nothing is registered.
    tdav_set_codecs(tmedia_codec_id_opus16 | tmedia_codec_id_pcmu);
    EXPECT_EQ(tdav_codec_set_priority(tmedia_codec_id_g722, 0), 0);
    EXPECT_EQ(tableRowOf(tmedia_codec_id_g722), 0);
    EXPECT_FALSE(tmedia_codec_plugin_is_registered(tdav_codec_g722_plugin_def_t));
    // Brings back the full set of codecs but not the old row order: the swaps made here stay in
    // the table for the tests that follow.
    tdav_set_codecs(~tmedia_codec_id_t{0});
}

TEST(FrameworkStartUp, DenoiserAndJitterBufferChoices) {
    ASSERT_EQ(tdav_init(), 0);
    kitbase_test::LogCapture log;

    tdav_set_denoiser(2);
    EXPECT_TRUE(log.errorLogged("Denoiser not available: 2"));
    // An unavailable denoiser leaves the earlier choice in place, while an unavailable jitter
    // buffer, further down, falls back to the default.
    EXPECT_EQ(tdav_get_denoiser(), 1);
    tdav_set_denoiser(0);
    // 0 is a valid choice meaning none, so creation gives null. The out-of-range 7 that follows
    // must leave this 0 untouched.
    EXPECT_EQ(tmedia_denoise_create(), nullptr);
    tdav_set_denoiser(7);
    EXPECT_TRUE(log.errorLogged("Invalid argument: 7"));
    EXPECT_EQ(tdav_get_denoiser(), 0);
    tdav_set_denoiser(1);
    EXPECT_TRUE(createsFrom(tmedia_denoise_create(), tdav_speex_denoise_plugin_def_t));

    tdav_set_jitterbuffer(1);
    EXPECT_TRUE(
        createsFrom(tmedia_jitterbuffer_create(tmedia_audio), tdav_speakup_jitterbuffer_plugin_def_t));
    tdav_set_jitterbuffer(4);
    EXPECT_TRUE(log.errorLogged("jitterbuffer not available: 4, using default"));
    EXPECT_EQ(tdav_get_jitterbuffer(), 8);
    EXPECT_TRUE(createsFrom(tmedia_jitterbuffer_create(tmedia_audio), tdav_neteq_jitterbuffer_plugin_def_t));
    tdav_set_jitterbuffer(0);
    EXPECT_EQ(tmedia_jitterbuffer_create(tmedia_audio), nullptr);
    // Puts the default back, because the choice is process-wide and would carry over into later
    // tests.
    tdav_set_jitterbuffer(8);
}

// A settings change recomputes the codecs on the main thread while an offer arriving on the transport
// thread loads them into a session: the session gets the whole set before or after the change.
TEST(FrameworkStartUp, ASessionLoadingCodecsDuringAChangeGetsOneWholeSet) {
    ASSERT_EQ(tdav_init(), 0);
    using Set = std::multiset<const tmedia_codec_plugin_def_t*>;
    // A multiset also exposes a codec that was loaded twice, which a plain set would hide. DTMF
    // has no table row and stays registered under either mask, so it says nothing about which set
    // was loaded and is left out.
    auto audioCodecs = [](tmedia_session_t* session) {
        Set set;
        tsk_list_foreach(item, session->codecs) {
            const tmedia_codec_t* codec = (const tmedia_codec_t*)item->data;
            if (codec->plugin != tdav_codec_dtmf_plugin_def_t) set.insert(codec->plugin);
        }
        return set;
    };
    const tmedia_codec_id_t few = tmedia_codec_id_pcma | tmedia_codec_id_pcmu;
    const tmedia_codec_id_t all = ~tmedia_codec_id_t{0};
    tdav_set_codecs(few);
    tmedia_session_t* session = tmedia_session_create(tmedia_audio);
    ASSERT_NE(session, nullptr);
    // The new session already has its codecs at this point, without an explicit load. Both
    // reference sets are taken before the second thread exists, so neither can be a mixture.
    const Set fewSet = audioCodecs(session);
    tdav_set_codecs(all);
    ASSERT_EQ(_tmedia_session_load_codecs(session), 0);
    const Set allSet = audioCodecs(session);
    ASSERT_EQ(fewSet.size(), 2u);
    ASSERT_GT(allSet.size(), fewSet.size());

    std::atomic<bool> done{false};
    // A plain int is enough: only the transport thread writes it, and the main thread reads it
    // after the join. The done flag is read while both threads run, so it has to be atomic.
    int mixed = 0;
    std::thread transport([&] {
        for (int i = 0; i < 3000; ++i) {
            _tmedia_session_load_codecs(session);
            const Set got = audioCodecs(session);
            if (got != fewSet && got != allSet) ++mixed;
        }
        done = true;
    });
    // Keeps changing the set until the 3000 loads are over, so the loads overlap with changes
    // throughout. Even rounds apply the small set and odd ones the full set, starting with the
    // small one because the full set is in force.
    for (int i = 0; !done; ++i)
        tdav_set_codecs(i % 2 ? all : few);
    transport.join();
    EXPECT_EQ(mixed, 0);
    tsk_object_unref(session);
    // The loop may have stopped on either set, so the full one is applied again for whatever runs
    // next.
    tdav_set_codecs(all);
}

} // namespace
