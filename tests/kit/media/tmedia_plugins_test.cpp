// Consumer, producer, jitter-buffer, denoiser, resampler and video-converter families, and the
// message content plugins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/media/content/tmedia_content.h"
#include "kit/media/content/tmedia_content_cpim.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_converter_video.h"
#include "kit/media/tmedia_denoise.h"
#include "kit/media/tmedia_jitterbuffer.h"
#include "kit/media/tmedia_producer.h"
#include "kit/media/tmedia_resampler.h"
#include "tests/kit/base/log_capture.h"

using kitbase_test::LogCapture;

namespace {

// ---- small real plugins -----------------------------------------------------------------------------------

struct TestConsumer {
    // The shared consumer members come first in the struct, which is what lets the same pointer be
    // cast between TestConsumer and tmedia_consumer_t in both directions.
    TMEDIA_DECLARE_CONSUMER;
    // Running total of the sizes handed to consume(). No constructor sets it, so the exact total
    // checked later relies on new objects starting out zeroed.
    int consumed;
};
// Returning self reports a successful construction. The base initialiser run here supplies the
// defaults, such as ptime and volume, that the test reads back.
void* consumer_ctor(void* self, va_list*) {
    tmedia_consumer_init(TMEDIA_CONSUMER(self));
    return self;
}
void* consumer_dtor(void* self) {
    tmedia_consumer_deinit(TMEDIA_CONSUMER(self));
    return self;
}
// A null result makes object creation fail, so a definition built on this constructor can be
// registered but never yields a consumer.
void* refuse_ctor(void*, va_list*) {
    return nullptr;
}
void* plain_dtor(void* self) {
    return self;
}
int ok_op(tmedia_consumer_t*) {
    return 0;
}
// The unusual value -5 lets a test see that the plugin's own return code reaches the caller
// unchanged.
int failing_op(tmedia_consumer_t*) {
    return -5;
}
int consume(tmedia_consumer_t* self, const void*, tsk_size_t size, const tsk_object_t*) {
    ((TestConsumer*)self)->consumed += (int)size;
    return 0;
}
int consumer_prepare(tmedia_consumer_t*, const tmedia_codec_t*) {
    return 0;
}
const tsk_object_def_t kConsumerDef = {sizeof(TestConsumer), consumer_ctor, consumer_dtor, nullptr};
// Paired with plain_dtor rather than consumer_dtor because refuse_ctor never initialises the
// consumer base, so there is nothing to deinitialise.
const tsk_object_def_t kRefusedConsumerDef = {sizeof(TestConsumer), refuse_ctor, plain_dtor, nullptr};

// Builds a plugin definition by position, so the order of the initialisers matters. Start receives
// ok_op and stop receives failing_op, so each consumer made from such a definition starts normally
// and then refuses to stop with -5.
tmedia_consumer_plugin_def_t consumer_def(tmedia_type_t type, const tsk_object_def_t* def = &kConsumerDef) {
    return {def,   type,    "test consumer", nullptr,    consumer_prepare,
            ok_op, consume, ok_op,           failing_op, nullptr};
}

class ConsumerRegistry : public ::testing::Test {
protected:
    // The plugin table is shared by the whole process, so whatever a test registers has to be
    // removed before the next one. Each call removes one plugin whose type shares a bit with the
    // mask. 0xFF covers the types 2 and 4 used here, and the loop ends when nothing matches and
    // the result is no longer 0.
    void TearDown() override {
        while (tmedia_consumer_plugin_unregister_by_type(0xFF) == 0) {
        }
    }
};

TEST_F(ConsumerRegistry, RegisterCreateAndOperate) {
    // Static storage keeps the definitions alive for as long as the registry points at them. The
    // registry holds the address and not a copy, as the later comparison of v->plugin with &video
    // shows.
    static tmedia_consumer_plugin_def_t audio1 = consumer_def(2), audio2 = consumer_def(2),
                                        video = consumer_def(4),
                                        broken = consumer_def(4, &kRefusedConsumerDef);
    // Registered ahead of video, which has the same type 4, so that creation meets the refusing
    // definition first and has to go on to the next one.
    EXPECT_EQ(tmedia_consumer_plugin_register(&broken), 0);
    EXPECT_EQ(tmedia_consumer_plugin_register(&audio1), 0);
    // A repeated registration reports success but takes no second slot. If it did, the single
    // unregister for type 2 further down would still leave an audio1 entry in front of audio2.
    EXPECT_EQ(tmedia_consumer_plugin_register(&audio1), 0);
    EXPECT_EQ(tmedia_consumer_plugin_register(&audio2), 0);
    EXPECT_EQ(tmedia_consumer_plugin_register(&video), 0);
    // 6 is 2 | 4, so it overlaps both registered types. Creation compares for equality, unlike
    // unregistering, which treats its argument as a bit mask.
    EXPECT_EQ(tmedia_consumer_create(6, 1), nullptr); // types match exactly

    tmedia_consumer_t* v = tmedia_consumer_create(4, 77);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->plugin, &video); // the broken one was skipped
    EXPECT_EQ(v->session_id, 77u);
    EXPECT_EQ(v->video.display.chroma, tmedia_chroma_yuv420p);
    EXPECT_EQ(v->audio.ptime, 20);
    EXPECT_EQ(v->audio.volume, 100);
    EXPECT_EQ(tmedia_consumer_prepare(v, nullptr), 0);
    EXPECT_TRUE(v->is_prepared);
    EXPECT_EQ(tmedia_consumer_start(v), 0);
    EXPECT_TRUE(v->is_started);
    EXPECT_EQ(tmedia_consumer_consume(v, "abcd", 4, nullptr), 0);
    EXPECT_EQ(((TestConsumer*)v)->consumed, 4);
    // The -5 comes from failing_op.
    EXPECT_EQ(tmedia_consumer_stop(v), -5);
    EXPECT_TRUE(v->is_started); // a failed stop leaves it started
    LogCapture log;
    EXPECT_EQ(tmedia_consumer_set(v, nullptr), -1);
    EXPECT_TRUE(log.errorLogged("Invalid parameter"));
    TSK_OBJECT_SAFE_FREE(v);

