// Helpers of the audio path tests: the plugins registered once, calls of two session managers negotiated
// by offer and answer on 127.0.0.1, signals and their comparison.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kit/base/tsk_buffer.h"
#include "kit/dav/audio/tdav_session_audio.h"
#include "kit/media/tmedia_session.h"
#include "kit/sdp/tsdp_message.h"

namespace dav_test {

// Registers the audio session, G.711, telephone-event, the WAV producer and consumer and the playout
// buffer (once per process).
void registerAudioPlugins();

template <typename F> bool waitFor(F condition, int timeout_ms = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A 16-bit tone at 8 kHz.
std::vector<int16_t> tone(double hz, double seconds, double amplitude = 8000, uint32_t rate = 8000);
// The largest normalised cross-correlation of b against a over lags 0..max_lag (b delayed).
double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t max_lag,
                       size_t* lag = nullptr);
// Energy of the strongest frequency in the signal, by a few Goertzel probes: returns the frequency among
// the candidates with the most energy.
double dominantFrequency(const std::vector<int16_t>& s, const std::vector<double>& candidates,
                         uint32_t rate = 8000);

// One side of a call: a session manager, its producer source and consumer sink.
class Side {
public:
    Side(bool offerer, const std::vector<int16_t>& source);
    ~Side();
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    tmedia_session_mgr_t* mgr() const { return mgr_; }
    tdav_session_audio_t* audio() const;
    // What the consumer played so far is only safe to read after stop.
    std::vector<int16_t> received() const;
    int32_t stat(const char* key) const;
    std::string lo();

private:
    tmedia_session_mgr_t* mgr_ = nullptr;
    tsk_buffer_t* source_ = nullptr;
    tsk_buffer_t* sink_ = nullptr;
};

// Negotiates a's offer with b's answer (optionally rewriting the texts on the way), sets the SIP names
// and starts both. Returns false on any failure.
bool negotiateAndStart(Side& a, Side& b, const std::string& call_id = "call-1");
bool applyRemote(Side& side, const std::string& sdp, tmedia_ro_type_t type);

std::string sdpText(const tsdp_message_t* sdp);

} // namespace dav_test
