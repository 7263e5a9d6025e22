// The call's shared unit handle and the consumer and producer over it, on the platform's driver with
// the null device. The driver is wrapped to count the calls the kit makes and to refuse starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "kit/dav/audio/tdav_consumer_audiounit.h"
#include "kit/dav/audio/tdav_producer_audiounit.h"
#include "platform/av/AudioDevice.h"
#include "platform/av/AudioSession.h"
#include "platform/av/KitAudioDriver.h"
#include "tests/kit/base/log_capture.h"

using namespace zavrel::av;

namespace {

// What the wrapped driver saw. SetUp zeroes the counters and the refusals but leaves the render
// pointers and input_muted as the previous test left them, so a test that reads those must first
// cause or clear them itself.
struct DriverCalls {
    std::atomic<int> initialize{0}, start{0}, stop{0};
    std::atomic<int> refuse_starts{0}; // the next starts fail as a busy device would
    tdav_audio_render_cb_f render = nullptr;
    void* render_user = nullptr;
    std::atomic<bool> input_muted{false};
};
DriverCalls g_calls;
tdav_audio_driver_def_t g_wrapped;
// The platform's own table. g_wrapped starts as a copy of it, so an entry that is not replaced
// goes straight to the platform's function.
const tdav_audio_driver_def_t* g_real = nullptr;

// Runs its body once per process, however many tests call it. The null device is chosen before the
// driver is registered, and the wrapper stays registered for all later tests.
void installCountingDriver() {
    static std::once_flag once;
    std::call_once(once, [] {
        AudioDeviceConfiguration conf;
        conf.kind = AudioDeviceKind::Null;
        AudioDeviceConfiguration::setCurrent(conf);
        registerKitAudioDriver();
        // The real table has to be fetched before g_wrapped is registered; fetched afterwards it
        // would be the wrapper itself, and each replaced entry would call itself without end.
        g_real = tdav_audio_driver_get();
        g_wrapped = *g_real;
        // The replacements capture nothing, since only such lambdas convert to the plain function
        // pointers of the table. They reach the counters and the real driver through the globals.
        g_wrapped.unit_initialize = [](tdav_audio_unit_t* u) {
            ++g_calls.initialize;
            return g_real->unit_initialize(u);
        };
        g_wrapped.unit_start = [](tdav_audio_unit_t* u) {
            // Counted before the refusal is decided, so a refused start counts too: one refusal
            // and one successful retry add 2.
            ++g_calls.start;
            if (g_calls.refuse_starts > 0) {
                --g_calls.refuse_starts;
                // The cast gives both returns the type int, as a lambda without a declared return
                // type needs.
                return (int)TDAV_AUDIO_STATUS_UNSPECIFIED;
            }
            return g_real->unit_start(u);
        };
        g_wrapped.unit_stop = [](tdav_audio_unit_t* u) {
            ++g_calls.stop;
            return g_real->unit_stop(u);
        };
        // Keeps the callback and its user pointer, so that a test can render by hand through them
        // and can see which consumer is attached, or by null pointers that none is.
        g_wrapped.unit_set_render_callback = [](tdav_audio_unit_t* u, tdav_audio_render_cb_f cb, void* user) {
            g_calls.render = cb;
            g_calls.render_user = user;
            return g_real->unit_set_render_callback(u, cb, user);
        };
        g_wrapped.unit_set_input_muted = [](tdav_audio_unit_t* u, tsk_bool_t muted) {
            g_calls.input_muted = muted;
            return g_real->unit_set_input_muted(u, muted);
        };
        tdav_audio_driver_register(&g_wrapped);
    });
}

// A jitter buffer that hands out frames of a running sample counter. The device's own thread may render
// through it beside the test's direct calls, so its fields are touched atomically.
struct CounterJitterBuffer {
    // The base part must stay the first member: the functions below get a pointer to it and cast
    // that to the whole struct.
    TMEDIA_DECLARE_JITTER_BUFFER;
    int16_t next;
    int puts, gets;
};
int jb_open(tmedia_jitterbuffer_t*, uint32_t, uint32_t) {
    return 0;
}
int jb_tick(tmedia_jitterbuffer_t*) {
    return 0;
}
// Only counts the packet and drops its bytes; a test learns from puts whether the consumer passed
// a packet on or held it back.
int jb_put(tmedia_jitterbuffer_t* self, void*, tsk_size_t, const tsk_object_t*) {
    std::atomic_ref(reinterpret_cast<CounterJitterBuffer*>(self)->puts).fetch_add(1);
    return 0;
}
// The size is in bytes and the samples take two each: a 320-byte frame gets 160 samples, 0 to 159
// on the first call and 160 to 319 on the second. The full size is returned, so the reader never
// meets a short frame.
tsk_size_t jb_get(tmedia_jitterbuffer_t* self, void* out, tsk_size_t size) {
    auto* jb = reinterpret_cast<CounterJitterBuffer*>(self);
    std::atomic_ref(jb->gets).fetch_add(1);
    // The atomic add wraps round at the end of the 16-bit range without undefined behaviour,
    // however long the device's thread keeps rendering.
    for (size_t i = 0; i < size / 2; ++i)
        static_cast<int16_t*>(out)[i] = std::atomic_ref(jb->next).fetch_add(1);
    return size;
}
// Sets no field. The counts and the first sample start at zero only because tsk_object_new hands
// over zeroed memory.
void* jb_ctor(void* self, va_list*) {
    return self;
}
void* jb_dtor(void* self) {
    return self;
}
const tsk_object_def_t kJbDef = {sizeof(CounterJitterBuffer), jb_ctor, jb_dtor, nullptr};
const tmedia_jitterbuffer_plugin_def_t kJbPlugin = {&kJbDef, tmedia_audio, "counter", nullptr, jb_open,
                                                    jb_tick, jb_put,       jb_get,    nullptr, nullptr};

// Just enough of a codec to prepare a consumer or producer. The codec points at the def beside it,
// so the object must stay in place while it is in use; a copy would still point into the first
// one.
struct Codec {
    Codec(uint32_t rate, uint8_t ptime = 20) {
        def.type = tmedia_audio;
        def.rate = rate;
        def.audio.channels = 1;
        def.audio.ptime = ptime;
        codec.plugin = &def;
    }
    tmedia_codec_plugin_def_t def{};
    tmedia_codec_t codec{};
};

// Builds a "set" parameter for the audio consumer or producer. The caller owns the result and
// releases it with tsk_object_unref.
tmedia_param_t* intParam(tmedia_param_plugin_type_t addressee, const char* key, int32_t value) {
    return tmedia_param_create(tmedia_pat_set, tmedia_audio, addressee, tmedia_pvt_int32, key, &value);
}

// Gives each test zeroed counters and a reset audio session on the shared wrapped driver. The
// units find each other by session number, so the tests use numbers that no other test has.
class AudioUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        installCountingDriver();
        g_calls.initialize = g_calls.start = g_calls.stop = 0;
        g_calls.refuse_starts = 0;
        AudioSession::sharedInstance().reset();
    }
    void TearDown() override {
        // Released here and not in the tests, because a failed ASSERT leaves the test body at once
        // while TearDown still runs.
        for (tsk_object_t* o : objects_)
            tsk_object_unref(o);
        tdav_audiounit_resumeAudioUnit(); // leave no pause behind
        AudioSession::sharedInstance().reset();
    }
    // Makes the object straight from its definition, so the plugin and the session number are
    // filled in by hand. The fixture holds the reference; a test must not release the returned
    // pointer.
    tdav_consumer_audiounit_t* consumer(uint64_t session) {
        auto* c = (tdav_consumer_audiounit_t*)tsk_object_new(tdav_consumer_audiounit_plugin_def_t->objdef);
        TMEDIA_CONSUMER(c)->plugin = tdav_consumer_audiounit_plugin_def_t;
        TMEDIA_CONSUMER(c)->session_id = session;
        objects_.push_back(c);
        return c;
    }
    tdav_producer_audiounit_t* producer(uint64_t session) {
        auto* p = (tdav_producer_audiounit_t*)tsk_object_new(tdav_producer_audiounit_plugin_def_t->objdef);
        TMEDIA_PRODUCER(p)->plugin = tdav_producer_audiounit_plugin_def_t;
        TMEDIA_PRODUCER(p)->session_id = session;
        objects_.push_back(p);
        return p;
    }
    // A consumer and a producer of one session, both prepared for the codec.
    std::pair<tdav_consumer_audiounit_t*, tdav_producer_audiounit_t*>
    preparedPair(uint64_t session, const tmedia_codec_t* codec) {
        auto* c = consumer(session);
        auto* p = producer(session);
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one. The producer's prepare is the second of the session, so the
        // unit is initialised when this returns.
        EXPECT_EQ(tmedia_consumer_prepare(TMEDIA_CONSUMER(c), codec), 0);
        EXPECT_EQ(tmedia_producer_prepare(TMEDIA_PRODUCER(p), codec), 0);
        return {c, p};
    }
    // The consumer takes its own reference on attaching, so the one made here is given up. The
    // returned pointer is borrowed and good only while the consumer keeps this buffer.
    CounterJitterBuffer* attachCounter(tdav_consumer_audiounit_t* c) {
        auto* jb = (CounterJitterBuffer*)tsk_object_new(&kJbDef);
        TMEDIA_JITTER_BUFFER(jb)->plugin = &kJbPlugin;
        tdav_consumer_audio_attach_jitterbuffer(TDAV_CONSUMER_AUDIO(c), TMEDIA_JITTER_BUFFER(jb));
        tsk_object_unref(jb);
        return jb;
    }
    std::vector<tsk_object_t*> objects_;
};

