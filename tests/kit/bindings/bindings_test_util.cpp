/*
 * Prepares the media plugins for the tests and records which proxy plugins come and go. The setup
 * registers plugins, then hands the shared recorder to the plugin manager as its callback. Each
 * notification updates the history and the live map under one mutex, then runs the installed hook,
 * if there is one. Readers get copies taken under the same mutex, so they can look while other
 * threads report.
 */
#include "tests/kit/bindings/bindings_test_util.h"

#include <gtest/gtest.h>

#include "kit/bindings/ProxyConsumer.h"
#include "kit/bindings/ProxyProducer.h"
#include "kit/dav/audio/tdav_wav_plugins.h"
#include "kit/dav/tdav.h"
#include "kit/media/tmedia_consumer.h"
#include "kit/media/tmedia_producer.h"

namespace bindings_test {

void setUpMediaFramework() {
    // The static initialiser runs once per process and its result is kept: after a failure, later
    // calls fail the assertion below too.
    static const bool ready = [] {
        if (tdav_init() != 0) return false;
        // Audio plugins registered so far are removed first, leaving the WAV pair as the audio
        // choice.
        tmedia_consumer_plugin_unregister_by_type(tmedia_audio);
        tmedia_producer_plugin_unregister_by_type(tmedia_audio);
        return tmedia_consumer_plugin_register(tdav_consumer_wav_plugin_def_t) == 0 &&
               tmedia_producer_plugin_register(tdav_producer_wav_plugin_def_t) == 0 &&
               twrap_producer_proxy_video_register() && twrap_consumer_proxy_video_register();
    }();
    ASSERT_TRUE(ready);
    if (!ProxyPluginMgr::peekInstance()) ProxyPluginMgr::createInstance(&pluginRecorder());
}

RecordingPluginMgrCallback& pluginRecorder() {
    static RecordingPluginMgrCallback recorder;
    return recorder;
}

int RecordingPluginMgrCallback::OnPluginCreated(uint64_t id, twrap_proxy_plugin_type_t type) {
    std::function<void(uint64_t, twrap_proxy_plugin_type_t)> hook;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mCreated.emplace_back(id, type);
        mLive[id] = type;
        hook = mOnCreated;
    }
    // The hook runs from a copy after the lock is released; the mutex is not recursive, so a hook
    // calling live() under it would deadlock.
    if (hook) hook(id, type);
    return 0;
}

int RecordingPluginMgrCallback::OnPluginDestroyed(uint64_t id, twrap_proxy_plugin_type_t type) {
    std::function<void(uint64_t, twrap_proxy_plugin_type_t)> hook;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mDestroyed.emplace_back(id, type);
        // An id that is not in the map is ignored here but still stays in the destroyed history.
        mLive.erase(id);
        hook = mOnDestroyed;
    }
    if (hook) hook(id, type);
    return 0;
}

std::vector<std::pair<uint64_t, int>> RecordingPluginMgrCallback::created() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCreated;
}

std::vector<std::pair<uint64_t, int>> RecordingPluginMgrCallback::destroyed() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mDestroyed;
}

std::map<uint64_t, int> RecordingPluginMgrCallback::live() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mLive;
}

void RecordingPluginMgrCallback::setHooks(
    std::function<void(uint64_t, twrap_proxy_plugin_type_t)> onCreated,
    std::function<void(uint64_t, twrap_proxy_plugin_type_t)> onDestroyed) {
    std::lock_guard<std::mutex> lock(mLock);
    mOnCreated = std::move(onCreated);
    mOnDestroyed = std::move(onDestroyed);
}

} // namespace bindings_test