    tmedia_consumer_t* a = tmedia_consumer_create(2, 0);
    EXPECT_NE(a->session_id, 0u); // a unique id when the session has none
    TSK_OBJECT_SAFE_FREE(a);

    EXPECT_EQ(tmedia_consumer_plugin_unregister_by_type(2), 0); // only the first audio one
    a = tmedia_consumer_create(2, 1);
    EXPECT_EQ(a->plugin, &audio2);
    TSK_OBJECT_SAFE_FREE(a);
    // 0x18 has the bits 8 and 16, which neither the remaining audio plugin (2) nor the video ones
    // (4) share. Nothing is removed, and the non-zero result is the same condition that ends the
    // loop in TearDown.
    EXPECT_EQ(tmedia_consumer_plugin_unregister_by_type(0x18), -2);
}

TEST_F(ConsumerRegistry, FullTableRefuses) {
    // One definition more than the table holds. They must be separate objects, since registering
    // the same address again would not use up another slot.
    static tmedia_consumer_plugin_def_t defs[TMEDIA_CONSUMER_MAX_PLUGINS + 1];
    for (auto& def : defs)
        def = consumer_def(2);
    // Filling exactly the maximum only succeeds when the table is empty at the start, which is why
    // the fixture's TearDown has to clear it after each test.
    for (int i = 0; i < TMEDIA_CONSUMER_MAX_PLUGINS; ++i)
        ASSERT_EQ(tmedia_consumer_plugin_register(&defs[i]), 0);
    LogCapture log;
    EXPECT_EQ(tmedia_consumer_plugin_register(&defs[TMEDIA_CONSUMER_MAX_PLUGINS]), -2);
    EXPECT_TRUE(log.errorLogged("There are already 15 plugins."));
    // The table is still full here, yet the result is -1 and not -2, so the null check comes
    // before the search for a free slot.
    EXPECT_EQ(tmedia_consumer_plugin_register(nullptr), -1);
}