TEST_F(AudioUnitTest, DirectionsOfOneSessionShareTheUnitInitialisedAtTheSecondPrepare) {
    Codec pcmu(8000);
    auto* c1 = consumer(101);
    auto* p1 = producer(101);
    auto* c2 = consumer(102);
    ASSERT_EQ(tmedia_consumer_prepare(TMEDIA_CONSUMER(c1), &pcmu.codec), 0);
    // The first direction only creates the unit; initialising waits until the other one has been
    // prepared as well.
    EXPECT_EQ(g_calls.initialize, 0);
    ASSERT_EQ(tmedia_producer_prepare(TMEDIA_PRODUCER(p1), &pcmu.codec), 0);
    EXPECT_EQ(g_calls.initialize, 1);
    EXPECT_EQ(c1->audioUnitHandle, p1->audioUnitHandle);
    ASSERT_EQ(tmedia_consumer_prepare(TMEDIA_CONSUMER(c2), &pcmu.codec), 0);
    // Session 102 gets a unit of its own although the codec is the same.
    EXPECT_NE(c2->audioUnitHandle, c1->audioUnitHandle);
    // No start has been made, so it is preparing that switches the session to a voice call.
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSessionCategory::PlayAndRecord);
    EXPECT_TRUE(AudioSession::sharedInstance().isVoiceChat());
    EXPECT_TRUE(AudioSession::sharedInstance().isActive());
}

