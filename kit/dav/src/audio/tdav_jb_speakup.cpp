/*
 * Puts voice frames back in order and plays them out after a delay that adapts to the network.
 * Putting a voice frame records its arrival delay in a sorted history, from which a target delay
 * is chosen by weighing lateness against loss; getting moves the current delay towards that target
 * and yields a frame, a request to interpolate, or nothing. Control frames wait in their own list
 * and are served first. All times share one unit. Nothing here locks, so calls on one buffer must
 * be serialised by the caller.
 */
#include "kit/dav/audio/tdav_jb_speakup.h"

#include <cstdlib>
#include <cstring>

namespace {
// These hooks are shared by all buffers, and a null one silences its messages.
jb_output_function_t g_warn = nullptr;
jb_output_function_t g_err = nullptr;
jb_output_function_t g_dbg = nullptr;

#define jb_dbg(...) (g_dbg ? g_dbg(__VA_ARGS__) : (void)0)
#define jb_err(...) (g_err ? g_err(__VA_ARGS__) : (void)0)

// Positional, so the order must follow the fields of jb_settings.
const jb_settings kDefaults = {0, 0, 0, 30, 60, 250, 6000};

// Frees the nodes and their data. Voice frames form a ring, which has no null end until it is
// opened; control frames are a plain list linked by next alone.
void free_list(jb_frame** head, bool circular) {
    jb_frame* f = *head;
    if (!f) return;
    if (circular) f->prev->next = nullptr; // open the ring
    while (f) {
        jb_frame* next = f->next;
        free(f->data);
        free(f);
        f = next;
    }
    *head = nullptr;
}

// Inserts value into the ascending array a of n values, after any equal ones.
void sorted_insert(int32_t* a, int n, int32_t value) {
    // The array needs room for n + 1 values. Inserting 30 into 10, 20, 40 shifts 40 up and gives
    // 10, 20, 30, 40.
    int i = n;
    while (i > 0 && a[i - 1] > value) {
        a[i] = a[i - 1];
        --i;
    }
    a[i] = value;
}

// Removes a single occurrence, since equal delays are common and each belongs to its own record. A
// value that is absent changes nothing.
void sorted_remove(int32_t* a, int n, int32_t value) {
    for (int i = 0; i < n; ++i) {
        if (a[i] == value) {
            memmove(a + i, a + i + 1, size_t(n - i - 1) * sizeof(int32_t));
            return;
        }
    }
}

// hist_pointer counts records since the last reset without wrapping, so it is capped here and
// reduced modulo the size where a slot is needed.
int valid_records(const jb_buffer* jb) {
    return jb->hist_pointer < JB_HISTORY_SIZE ? jb->hist_pointer : JB_HISTORY_SIZE;
}

// Keeps the ring sorted by timestamp, with the earliest frame at the head and the latest at
// head->prev. Searching from the latest end is short when frames arrive nearly in order.
void put_voice_frame(jb_buffer* jb, jb_frame* frame) {
    jb_frame* head = jb->voiceframes;
    if (!head) {
        frame->next = frame->prev = frame;
        jb->voiceframes = frame;
        return;
    }
    jb_frame* last = head->prev;
    if (frame->ts < last->ts) jb->info.frames_ooo++;
    // After every frame of equal or smaller timestamp: walk back from the latest.
    jb_frame* after = last;
    // The walk also stops at the head, so the test after it must tell the two cases apart. In a
    // ring of 20, 40, 60, a frame at 50 goes in after 40, while one at 10 stops at 20 and becomes
    // the new head.
    while (after->ts > frame->ts && after != head)
        after = after->prev;
    if (after == head && head->ts > frame->ts) {
        // New earliest frame: goes before the head.
        frame->next = head;
        frame->prev = head->prev;
        head->prev->next = frame;
        head->prev = frame;
        jb->voiceframes = frame;
        return;
    }
    frame->prev = after;
    frame->next = after->next;
    after->next->prev = frame;
    after->next = frame;
}

// Unlinks the earliest frame. The caller then owns the node and its data and must free the node.
jb_frame* get_voice_frame(jb_buffer* jb) {
    jb_frame* f = jb->voiceframes;
    if (!f) return nullptr;
    if (f->next == f) {
        jb->voiceframes = nullptr;
    } else {
        f->prev->next = f->next;
        f->next->prev = f->prev;
        jb->voiceframes = f->next;
    }
    f->next = f->prev = nullptr;
    return f;
}

// On failure the data still belongs to the caller, which has to free it.
jb_frame* new_frame(void* data, int type, int32_t ms, int32_t ts, int codec) {
    jb_frame* f = (jb_frame*)calloc(1, sizeof(jb_frame));
    if (!f) {
        jb_err("cannot allocate frame\n");
        return nullptr;
    }
    f->data = data;
    f->type = type;
    f->ms = ms;
    f->ts = ts;
    f->codec = codec;
    return f;
}

void put_control(jb_buffer* jb, void* data, int32_t ts) {
    jb_frame* f = new_frame(data, JB_TYPE_CONTROL, 0, ts, 0);
    if (!f) {
        free(data);
        return;
    }
    jb_dbg("pC");
    // Walking the links rather than the nodes makes insertion at the head an ordinary case. Frames
    // with equal timestamps keep their order of arrival.
    jb_frame** at = &jb->controlframes;
    while (*at && (*at)->ts <= ts)
        at = &(*at)->next;
    f->next = *at;
    *at = f;
}

// Starts from a delay that covers the whole recorded range, then tries shorter ones that give up
// the latest frames, and keeps the one with the best estimated quality. Needs at least one record,
// which put_voice has just added.
void choose_target(jb_buffer* jb, int codec) {
    const int n = valid_records(jb);
    const int last = n - 1;
    const int32_t* sorted = jb->hist_sorted_delay;
    // With 101 records the quartiles are entries 75 and 25, and the minimum is entry 2, so that a
    // couple of unusually early frames do not set the base.
    jb->info.iqr = sorted[3 * last / 4] - sorted[last / 4];
    jb->min = sorted[last / 50];
    const int32_t range = sorted[last] - jb->min;
    const int32_t q = jb->info.iqr;
    // The wider the delays spread, the more loss in percent the search may explore: a spread of 60
    // lets it go on until the loss reaches 11.
    const int threshold = q > 200 ? 25 : q > 100 ? 20 : q > 50 ? 11 : 5;

    int32_t best = range;
    // With fewer than 12 records the full range is taken as it stands.
    if (n >= 12) {
        float best_mos = jb_estimate_mos(0, range, codec);
        int idx = last;
        int dropped = 0;
        while (true) {
            const int32_t current = sorted[idx];
            bool final_candidate = false;
            int j = idx;
            // Moves down to the next smaller delay, as frames with equal delays are lost together.
            // With 20 records ending in 50, 90, 90, the first step drops two frames and gives a
            // loss of 10 percent. Reaching half of the records ends the search after that
            // candidate.
            while (true) {
                --j;
                ++dropped;
                if (j < 0) break;
                if (dropped >= n / 2) {
                    final_candidate = true;
                    break;
                }
                if (sorted[j] < current) break;
            }
            if (j < 0) break;
            idx = j;
            const int loss = dropped * 100 / n;
            const float mos = jb_estimate_mos(float(loss), sorted[idx] - jb->min, codec);
            if (mos > best_mos) {
                best_mos = mos;
                best = sorted[idx] - jb->min;
            }
            // Tested after the candidate was scored, so the one that reaches the threshold can
            // still win.
            if (final_candidate || loss >= threshold) break;
        }
    }
    jb->target = jb->min + best;
    // A limit of zero means no limit. The minimum is applied last and wins if the two conflict.
    if (jb->settings.max_jb && jb->target > jb->settings.max_jb) jb->target = jb->settings.max_jb;
    if (jb->settings.min_jb && jb->target < jb->settings.min_jb) jb->target = jb->settings.min_jb;
}

void put_voice(jb_buffer* jb, void* data, int32_t ms, int32_t ts, int32_t now, int codec) {
    const int n_before = valid_records(jb);
    // A timestamp still in the history is a duplicate even if its frame has already been played,
    // so it must not be queued or counted in the delays again.
    for (int i = 0; i < n_before; ++i) {
        if (jb->hist_sorted_timestamp[i] == ts) {
            free(data);
            jb->info.frames_dropped_twice++;
            jb_dbg("pT");
            return;
        }
    }
    jb_dbg("pV");
    const int slot = jb->hist_pointer % JB_HISTORY_SIZE;
    int n = n_before;
    // The slot about to be overwritten must first leave both sorted arrays, or they would stop
    // matching the history.
    if (jb->hist_pointer >= JB_HISTORY_SIZE) {
        sorted_remove(jb->hist_sorted_delay, n, jb->hist[slot].delay);
        sorted_remove(jb->hist_sorted_timestamp, n, jb->hist[slot].ts);
        --n;
    }
    // Only differences between delays matter, as the sender's clock may start anywhere. Arrival at
    // 1000 with timestamp 940 gives 60.
    const int32_t delay = now - ts;
    sorted_insert(jb->hist_sorted_delay, n, delay);
    sorted_insert(jb->hist_sorted_timestamp, n, ts);
    jb->hist[slot] = {delay, ts, ms, codec};
    jb->hist_pointer++;

    // A running average that moves by a sixteenth of each change: delays of 60 and then 92 differ
    // by 32 and raise a jitter of 0 to 2. A last delay of 0 counts as having none.
    int32_t d = jb->last_delay ? std::abs(delay - jb->last_delay) : 0;
    jb->info.jitter = jb->info.jitter + (d - jb->info.jitter) / 16;
    jb->last_delay = delay;
    choose_target(jb, codec);

    jb_frame* f = new_frame(data, JB_TYPE_VOICE, ms, ts, codec);
    if (!f) {
        free(data);
        return;
    }
    put_voice_frame(jb, f);
}

// A begin of 0 means that the start is unknown, which turns off the late check when voice resumes.
void enter_silence(jb_buffer* jb, int32_t begin) {
    jb->info.silence = 1;
    jb->silence_begin_ts = begin;
}

// Each pass either returns or changes the delay or the queue and then looks again, so one call may
// discard several late frames before it finds one to play.
int get_voicecase(jb_buffer* jb, void** data, int32_t now, int32_t interpl) {
    while (true) {
        jb_frame* f = jb->voiceframes;
        // now - current is the playout position: at 1000 with a delay of 60, frames stamped up to
        // 940 are due.
        const bool due = f && f->ts <= now - jb->current;
        if (due && f->type == JB_TYPE_SILENCE) {
            f = get_voice_frame(jb);
            *data = f->data;
            enter_silence(jb, f->ts);
            free(f);
            jb_dbg("gs");
            return JB_OK;
        }
        if (jb->info.silence) {
            // During silence the delay can jump straight to the target, since no speech is playing
            // that the jump could disturb.
            jb->current = jb->target;
            if (!f || f->ts > now - jb->current) {
                jb_dbg("gS");
                return JB_EMPTY;
            }
            f = get_voice_frame(jb);
            // Voice stamped before the silence began belongs to speech that is already over, so it
            // is discarded.
            if (jb->silence_begin_ts && f->ts < jb->silence_begin_ts) {
                jb->info.frames_late++;
                free(f->data);
                free(f);
                jb_dbg("gL");
                continue;
            }
            jb->info.silence = 0;
            jb->silence_begin_ts = 0;
            jb->next_voice_time = f->ts + f->ms;
            jb->info.last_voice_ms = f->ms;
            *data = f->data;
            free(f);
            jb_dbg("gP");
            return JB_OK;
        }
        const int32_t diff = jb->target - jb->current;
        // Too large a gap to close step by step: the history is dropped and silence entered, where
        // the delay is set directly to the target.
        if (std::abs(diff) > jb->settings.max_diff) {
            jb_err("wakko diff in get_voicecase\n");
            jb->hist_pointer = 0;
            enter_silence(jb, 0);
            return JB_NOFRAME;
        }
        if (diff > 0 && (jb->last_adjustment + jb->settings.wait_grow < now || !f ||
                         f->ts > now + jb->current + interpl)) {
            // With an interpolation length of 20, a gap of 8 is closed at once and a gap of 50 is
            // narrowed by 20.
            if (diff < interpl / 2) {
                jb->current += diff;
                jb_dbg("ag");
            } else {
                jb->current += interpl;
                jb_dbg("aG");
            }
            jb->last_adjustment = now;
            continue;
        }
        // Shrinking waits longer than the target alone would ask: the excess must be above
        // extra_delay. With a delay of 200, a target of 100 and an extra of 60, a due frame of 20
        // is dropped and the delay becomes 180.
        if (diff < 0 && jb->last_adjustment + jb->settings.wait_shrink < now &&
            jb->current - jb->target > jb->settings.extra_delay) {
            jb->last_adjustment = now;
            if (due) {
                f = get_voice_frame(jb);
                jb->info.frames_dropped++;
                jb->current -= f->ms;
                free(f->data);
                free(f);
                jb_dbg("as");
            } else {
                jb->current -= interpl;
                jb_dbg("aS");
            }
            continue;
        }
        // The last frame still covers the playout position: at 1000 with a delay of 60 the
        // position is 940, and if the next voice is due at 960 nothing is needed yet.
        if (now - jb->current < jb->next_voice_time) {
            jb_dbg("aN");
            return JB_NOFRAME;
        }
        if (!due) {
            // Interpolation stands in for the missing voice, so the expected time moves on by its
            // length. At the limit this last one is still returned, but the next call finds the
            // buffer in silence; a limit of zero never does this.
            jb->cnt_successive_interp++;
            if (jb->settings.max_successive_interp &&
                jb->cnt_successive_interp >= jb->settings.max_successive_interp) {
                enter_silence(jb, jb->next_voice_time);
            }
            jb->next_voice_time += interpl;
            jb_dbg("aI");
            return JB_INTERP;
        }
        f = get_voice_frame(jb);
        // Its place in time has already been played or interpolated, so playing it now would
        // repeat that stretch.
        if (f->ts < jb->next_voice_time) {
            jb->info.frames_late++;
            free(f->data);
            free(f);
            jb_dbg("aL");
            continue;
        }
        jb->next_voice_time = f->ts + f->ms;
        jb->cnt_successive_interp = 0;
        jb->info.last_voice_ms = f->ms;
        *data = f->data;
        free(f);
        jb_dbg("aP");
        return JB_OK;
    }
}
} // namespace