// ---- producer
// ----------------------------------------------------------------------------------------------

void* producer_ctor(void* self, va_list*) {
    tmedia_producer_init(TMEDIA_PRODUCER(self));
    return self;
}
int producer_op(tmedia_producer_t*) {
    return 0;
}
int producer_prepare(tmedia_producer_t*, const tmedia_codec_t*) {
    return 0;
}
// Accepts the key "mute" only and answers -3 for others, so a 0 from tmedia_producer_set shows
// that the parameter arrived with its key intact. The parameter is dereferenced without a check
// and must not be null.
int producer_set(tmedia_producer_t*, const tmedia_param_t* param) {
    return tsk_striequals(param->key, "mute") ? 0 : -3;
}
const tsk_object_def_t kProducerDef = {sizeof(tmedia_producer_t), producer_ctor, plain_dtor, nullptr};

TEST(Producer, CallbacksAndOperations) {
    static const tmedia_producer_plugin_def_t def = {
        &kProducerDef,    2,           "test producer", producer_set,
        producer_prepare, producer_op, producer_op,     producer_op};
    ASSERT_EQ(tmedia_producer_plugin_register(&def), 0);
    tmedia_producer_t* p = tmedia_producer_create(2, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->audio.channels, 2);
    EXPECT_EQ(p->audio.rate, 8000u);
    EXPECT_EQ(p->video.chroma, tmedia_chroma_yuv420p);
    // Only the address matters. It stands for the caller's context and must be stored next to the
    // callback unchanged.
    int marker = 0;
    // The lambda captures nothing, so it converts to the plain function pointer the callback slot
    // takes.
    EXPECT_EQ(tmedia_producer_set_enc_callback(
                  p, [](const void*, const void*, tsk_size_t) { return 0; }, &marker),
              0);
    EXPECT_EQ(p->enc_cb.callback_data, &marker);
    int32_t one = 1;
    // The value is passed by address, so the variable has to match the int32 type named in the
    // call. The test owns the parameter object and releases it once it has been applied.
    tmedia_param_t* mute =
        tmedia_param_create(tmedia_pat_set, 2, tmedia_ppt_producer, tmedia_pvt_int32, "mute", &one);
    EXPECT_EQ(tmedia_producer_set(p, mute), 0);
    TSK_OBJECT_SAFE_FREE(mute);
    EXPECT_EQ(tmedia_producer_start(p), 0);
    EXPECT_TRUE(p->is_started);
    EXPECT_EQ(tmedia_producer_stop(p), 0);
    EXPECT_FALSE(p->is_started);
    TSK_OBJECT_SAFE_FREE(p);
    EXPECT_EQ(tmedia_producer_plugin_unregister_by_type(2), 0);
    // Without a fixture the test cleans up after itself, and the null result confirms that no
    // producer of type 2 remains for later tests.
    EXPECT_EQ(tmedia_producer_create(2, 5), nullptr);
}

// ---- jitter buffer
// -----------------------------------------------------------------------------------------

int jb_open(tmedia_jitterbuffer_t*, uint32_t, uint32_t frame_rate) {
    return frame_rate == 1 ? -8 : 0;
}
int jb_put(tmedia_jitterbuffer_t*, void*, tsk_size_t, const tsk_object_t*) {
    return 0;
}
// Echoes the requested size without touching the buffer. A non-zero result therefore proves that
// the call got through to the plugin.
tsk_size_t jb_get(tmedia_jitterbuffer_t*, void*, tsk_size_t size) {
    return size;
}
int jb_close(tmedia_jitterbuffer_t*) {
    return 0;
}
// Sets nothing up, which is why the resampler and converter definitions further down can use it
// too.
void* jb_ctor(void* self, va_list*) {
    return self;
}
void* jb_dtor(void* self) {
    tmedia_jitterbuffer_deinit(TMEDIA_JITTER_BUFFER(self));
    return self;
}
const tsk_object_def_t kJbDef = {sizeof(tmedia_jitterbuffer_t), jb_ctor, jb_dtor, nullptr};