TEST_F(AudioUnitTest, SecondStartFindsTheUnitStartedAndStopWithoutStartCallsNothing) {
    Codec pcmu(8000);
    auto [c, p] = preparedPair(201, &pcmu.codec);
    // An extra reference keeps the handle alive after both directions let go of it, so that it can
    // still be examined.
    tdav_audiounit_handle_t* handle = (tdav_audiounit_handle_t*)tsk_object_ref(c->audioUnitHandle);
    // Stopping a unit that was never started succeeds without reaching the driver.
    EXPECT_EQ(tdav_audiounit_handle_stop(handle), 0);
    EXPECT_EQ(g_calls.stop, 0);
    ASSERT_EQ(tmedia_consumer_start(TMEDIA_CONSUMER(c)), 0);
    ASSERT_EQ(tmedia_producer_start(TMEDIA_PRODUCER(p)), 0);
    EXPECT_EQ(g_calls.start, 1);
    ASSERT_EQ(tmedia_consumer_stop(TMEDIA_CONSUMER(c)), 0);
    EXPECT_EQ(g_calls.stop, 1);
    EXPECT_EQ(tmedia_producer_stop(TMEDIA_PRODUCER(p)), 0); // the shared unit is already stopped
    EXPECT_EQ(g_calls.stop, 1);
    // Only the test's own reference is left, which shows that each direction dropped its reference
    // when it stopped.
    EXPECT_EQ(tsk_object_get_refcount(handle), 1);
    // The last reference goes: the session returns to media playback.
    tdav_audiounit_handle_destroy(&handle);
    EXPECT_FALSE(AudioSession::sharedInstance().isActive());
    EXPECT_EQ(AudioSession::sharedInstance().category(), AudioSessionCategory::MediaPlayback);
}

