/*
 * Holds the process-wide settings sink and the recorder that remembers what was pushed. The sink
 * is made on first use and can be swapped at run time; one mutex guards the pointer, another each
 * recorder's state.
 */
#include "engine/media/NgnMediaSettingsSink.h"

#include "engine/media/NgnMediaDefaultsSink.h"

namespace zavrel::engine {

namespace {
std::mutex g_sinkMutex; // guards g_sink
std::shared_ptr<NgnMediaSettingsSink> g_sink;
} // namespace

std::shared_ptr<NgnMediaSettingsSink> NgnMediaSettingsSink::current() {
    std::lock_guard lock(g_sinkMutex);
    // Made under the lock, so two first callers get the same sink.
    if (!g_sink) g_sink = std::make_shared<NgnMediaDefaultsSink>();
    return g_sink;
}

void NgnMediaSettingsSink::install(std::shared_ptr<NgnMediaSettingsSink> sink) {
    std::lock_guard lock(g_sinkMutex);
    // Callers that already hold the previous sink keep it alive and go on pushing to it; only
    // later current() calls see the new one.
    g_sink = sink ? std::move(sink) : std::make_shared<NgnMediaDefaultsSink>();
}

bool NgnRecordingMediaSettingsSink::defaultsSetPrefVideoSize(int size) {
    std::lock_guard lock(mutex_);
    state_.prefVideoSize = size;
    state_.calls.emplace_back("defaultsSetPrefVideoSize");
    return true;
}

bool NgnRecordingMediaSettingsSink::defaultsSetProfile(int profile) {
    std::lock_guard lock(mutex_);
    state_.profile = profile;
    state_.calls.emplace_back("defaultsSetProfile");
    return true;
}

bool NgnRecordingMediaSettingsSink::defaultsSetIceEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    state_.iceEnabled = enabled ? 1 : 0;
    state_.calls.emplace_back("defaultsSetIceEnabled");
    return true;
}

bool NgnRecordingMediaSettingsSink::defaultsSetSRTPMode(int mode) {
    std::lock_guard lock(mutex_);
    state_.srtpMode = mode;
    state_.calls.emplace_back("defaultsSetSRTPMode");
    return true;
}

bool NgnRecordingMediaSettingsSink::setCodecPriority(int64_t codecId, int priority) {
    std::lock_guard lock(mutex_);
    // Appended, not replaced: pushing (8, 1) and then (8, 2) leaves both pairs, and the last one
    // is the latest.
    state_.priorities.emplace_back(codecId, priority);
    state_.calls.emplace_back("setCodecPriority");
    return true;
}

void NgnRecordingMediaSettingsSink::setCodecs(int64_t mask) {
    std::lock_guard lock(mutex_);
    state_.codecs = mask;
    state_.codecsSet = true;
    state_.calls.emplace_back("setCodecs");
}

NgnRecordingMediaSettingsSink::State NgnRecordingMediaSettingsSink::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void NgnRecordingMediaSettingsSink::clear() {
    std::lock_guard lock(mutex_);
    // Values go back to -1 and both histories are emptied.
    state_ = State{};
}

} // namespace zavrel::engine