TEST(JitterBuffer, OnePerTypeAndOpenState) {
    // Both definitions carry type 2 and the same operations. Only the address and the description
    // tell them apart.
    static const tmedia_jitterbuffer_plugin_def_t speakup = {&kJbDef, 2,      "speakup", nullptr, jb_open,
                                                             nullptr, jb_put, jb_get,    nullptr, jb_close};
    static const tmedia_jitterbuffer_plugin_def_t neteq = {&kJbDef, 2,      "neteq", nullptr, jb_open,
                                                           nullptr, jb_put, jb_get,  nullptr, jb_close};
    ASSERT_EQ(tmedia_jitterbuffer_plugin_register(&speakup), 0);
    // Registering a second plugin of a type succeeds and replaces the first one instead of being
    // refused or queued behind it.
    ASSERT_EQ(tmedia_jitterbuffer_plugin_register(&neteq), 0);
    EXPECT_EQ(tmedia_jitterbuffer_create(4), nullptr);
    tmedia_jitterbuffer_t* jb = tmedia_jitterbuffer_create(2);
    ASSERT_NE(jb, nullptr);
    EXPECT_EQ(jb->plugin, &neteq); // NetEQ displaced SpeakUp
    LogCapture log;
    char buf[8];
    // Before opening, put reports -1, while get can only report 0 because its return type is an
    // unsigned size.
    EXPECT_EQ(tmedia_jitterbuffer_put(jb, buf, 8, nullptr), -1);
    EXPECT_EQ(tmedia_jitterbuffer_get(jb, buf, 8), 0u);
    EXPECT_TRUE(log.errorLogged("JitterBuffer not opened"));
    // Rate 1 makes jb_open return -8. The code is passed on and opened stays false, so the later
    // call with 8000 can still open the same object.
    EXPECT_EQ(tmedia_jitterbuffer_open(jb, 20, 1), -8);
    EXPECT_TRUE(log.errorLogged("Failed to open [neteq] jitterbufferr"));
    EXPECT_FALSE(jb->opened);
    EXPECT_EQ(tmedia_jitterbuffer_open(jb, 20, 8000), 0);
    // Opening an open buffer is accepted and returns 0, and the repeated close further down
    // behaves the same way.
    EXPECT_EQ(tmedia_jitterbuffer_open(jb, 20, 8000), 0);
    EXPECT_EQ(tmedia_jitterbuffer_put(jb, buf, 8, nullptr), 0);
    EXPECT_EQ(tmedia_jitterbuffer_get(jb, buf, 8), 8u);
    EXPECT_EQ(tmedia_jitterbuffer_tick(jb), -1); // no tick operation
    EXPECT_EQ(tmedia_jitterbuffer_close(jb), 0);
    EXPECT_EQ(tmedia_jitterbuffer_close(jb), 0);
    TSK_OBJECT_SAFE_FREE(jb);
    EXPECT_EQ(tmedia_jitterbuffer_plugin_unregister_by_type(2), 0);
    // One unregister was enough to empty type 2, so the two registrations occupied a single slot.
    EXPECT_EQ(tmedia_jitterbuffer_plugin_unregister_by_type(2), -2);
}

// ---- denoiser and resampler ----------------------------------------------------------------------------

int dn_open(tmedia_denoise_t*, uint32_t, uint32_t) {
    return 0;
}
// Always reports silence. The test starts its flag at false, so finding it true proves that this
// operation ran and that the flag pointer was passed through.
int dn_record(tmedia_denoise_t*, void*, tsk_bool_t* silence) {
    *silence = tsk_true;
    return 0;
}
void* dn_ctor(void* self, va_list*) {
    tmedia_denoise_init(TMEDIA_DENOISE(self));
    return self;
}
void* dn_dtor(void* self) {
    tmedia_denoise_deinit(TMEDIA_DENOISE(self));
    return self;
}
const tsk_object_def_t kDenoiseDef = {sizeof(tmedia_denoise_t), dn_ctor, dn_dtor, nullptr};