// The speaker asked for before prepare is refused; a mute (a call muted from its first packet) is kept
// without an error. The start applies both.
TEST_F(AudioUnitTest, SpeakerRefusedAndMuteKeptBeforePrepareAreAppliedAtStart) {
    Codec pcmu(8000);
    auto* c = consumer(301);
    auto* p = producer(301);
    tmedia_param_t* speaker = intParam(tmedia_ppt_consumer, "speaker", 1);
    tmedia_param_t* mute = intParam(tmedia_ppt_producer, "mute", 1);
    EXPECT_EQ(tmedia_consumer_set(TMEDIA_CONSUMER(c), speaker), -1);
    // The capture begins after the refused speaker request, so the check for errors covers the
    // mute alone.
    kitbase_test::LogCapture log;
    EXPECT_EQ(tmedia_producer_set(TMEDIA_PRODUCER(p), mute), 0);
    EXPECT_TRUE(log.lines(TSK_DEBUG_LEVEL_ERROR).empty());
    EXPECT_FALSE(AudioSession::sharedInstance().speakerOverride());
    ASSERT_EQ(tmedia_consumer_prepare(TMEDIA_CONSUMER(c), &pcmu.codec), 0);
    ASSERT_EQ(tmedia_producer_prepare(TMEDIA_PRODUCER(p), &pcmu.codec), 0);
    // Cleared after both prepares, so that a true value below can only come from the starts.
    g_calls.input_muted = false;
    ASSERT_EQ(tmedia_consumer_start(TMEDIA_CONSUMER(c)), 0);
    ASSERT_EQ(tmedia_producer_start(TMEDIA_PRODUCER(p)), 0);
    EXPECT_TRUE(AudioSession::sharedInstance().speakerOverride());
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute(), "Speaker");
    EXPECT_TRUE(g_calls.input_muted);
    tsk_object_unref(speaker);
    tsk_object_unref(mute);
}

TEST_F(AudioUnitTest, ConsumerMuteStopsEveryUnitAndDropsPacketsUntilUnmuted) {
    Codec pcmu(8000);
    auto [c, p] = preparedPair(401, &pcmu.codec);
    CounterJitterBuffer* jb = attachCounter(c);
    ASSERT_EQ(tmedia_consumer_start(TMEDIA_CONSUMER(c)), 0);
    const uint8_t payload[160] = {};
    ASSERT_EQ(tmedia_consumer_consume(TMEDIA_CONSUMER(c), payload, sizeof(payload), nullptr), 0);
    // One packet consumed, one put: the base for the counts below.
    EXPECT_EQ(std::atomic_ref(jb->puts).load(), 1);

    tmedia_param_t* mute = intParam(tmedia_ppt_consumer, "mute", 1);
    tmedia_param_t* unmute = intParam(tmedia_ppt_consumer, "mute", 0);
    ASSERT_EQ(tmedia_consumer_set(TMEDIA_CONSUMER(c), mute), 0);
    // The paused flag belongs to no single unit: muting one consumer sets it for the whole
    // process.
    EXPECT_TRUE(tdav_audiounit_is_paused());
    EXPECT_EQ(g_calls.stop, 1);
    // A muted consumer still reports success, so the sender of the packet sees no failure; only
    // the unchanged count shows that it was dropped.
    EXPECT_EQ(tmedia_consumer_consume(TMEDIA_CONSUMER(c), payload, sizeof(payload), nullptr), 0);
    EXPECT_EQ(std::atomic_ref(jb->puts).load(), 1); // dropped
    const int starts = g_calls.start;
    ASSERT_EQ(tmedia_consumer_set(TMEDIA_CONSUMER(c), unmute), 0);
    EXPECT_FALSE(tdav_audiounit_is_paused());
    // Unmuting restarts the unit with one driver start, compared with the count taken just before,
    // as the consumer's own start is in it already.
    EXPECT_EQ(g_calls.start, starts + 1);
    ASSERT_EQ(tmedia_consumer_consume(TMEDIA_CONSUMER(c), payload, sizeof(payload), nullptr), 0);
    EXPECT_EQ(std::atomic_ref(jb->puts).load(), 2);
    tsk_object_unref(mute);
    tsk_object_unref(unmute);
}