void jb_setoutput(jb_output_function_t warn, jb_output_function_t err, jb_output_function_t dbg) {
    g_warn = warn;
    g_err = err;
    g_dbg = dbg;
}

jb_buffer* jb_create() {
    jb_buffer* jb = (jb_buffer*)calloc(1, sizeof(jb_buffer));
    if (!jb) {
        jb_err("cannot allocate jitterbuffer\n");
        return nullptr;
    }
    // The zeroed allocation means empty lists and an empty history. Starting in silence makes the
    // first voice frame take its delay from the target.
    jb->settings = kDefaults;
    jb->info.silence = 1;
    jb_dbg("N");
    return jb;
}

// Drops voice frames, statistics and history but keeps control frames and settings; jb_reset_all
// clears those as well.
void jb_reset(jb_buffer* jb) {
    if (!jb) {
        jb_err("no jitterbuffer in jb_reset()\n");
        return;
    }
    jb_dbg("R");
    free_list(&jb->voiceframes, true);
    memset(&jb->info, 0, sizeof(jb->info));
    jb->hist_pointer = 0;
    jb->silence_begin_ts = 0;
    // Must follow the memset, which has just cleared this flag along with the statistics.
    jb->info.silence = 1;
}

void jb_reset_all(jb_buffer* jb) {
    if (!jb) {
        jb_err("no jitterbuffer in jb_reset_all()\n");
        return;
    }
    jb_dbg("r");
    free_list(&jb->controlframes, false);
    jb_reset(jb);
    // Settings changed by the caller are lost here and have to be applied again.
    jb->settings = kDefaults;
}