TEST(Denoiser, DefaultsAndOpenState) {
    static const tmedia_denoise_plugin_def_t def = {&kDenoiseDef, "speex",   nullptr, dn_open,
                                                    nullptr,      dn_record, nullptr, nullptr};
    // Denoisers have no type to select by, so creation takes no argument and gives null as long as
    // none is registered.
    EXPECT_EQ(tmedia_denoise_create(), nullptr);
    ASSERT_EQ(tmedia_denoise_plugin_register(&def), 0);
    tmedia_denoise_t* dn = tmedia_denoise_create();
    ASSERT_NE(dn, nullptr);
    EXPECT_EQ(dn->echo_tail, 20);
    EXPECT_TRUE(dn->noise_supp_enabled);
    EXPECT_EQ(dn->noise_supp_level, -30);
    EXPECT_FLOAT_EQ(dn->agc_level, 8000.0f);
    tsk_bool_t silence = tsk_false;
    // Not being open gives -2 here, whereas a missing silence pointer gives -1 in the next call
    // although the denoiser is still closed. The parameter check therefore comes first.
    EXPECT_EQ(tmedia_denoise_process_record(dn, nullptr, &silence), -2);
    EXPECT_EQ(tmedia_denoise_process_record(dn, nullptr, nullptr), -1);
    EXPECT_EQ(tmedia_denoise_open(dn, 160, 8000), 0);
    // Opening allocates the record frame for 160 samples of 16 bits: 160 * 2 = 320 bytes.
    EXPECT_EQ(TSK_BUFFER_SIZE(dn->record_frame), 320u);
    EXPECT_EQ(tmedia_denoise_process_record(dn, nullptr, &silence), 0);
    EXPECT_TRUE(silence);
    EXPECT_EQ(tmedia_denoise_process_playback(dn, nullptr), 0); // absent operation
    // The definition supplies no close operation either, and closing still succeeds.
    EXPECT_EQ(tmedia_denoise_close(dn), 0);
    TSK_OBJECT_SAFE_FREE(dn);
    tmedia_denoise_plugin_unregister(&def);
}

int rs_open(tmedia_resampler_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}
// Counts how often the library reaches the plugin, which return values alone cannot tell.
int rs_calls = 0;
// Doubling the input size imitates going from 8000 to 16000 Hz on one channel: 4 samples in give 8
// out. Nothing is written to the output buffer, so the test checks counts only.
tsk_size_t rs_process(tmedia_resampler_t*, const uint16_t*, tsk_size_t in_size, uint16_t*, tsk_size_t) {
    ++rs_calls;
    return in_size * 2;
}
const tsk_object_def_t kResamplerDef = {sizeof(tmedia_resampler_t), jb_ctor, plain_dtor, nullptr};

TEST(Resampler, OpenOnceAndProcess) {
    static const tmedia_resampler_plugin_def_t def = {&kResamplerDef, "speex resampler", rs_open, rs_process,
                                                      nullptr};
    // The capture must exist before the registration, because the info line searched for at the
    // end is logged by the register call.
    LogCapture log;
    ASSERT_EQ(tmedia_resampler_plugin_register(&def), 0);
    tmedia_resampler_t* rs = tmedia_resampler_create();
    ASSERT_NE(rs, nullptr);
    uint16_t in[4] = {}, out[8];
    EXPECT_EQ(tmedia_resampler_process(rs, in, 4, out, 8), 0u);
    EXPECT_TRUE(log.errorLogged("Resampler not opened"));
    EXPECT_EQ(tmedia_resampler_open(rs, 8000, 16000, 20, 1, 3), 0);
    EXPECT_EQ(tmedia_resampler_open(rs, 8000, 16000, 20, 1, 3), 0);
    EXPECT_EQ(tmedia_resampler_process(rs, in, 4, out, 8), 8u);
    EXPECT_EQ(tmedia_resampler_process(rs, in, 0, out, 8), 0u);
    // Of the three process calls only the one with 4 samples gets through. The call before opening
    // and the one with no input are answered with 0 by the library itself.
    EXPECT_EQ(rs_calls, 1);
    bool registered = false;
    // Other info lines may have been captured as well, so one match anywhere is enough.
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_INFO)) {
        registered |= line.find("resampler speex resampler registered") != std::string::npos;
    }
    EXPECT_TRUE(registered);
    TSK_OBJECT_SAFE_FREE(rs);
    tmedia_resampler_plugin_unregister(&def);
}

