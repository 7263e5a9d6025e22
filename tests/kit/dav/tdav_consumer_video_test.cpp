/*
 * Runs a video consumer twice, first with no jitter buffer plugin for video and then with a stub
 * one, and checks its defaults, its refusals and how it opens the buffer. The stub stores nothing
 * and only notes its calls in globals, which the test reads after the puts. The plain consumer has
 * to come first, because its put must fail for want of a plugin.
 */
#include <gtest/gtest.h>

#include "kit/dav/video/tdav_consumer_video.h"
#include "kit/rtp/trtp_rtp_header.h"
#include "tests/kit/dav/video_test_util.h"

using video_test::Ref;

namespace {

struct TestJb {
    TMEDIA_DECLARE_JITTER_BUFFER;
};
// Nothing resets these, so the expected counts are totals since the process started.
int g_opens = 0, g_puts = 0;
uint32_t g_frame_duration = 0, g_rate = 0;

int jb_open(tmedia_jitterbuffer_t*, uint32_t frame_duration, uint32_t rate) {
    ++g_opens;
    g_frame_duration = frame_duration;
    g_rate = rate;
    return 0;
}
int jb_put(tmedia_jitterbuffer_t*, void*, tsk_size_t, const tsk_object_t*) {
    return ++g_puts, 0;
}
void* jb_ctor(void* self, va_list*) {
    return self;
}
void* jb_dtor(void* self) {
    return self;
}
const tsk_object_def_t kTestJbDef = {sizeof(TestJb), jb_ctor, jb_dtor, nullptr};
// The initialisers go by position, so jb_open and jb_put must keep their places among the null
// slots.
const tmedia_jitterbuffer_plugin_def_t kTestJb = {
    &kTestJbDef, tmedia_video, "test video jb", nullptr, jb_open, nullptr, jb_put, nullptr, nullptr, nullptr};

TEST(ConsumerVideo, DefaultsAndJitterBufferOpenedOnFirstPut) {
    tdav_consumer_video_t plain = {};
    ASSERT_EQ(tdav_consumer_video_init(&plain), 0);
    EXPECT_EQ(plain.__consumer__.video.fps, 15);
    EXPECT_EQ(plain.__consumer__.video.display.width, 176u);
    EXPECT_TRUE(plain.__consumer__.video.display.auto_resize);
    Ref<trtp_rtp_header_t> hdr(trtp_rtp_header_create(1, 2, 3, 104, tsk_true));
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(tdav_consumer_video_put(&plain, data, sizeof data, hdr.get()), -1); // no video jitter buffer
    tdav_consumer_video_deinit(&plain);

    ASSERT_EQ(tmedia_jitterbuffer_plugin_register(&kTestJb), 0);
    tdav_consumer_video_t consumer = {};
    ASSERT_EQ(tdav_consumer_video_init(&consumer), 0);
    ASSERT_NE(consumer.jitterbuffer, nullptr);
    EXPECT_EQ(tdav_consumer_video_put(&consumer, data, sizeof data, hdr.get()), 0);
    EXPECT_EQ(tdav_consumer_video_put(&consumer, data, sizeof data, hdr.get()), 0);
    // Refused for its null header before reaching the stub, so g_puts stays at 2.
    EXPECT_EQ(tdav_consumer_video_put(&consumer, data, sizeof data, nullptr), -1);
    EXPECT_EQ(g_opens, 1);
    // Integer division: 1000 / 15 gives 66 milliseconds.
    EXPECT_EQ(g_frame_duration, 1000u / 15);
    EXPECT_EQ(g_rate, 90000u);
    EXPECT_EQ(g_puts, 2);
    tdav_consumer_video_deinit(&consumer);
    // The registry outlives this test, so the stub is taken out again.
    tmedia_jitterbuffer_plugin_unregister_by_type(tmedia_video);
}

} // namespace