void jb_destroy(jb_buffer* jb) {
    if (!jb) {
        jb_err("no jitterbuffer in jb_destroy()\n");
        return;
    }
    jb_dbg("D");
    jb_reset_all(jb);
    free(jb);
}

// Takes ownership of data on every path, including a null buffer, an unknown type or a failed
// allocation, and releases it with free, so it must come from malloc.
void jb_put(jb_buffer* jb, void* data, int type, int32_t ms, int32_t ts, int32_t now, int codec) {
    if (!jb) {
        jb_err("no jitterbuffer in jb_put()\n");
        free(data);
        return;
    }
    jb->info.frames_received++;
    switch (type) {
    case JB_TYPE_SILENCE: {
        jb_dbg("pS");
        jb_frame* f = new_frame(data, JB_TYPE_SILENCE, ms, ts, codec);
        if (f)
            put_voice_frame(jb, f);
        else
            free(data);
        break;
    }
    case JB_TYPE_CONTROL:
        put_control(jb, data, ts);
        break;
    case JB_TYPE_VOICE:
        put_voice(jb, data, ms, ts, now, codec);
        break;
    default:
        jb_err("jb_put(): type not known\n");
        free(data);
        break;
    }
}

// On JB_OK the caller owns the data. Any other result from an existing buffer leaves the pointer
// null, while JB_NOJB leaves it untouched.
int jb_get(jb_buffer* jb, void** data, int32_t now, int32_t interpl) {
    if (!jb) {
        jb_err("no jitterbuffer in jb_get()\n");
        return JB_NOJB;
    }
    *data = nullptr;
    // Control frames leave in timestamp order but do not wait for their time to come.
    if (jb_frame* c = jb->controlframes) {
        jb->controlframes = c->next;
        *data = c->data;
        free(c);
        jb_dbg("gC");
        return JB_OK;
    }
    return get_voicecase(jb, data, now, interpl);
}

// A straight-line estimate from loss p in percent and delay d: in the default case, 2 percent and
// 100 give 4.42 - 1.26 - 0.71 = 2.45. The result is not clamped, which suits choose_target, as it
// only compares estimates.
float jb_estimate_mos(float p, int32_t d, int codec) {
    float a, b;
    switch (codec) {
    case 3:
        a = 4.42f, b = -0.087f;
        break;
    case 4:
    case 5:
        a = 4.13f, b = -0.14f;
        break;
    case 6:
        a = 3.99f, b = -0.16f;
        break;
    case 8:
        a = 4.31f, b = -0.23f;
        break;
    default:
        a = 4.42f, b = -0.63f;
        break;
    }
    return a + b * p - 0.0071f * float(d);
}