// ---- video converter
// ---------------------------------------------------------------------------------------

int conv_refuse(tmedia_converter_video_t*, tsk_size_t, tsk_size_t, tmedia_chroma_t, tsk_size_t, tsk_size_t,
                tmedia_chroma_t) {
    return -2;
}
int conv_accept(tmedia_converter_video_t*, tsk_size_t, tsk_size_t, tmedia_chroma_t, tsk_size_t, tsk_size_t,
                tmedia_chroma_t) {
    return 0;
}
const tsk_object_def_t kConverterDef = {sizeof(tmedia_converter_video_t), jb_ctor, plain_dtor, nullptr};

TEST(VideoConverter, FailingInitTriesTheNext) {
    static const tmedia_converter_video_plugin_def_t refusing = {&kConverterDef, conv_refuse, nullptr};
    static const tmedia_converter_video_plugin_def_t accepting = {&kConverterDef, conv_accept, nullptr};
    // Registration order decides the outcome: the refusing plugin must come first, or creation
    // would succeed at once and the fallback would go untested.
    ASSERT_EQ(tmedia_converter_video_plugin_register(&refusing), 0);
    ASSERT_EQ(tmedia_converter_video_plugin_register(&accepting), 0);
    LogCapture log;
    tmedia_converter_video_t* conv =
        tmedia_converter_video_create(0, 0, tmedia_chroma_rgb32, 352, 288, tmedia_chroma_yuv420p);
    ASSERT_NE(conv, nullptr);
    EXPECT_TRUE(log.errorLogged("Failed to initialized the video converter"));
    EXPECT_EQ(conv->plugin, &accepting);
    EXPECT_EQ(conv->srcWidth, 352u); // a zero source size takes the destination's
    EXPECT_EQ(conv->srcHeight, 288u);
    EXPECT_TRUE(conv->scale_rotated_frames);
    // With no input buffer the result is 0 bytes. The accepting plugin has no process operation
    // either.
    EXPECT_EQ(tmedia_converter_video_process(conv, nullptr, 0, nullptr, nullptr), 0u);
    TSK_OBJECT_SAFE_FREE(conv);
    tmedia_converter_video_plugin_unregister(&refusing);
    tmedia_converter_video_plugin_unregister(&accepting);
}

// ---- content plugins -----------------------------------------------------------------------------------

class Contents : public ::testing::Test {
protected:
    void SetUp() override {
        // These three types and the CPIM one occupy 4 of the 15 slots, a number the test that
        // fills the table depends on.
        for (const char* type : {"text/html", "text/plain", "application/octet-stream"}) {
            ASSERT_EQ(tmedia_content_plugin_register(type, tmedia_content_dummy_plugin_def_t), 0);
        }
        ASSERT_EQ(tmedia_content_plugin_register(TMEDIA_CONTENT_CPIM_TYPE, tmedia_content_cpim_plugin_def_t),
                  0);
    }
    // Content plugins are removed by type and plugin together, so each pair from SetUp has to be
    // named again. The table outlives the fixture, and leftovers would change the free slots for
    // the next test.
    void TearDown() override {
        for (const char* type : {"text/html", "text/plain", "application/octet-stream"}) {
            tmedia_content_plugin_unregister(type, tmedia_content_dummy_plugin_def_t);
        }
        tmedia_content_plugin_unregister(TMEDIA_CONTENT_CPIM_TYPE, tmedia_content_cpim_plugin_def_t);
    }
};