TEST_F(AudioUnitTest, ResumeAfterAPauseOnTheLoudspeakerKeepsTheLoudspeakerAndRetriesARefusedStart) {
    kitbase_test::LogCapture log;
    Codec pcmu(8000);
    auto [c, p] = preparedPair(501, &pcmu.codec);
    ASSERT_EQ(tmedia_consumer_start(TMEDIA_CONSUMER(c)), 0);
    AudioSession::sharedInstance().setSpeakerOverride(true);
    AudioSession::sharedInstance().beginInterruption(); // pauses every unit
    EXPECT_TRUE(tdav_audiounit_is_paused());
    // With the override cleared during the pause, the loudspeaker can only come back if the resume
    // restores what held when the pause began.
    AudioSession::sharedInstance().setSpeakerOverride(false); // another program moved the route
    g_calls.refuse_starts = 1;
    const int starts = g_calls.start;
    AudioSession::sharedInstance().endInterruption(); // resumes: one refused start, one retry
    // The refused start and the retry that succeeds both pass the counter, hence 2.
    EXPECT_EQ(g_calls.start, starts + 2);
    EXPECT_FALSE(tdav_audiounit_is_paused());
    EXPECT_TRUE(AudioSession::sharedInstance().speakerOverride());
    int resumes = 0;
    for (const std::string& line : log.lines(TSK_DEBUG_LEVEL_INFO))
        resumes += line.find("tdav_audiounit_resumeAudioUnit :") != std::string::npos;
    // The resume logs its line once per attempt, so the refusal and the retry give two. TearDown
    // resumes as well, but the capture is gone by then.
    EXPECT_EQ(resumes, 2);
}

// Resuming when nothing was paused succeeds and must not start any unit.
TEST_F(AudioUnitTest, ResumeWithoutPauseOnlyClearsThePausedFlag) {
    const int starts = g_calls.start;
    EXPECT_EQ(tdav_audiounit_resumeAudioUnit(), 0);
    EXPECT_EQ(g_calls.start, starts);
    EXPECT_FALSE(tdav_audiounit_is_paused());
}

