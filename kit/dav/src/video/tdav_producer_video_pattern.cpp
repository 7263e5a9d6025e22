/*
 * Draws moving colour bars in planar 4:2:0 and hands each picture to the producer's encode
 * callback from a thread of its own. Preparing copies size and rate from the codec, starting
 * refuses a zero size, allocates the one frame buffer and launches the thread, and stopping clears
 * the running flag, wakes the thread and joins it. The same buffer is redrawn for each frame, so a
 * callback that needs the pixels later has to copy them.
 */
#include "kit/dav/video/tdav_producer_video_pattern.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "kit/base/tsk_condwait.h"
#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_thread.h"
#include "kit/base/tsk_time.h"

namespace {

struct tdav_producer_video_pattern_t {
    TMEDIA_DECLARE_PRODUCER;
    tsk_thread_handle_t* thread;
    tsk_condwait_handle_t* wake; // stop wakes the thread out of its pacing wait
    std::atomic<bool> running;
    std::vector<uint8_t>* frame;
};

constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                 {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

void* pattern_thread(void* arg) {
    tsk_thread_set_name("video-pattern");
    auto* self = (tdav_producer_video_pattern_t*)arg;
    tmedia_producer_t* base = TMEDIA_PRODUCER(self);
    const int fps = base->video.fps > 0 ? base->video.fps : 15;
    const uint64_t start = tsk_time_now();
    for (uint64_t index = 0; self->running; ++index) {
        // Due times count from the start, not from the previous frame, so rounding does not add
        // up: at 30 fps frames 1, 2 and 3 fall due at 33, 66 and 100 ms. Late frames are drawn
        // without a wait until the schedule is caught up.
        const uint64_t due = start + index * 1000 / (uint64_t)fps;
        const uint64_t now = tsk_time_now();
        if (due > now) tsk_condwait_timedwait(self->wake, due - now);
        if (!self->running) break;
        tdav_producer_video_pattern_draw(index, (unsigned)base->video.width, (unsigned)base->video.height,
                                         self->frame->data());
        if (base->enc_cb.callback)
            base->enc_cb.callback(base->enc_cb.callback_data, self->frame->data(), self->frame->size());
    }
    return nullptr;
}

int pattern_set(tmedia_producer_t*, const tmedia_param_t*) {
    return 0;
}

int pattern_prepare(tmedia_producer_t* producer, const tmedia_codec_t* codec) {
    if (!producer || !codec || !(codec->type & tmedia_video)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(codec);
    producer->video.chroma = tmedia_chroma_yuv420p;
    producer->video.fps = (int)video->out.fps;
    producer->video.width = video->out.width;
    producer->video.height = video->out.height;
    return 0;
}

int pattern_start(tmedia_producer_t* producer) {
    auto* self = (tdav_producer_video_pattern_t*)producer;
    if (self->running) return 0;
    const tsk_size_t w = producer->video.width, h = producer->video.height;
    if (!w || !h) {
        TSK_DEBUG_ERROR("Not prepared");
        return -1;
    }
    self->frame->assign((w * h * 3) / 2, 0);
    // Set before the thread exists, because its loop tests the flag at once and would otherwise
    // end without drawing.
    self->running = true;
    if (tsk_thread_create(&self->thread, pattern_thread, self) != 0) {
        self->running = false;
        return -2;
    }
    return 0;
}

int pattern_stop(tmedia_producer_t* producer) {
    auto* self = (tdav_producer_video_pattern_t*)producer;
    if (!self->running) return 0;
    self->running = false;
    // The wait is timed, so a wake-up sent just before it begins delays the join by one frame wait
    // at most.
    tsk_condwait_broadcast(self->wake);
    if (self->thread) tsk_thread_join(&self->thread);
    return 0;
}

int pattern_pause(tmedia_producer_t*) {
    return 0;
}

void* pattern_ctor(void* obj, va_list*) {
    auto* self = (tdav_producer_video_pattern_t*)obj;
    tmedia_producer_init(TMEDIA_PRODUCER(self));
    // The object arrives as raw memory, so the atomic is constructed in place before start or stop
    // reads it.
    new (&self->running) std::atomic<bool>(false);
    self->frame = new (std::nothrow) std::vector<uint8_t>();
    self->wake = tsk_condwait_create();
    return (self->frame && self->wake) ? obj : nullptr;
}

void* pattern_dtor(void* obj) {
    auto* self = (tdav_producer_video_pattern_t*)obj;
    // Has to come first: the thread it joins uses the frame and the wake handle released below.
    pattern_stop(TMEDIA_PRODUCER(self));
    tmedia_producer_deinit(TMEDIA_PRODUCER(self));
    delete self->frame;
    if (self->wake) tsk_condwait_destroy(&self->wake);
    return obj;
}

const tsk_object_def_t kPatternDef = {sizeof(tdav_producer_video_pattern_t), pattern_ctor, pattern_dtor,
                                      nullptr};
const tmedia_producer_plugin_def_t kPatternPlugin = {&kPatternDef,  tmedia_video,    "Moving test pattern",
                                                     pattern_set,   pattern_prepare, pattern_start,
                                                     pattern_pause, pattern_stop};

} // namespace

const tmedia_producer_plugin_def_t* tdav_producer_video_pattern_plugin_def_t = &kPatternPlugin;

void tdav_producer_video_pattern_draw(uint64_t index, unsigned width, unsigned height, uint8_t* out) {
    if (!out || !width || !height) return;
    const unsigned cw = (width + 1) / 2, ch = (height + 1) / 2;
    uint8_t* y = out;
    uint8_t* u = out + (size_t)width * height;
    uint8_t* v = u + (size_t)cw * ch;
    // Each frame moves the bars 4 pixels to the left. At width 640 a bar is 80 wide, so at frame
    // 20 column 0 shows bar 1.
    const unsigned shift = (unsigned)(index * 4);
    const unsigned bar_w = width / 8 ? width / 8 : 1;
    // The bars are the same on every row: one row is worked out, the others are copies of it.
    for (unsigned col = 0; col < width; ++col)
        y[col] = kBars[((col + shift) / bar_w) % 8][0];
    for (unsigned row = 1; row < height; ++row)
        memcpy(y + (size_t)row * width, y, width);
    for (unsigned col = 0; col < cw; ++col) {
        // One chroma column covers two luma columns; the doubling keeps colour and brightness in
        // the same bar.
        const unsigned bar = ((col * 2 + shift) / bar_w) % 8;
        u[col] = kBars[bar][1];
        v[col] = kBars[bar][2];
    }
    for (unsigned row = 1; row < ch; ++row) {
        memcpy(u + (size_t)row * cw, u, cw);
        memcpy(v + (size_t)row * cw, v, cw);
    }
    // A square bouncing diagonally.
    const unsigned side = height / 4 ? height / 4 : 1;
    const unsigned span_x = width > side ? width - side : 1, span_y = height > side ? height - side : 1;
    const unsigned px = (unsigned)((index * 7) % (2 * span_x)), py = (unsigned)((index * 5) % (2 * span_y));
    // The position climbs to the span and comes back: at 640x480 side is 120 and span_x 520, so
    // frame 80 has px 560 and x0 480, on its way back.
    const unsigned x0 = px < span_x ? px : 2 * span_x - px, y0 = py < span_y ? py : 2 * span_y - py;
    for (unsigned row = y0; row < y0 + side && row < height; ++row) {
        // Luma alone is written, so the square keeps the colours of the bars beneath it.
        memset(y + (size_t)row * width + x0, 250, std::min(side, width - x0));
    }
    // A checker band along the bottom whose phase follows the frame number.
    const unsigned band = height / 10;
    // Cells are 8x8 and swap brightness from one frame to the next; a height under 10 gives a band
    // of 0 rows.
    for (unsigned row = height - band; row < height; ++row) {
        for (unsigned col = 0; col < width; ++col) {
            y[(size_t)row * width + col] = (((col / 8) + (row / 8) + index) & 1) ? 200 : 40;
        }
    }
}