TEST_F(Contents, RegistryKeepsOneSlotPerPairAndRefusesTheSixteenth) {
    // This pair is already there from SetUp. It is accepted without using a slot, so 4 remain in
    // use and exactly 11 are free for the loop below.
    EXPECT_EQ(tmedia_content_plugin_register("text/plain", tmedia_content_dummy_plugin_def_t), 0);
    static char types[12][16];
    for (int i = 0; i < 11; ++i) {
        std::snprintf(types[i], sizeof types[i], "x/t%d", i);
        ASSERT_EQ(tmedia_content_plugin_register(types[i], tmedia_content_dummy_plugin_def_t), 0) << i;
    }
    std::snprintf(types[11], sizeof types[11], "x/t11");
    LogCapture log;
    // 4 + 11 = 15 slots are taken, so the twelfth new type is the first to be turned away.
    EXPECT_EQ(tmedia_content_plugin_register(types[11], tmedia_content_dummy_plugin_def_t), -2);
    EXPECT_TRUE(log.errorLogged("There are already 15 plugins."));
    // A missing plugin gives -1 even though the table is full, so parameters are checked before
    // space.
    EXPECT_EQ(tmedia_content_plugin_register("text/plain", nullptr), -1);
    // TearDown only knows the pairs from SetUp, so the extra types have to be removed here.
    for (int i = 0; i < 11; ++i)
        tmedia_content_plugin_unregister(types[i], tmedia_content_dummy_plugin_def_t);
}

TEST_F(Contents, RegistryKeepsItsOwnCopyOfTheType) {
    char type[] = "x/transient";
    ASSERT_EQ(tmedia_content_plugin_register(type, tmedia_content_dummy_plugin_def_t), 0);
    // Both strings have 11 characters, so the 12 bytes of the array are replaced exactly,
    // terminator included. A registry that kept only the pointer would now find the plugin under
    // the new name and not under the old one.
    std::memcpy(type, "y/overwrite", sizeof type); // the caller's buffer is reused
    EXPECT_EQ(tmedia_content_plugin_find("x/transient"), tmedia_content_dummy_plugin_def_t);
    EXPECT_EQ(tmedia_content_plugin_find("y/overwrite"), nullptr);
    EXPECT_EQ(tmedia_content_plugin_unregister("x/transient", tmedia_content_dummy_plugin_def_t), 0);
}

TEST_F(Contents, PassThroughParsesOnce) {
    // The type was registered in lower case, so this succeeds only because the lookup ignores
    // case. The length of 5 leaves out the terminator.
    tmedia_content_t* content = tmedia_content_parse("hello", 5, "TEXT/PLAIN");
    ASSERT_NE(content, nullptr);
    // The caller gets its own reference to the data and has to release it separately from the
    // content.
    tsk_buffer_t* data = tmedia_content_get_data(content);
    EXPECT_EQ(std::string(TSK_BUFFER_TO_STRING(data)), "hello");
    TSK_OBJECT_SAFE_FREE(data);
    // Calls the plugin directly, since tmedia_content_parse would create a new content object.
    // This one already holds its data, so a second parse is refused with -1.
    EXPECT_EQ(content->plugin->parse(content, "again", 5), -1);
    TSK_OBJECT_SAFE_FREE(content);
    EXPECT_EQ(tmedia_content_parse("x", 1, "image/png"), nullptr);
}