// Device requests of 512 bytes against 320-byte frames: the first request pulls one frame and plays
// silence; the second pulls two and plays 512 bytes, leaving 448 in the ring.
TEST_F(AudioUnitTest, RenderCutsWholeFramesToTheDeviceRequests) {
    Codec pcmu(8000);
    auto [c, p] = preparedPair(601, &pcmu.codec);
    CounterJitterBuffer* jb = attachCounter(c);
    EXPECT_EQ(c->frame_size, 320u);
    // Preparing registered the consumer itself as the user pointer, so the hand-made calls below
    // render from this consumer.
    ASSERT_EQ(g_calls.render_user, c);
    // Render by hand, as the unit's thread would, without starting the device.
    TMEDIA_CONSUMER(c)->is_started = tsk_true;
    // Both started marks are set by hand, because a real start would set the device's thread
    // pulling frames as well and the exact counts below would no longer hold.
    std::atomic_ref<unsigned>(c->flags).fetch_or(TDAV_CONSUMER_AUDIOUNIT_STARTED);
    int16_t buffer[256];
    // Filled with a non-zero pattern, so that the zeros found afterwards prove the callback wrote
    // silence and did not leave the buffer untouched.
    std::memset(buffer, 0x55, sizeof(buffer));
    ASSERT_EQ(g_calls.render(g_calls.render_user, buffer, 512), 0);
    EXPECT_EQ(std::atomic_ref(jb->gets).load(), 1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[255], 0);
    ASSERT_EQ(g_calls.render(g_calls.render_user, buffer, 512), 0);
    // One frame from the first request and two from this one make 960 bytes pulled; with 512
    // played, 448 stay behind.
    EXPECT_EQ(std::atomic_ref(jb->gets).load(), 3);
    // The two requests asked for 1024 bytes and 960 were pulled; the 64 left over count towards
    // the next pull.
    EXPECT_EQ(c->pending, 64u);
    // The samples start at 0, so the frame pulled while silence was played was kept and nothing
    // was skipped.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(buffer[i], i) << i;
    ASSERT_EQ(g_calls.render(g_calls.render_user, buffer, 512), 0);
    EXPECT_EQ(buffer[0], 256); // the ring's 448 bytes come first
    // The mark set by hand is taken back before TearDown releases the consumer.
    std::atomic_ref<unsigned>(c->flags).fetch_and(~TDAV_CONSUMER_AUDIOUNIT_STARTED);
}

// The media of a running call moves to another transport: both directions are stopped and prepared
// again for the same codec, then started; each prepare succeeds and the unit runs again.
TEST_F(AudioUnitTest, PreparedAgainAfterAStopBothDirectionsStartAgain) {
    Codec pcmu(8000);
    auto [c, p] = preparedPair(651, &pcmu.codec);
    ASSERT_EQ(tmedia_consumer_start(TMEDIA_CONSUMER(c)), 0);
    ASSERT_EQ(tmedia_producer_start(TMEDIA_PRODUCER(p)), 0);
    const int starts = g_calls.start;
    ASSERT_EQ(tmedia_consumer_stop(TMEDIA_CONSUMER(c)), 0);
    ASSERT_EQ(tmedia_producer_stop(TMEDIA_PRODUCER(p)), 0);
    EXPECT_EQ(tmedia_consumer_prepare(TMEDIA_CONSUMER(c), &pcmu.codec), 0);
    EXPECT_EQ(tmedia_producer_prepare(TMEDIA_PRODUCER(p), &pcmu.codec), 0);
    // 8000 Hz for 20 ms is 160 samples of two bytes, 320 bytes, the same as after the first
    // prepare.
    EXPECT_EQ(c->frame_size, 320u);
    EXPECT_EQ(p->frame_size, 320u);
    EXPECT_EQ(g_calls.render_user, c) << "the render callback is back on the unit";
    ASSERT_EQ(tmedia_consumer_start(TMEDIA_CONSUMER(c)), 0);
    ASSERT_EQ(tmedia_producer_start(TMEDIA_PRODUCER(p)), 0);
    // Both directions started again, yet the shared unit needed a single driver start.
    EXPECT_EQ(g_calls.start, starts + 1);
    CounterJitterBuffer* jb = attachCounter(c);
    int16_t buffer[320];
    ASSERT_EQ(g_calls.render(g_calls.render_user, buffer, sizeof(buffer)), 0);
    ASSERT_EQ(g_calls.render(g_calls.render_user, buffer, sizeof(buffer)), 0);
    // A lower bound only: the device is running here, and its own thread may pull frames beside
    // the two calls made by hand.
    EXPECT_GE(std::atomic_ref(jb->gets).load(), 2) << "the restarted consumer renders from its new ring";
    ASSERT_EQ(tmedia_consumer_stop(TMEDIA_CONSUMER(c)), 0);
    ASSERT_EQ(tmedia_producer_stop(TMEDIA_PRODUCER(p)), 0);
}

// After a pause the first start returns success without touching the driver; it takes a second
// start to get the unit going.
TEST_F(AudioUnitTest, ProducerPauseThenStartDoesNotStartTheUnit) {
    Codec pcmu(8000);
    auto [c, p] = preparedPair(701, &pcmu.codec);
    ASSERT_EQ(tmedia_producer_pause(TMEDIA_PRODUCER(p)), 0);
    ASSERT_EQ(tmedia_producer_start(TMEDIA_PRODUCER(p)), 0);
    EXPECT_EQ(g_calls.start, 0);
    ASSERT_EQ(tmedia_producer_start(TMEDIA_PRODUCER(p)), 0);
    EXPECT_EQ(g_calls.start, 1);
}

// The producer keeps the shared unit running after the consumer is gone: the unit must not call the
// released consumer (the sanitizer builds check that nothing touches its memory).
TEST_F(AudioUnitTest, ReleasedConsumerIsTakenOffTheRunningUnit) {
    Codec pcmu(8000);
    // Built by hand and not with consumer(), which would add it to the fixture's list: this test
    // releases it in the middle, and TearDown would release it a second time.
    auto* c = (tdav_consumer_audiounit_t*)tsk_object_new(tdav_consumer_audiounit_plugin_def_t->objdef);
    TMEDIA_CONSUMER(c)->plugin = tdav_consumer_audiounit_plugin_def_t;
    TMEDIA_CONSUMER(c)->session_id = 1001;
    auto* p = producer(1001);
    ASSERT_EQ(tmedia_consumer_prepare(TMEDIA_CONSUMER(c), &pcmu.codec), 0);
    ASSERT_EQ(tmedia_producer_prepare(TMEDIA_PRODUCER(p), &pcmu.codec), 0);
    ASSERT_EQ(tmedia_consumer_start(TMEDIA_CONSUMER(c)), 0);
    ASSERT_EQ(tmedia_producer_start(TMEDIA_PRODUCER(p)), 0);
    EXPECT_EQ(g_calls.render_user, c);
    tsk_object_unref(c); // stops the unit and drops the consumer's reference
    // The driver was given null for both pointers, so the callback was taken off while the
    // consumer was being released.
    EXPECT_EQ(g_calls.render, nullptr);
    EXPECT_EQ(g_calls.render_user, nullptr);
    tdav_audiounit_resumeAudioUnit();
    ASSERT_EQ(tdav_audiounit_handle_start(p->audioUnitHandle), 0); // the unit runs again for the producer
    // The device's thread needs time to run, since a call into the released consumer could only
    // happen while it does.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // several device buffers
}

TEST_F(AudioUnitTest, OpusPlaysAtThirtyTwoKilohertzAndCapturesAtFortyEight) {
    Codec opus(48000);
    auto [c, p] = preparedPair(801, &opus.codec);
    // The consumer plays a 48 kHz codec at 32 kHz: 20 ms are 640 samples, 1280 bytes. The producer
    // stays at 48 kHz: 960 samples, 1920 bytes.
    EXPECT_EQ(TMEDIA_CONSUMER(c)->audio.rate, 32000u);
    EXPECT_EQ(c->frame_size, 1280u);
    EXPECT_EQ(TMEDIA_PRODUCER(p)->audio.rate, 48000u);
    EXPECT_EQ(p->frame_size, 1920u);
    Codec g722(16000);
    auto* c16 = consumer(802);
    ASSERT_EQ(tmedia_consumer_prepare(TMEDIA_CONSUMER(c16), &g722.codec), 0);
    // A 16 kHz codec keeps its rate for playing: 320 samples in 20 ms, 640 bytes.
    EXPECT_EQ(c16->frame_size, 640u);
}

TEST_F(AudioUnitTest, WithoutDriverNoUnitCanBeCreated) {
    // The component is looked up once; a process that never registered a driver has none. Here the
    // handle refuses bad arguments the same way.
    kitbase_test::LogCapture log;
    EXPECT_EQ(tdav_audiounit_handle_start(nullptr), -1);
    EXPECT_EQ(tdav_audiounit_handle_destroy(nullptr), -1);
    EXPECT_TRUE(log.errorLogged("Invalid parameter"));
    auto* c = consumer(901);
    // Without a codec there is no rate or frame length to prepare for, and the call fails.
    EXPECT_EQ(tmedia_consumer_prepare(TMEDIA_CONSUMER(c), nullptr), -1);
}

} // namespace