TEST_F(Contents, HeaderWithParameters) {
    // The text is split at the ";": what stands before it becomes the value, and the rest goes
    // into the parameter list.
    tmedia_content_header_t* header =
        tmedia_content_header_create("Content-Type", "text/plain;charset=utf-8");
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->value, "text/plain");
    ASSERT_EQ(tsk_list_count_all(header->params), 1u);
    EXPECT_STREQ(tsk_params_get_param_value(header->params, "charset"), "utf-8");
    // The returned string is allocated for the caller, who frees it with tsk_free.
    char* text = tmedia_content_header_tostring(header);
    EXPECT_STREQ(text, "Content-Type: text/plain;charset=utf-8");
    tsk_free((void**)&text);
    TSK_OBJECT_SAFE_FREE(header);
    // Blanks around the ";" belong to neither side.
    header = tmedia_content_header_create("Content-Type", "text/plain ; charset=utf-8");
    ASSERT_NE(header, nullptr);
    EXPECT_STREQ(header->value, "text/plain");
    EXPECT_STREQ(tsk_params_get_param_value(header->params, "charset"), "utf-8");
    TSK_OBJECT_SAFE_FREE(header);
    EXPECT_EQ(tmedia_content_header_tostring(nullptr), nullptr);
}

// Header parameters are written back without the blank after ";".
std::string replace_semicolon_space(std::string text) {
    // The search resumes at the same semicolon after each removal, so a run of blanks disappears
    // completely: "a;  b" becomes "a; b" and then "a;b".
    for (size_t at = text.find("; "); at != std::string::npos; at = text.find("; ", at))
        text.erase(at + 1, 1);
    return text;
}

TEST_F(Contents, CpimRoundTripAndRefusals) {
    // Three message headers, a blank line, one content header, another blank line and the payload.
    // The payload has a line break of its own, which must survive because everything after the
    // second blank line belongs to the body.
    const std::string body = "From: MR SANDERS <im:piglet@100akerwood.com>\r\n"
                             "To: Depressed Donkey <im:eeyore@100akerwood.com>\r\n"
                             "DateTime: 2000-12-13T13:40:00-08:00\r\n"
                             "\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n"
                             "\r\n"
                             "Hello\r\nworld";
    tmedia_content_t* content = tmedia_content_parse(body.data(), body.size(), "message/cpim");
    ASSERT_NE(content, nullptr);
    tmedia_content_cpim_t* cpim = TMEDIA_CONTENT_CPIM(content);
    EXPECT_EQ(tsk_list_count_all(cpim->m_headers), 3u);
    EXPECT_EQ(tsk_list_count_all(cpim->h_headers), 1u);
    // Built from pointer and size, so the check covers the exact length and does not rely on a
    // terminator.
    EXPECT_EQ(std::string((const char*)cpim->e->data, cpim->e->size), "Hello\r\nworld");
    tsk_buffer_t* data = tmedia_content_get_data(content);
    const std::string out = TSK_BUFFER_TO_STRING(data);
    // Serialising must reproduce the input apart from the blank after a semicolon. Here that
    // affects only the charset parameter, as no other line contains "; ".
    EXPECT_EQ(out, replace_semicolon_space(body));
    TSK_OBJECT_SAFE_FREE(data);
    TSK_OBJECT_SAFE_FREE(content);

    LogCapture log;
    using namespace std::string_literals;
    // The cases are, in order: content headers without a closing blank line, a line with no colon,
    // empty input, a lone carriage return inside a header value, and a zero byte inside one. The s
    // suffix is essential for the last, because it takes the length from the literal, whereas a
    // conversion from a plain C string would stop at the zero byte.
    for (const std::string& bad :
         {"From: a\r\n\r\nContent-Type: text/plain\r\n"s, "not a header\r\n\r\n\r\nbody"s, ""s,
          "From: a\rb\r\n\r\nContent-Type: text/plain\r\n\r\nbody"s,
          "From: a\0b\r\n\r\nContent-Type: text/plain\r\n\r\nbody"s}) {
        EXPECT_EQ(tmedia_content_parse(bad.data(), bad.size(), "message/CPIM"), nullptr) << bad;
    }
    // A message without body hands no bytes at all.
    EXPECT_EQ(tmedia_content_parse(nullptr, 0, "message/CPIM"), nullptr);
    EXPECT_TRUE(log.errorLogged("Failed to parse CPIM content"));
}

} // namespace
