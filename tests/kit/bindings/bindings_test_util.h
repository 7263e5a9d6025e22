// What the call interface's tests share: the media framework set up once (the proxy video plugins in
// place of the camera and the view, the WAV plugins in place of the sound device), and a plugin manager
// callback that records what it hears.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "kit/bindings/ProxyPluginMgr.h"

namespace bindings_test {

// Registers the framework's plugins once, then the proxies and the WAV audio plugins; creates the plugin
// manager with the shared recorder as its callback. Call from every fixture's SetUp.
void setUpMediaFramework();

class RecordingPluginMgrCallback : public ProxyPluginMgrCallback {
public:
    int OnPluginCreated(uint64_t id, twrap_proxy_plugin_type_t type) override;
    int OnPluginDestroyed(uint64_t id, twrap_proxy_plugin_type_t type) override;

    // (id, type) in the order heard.
    std::vector<std::pair<uint64_t, int>> created() const;
    std::vector<std::pair<uint64_t, int>> destroyed() const;
    // Plugins created and not destroyed yet.
    std::map<uint64_t, int> live() const;
    // What happens on creation and destruction beyond the record (the call tests install their fakes).
    void setHooks(std::function<void(uint64_t, twrap_proxy_plugin_type_t)> onCreated,
                  std::function<void(uint64_t, twrap_proxy_plugin_type_t)> onDestroyed);

private:
    mutable std::mutex mLock;
    std::vector<std::pair<uint64_t, int>> mCreated, mDestroyed;
    std::map<uint64_t, int> mLive;
    std::function<void(uint64_t, twrap_proxy_plugin_type_t)> mOnCreated, mOnDestroyed;
};

RecordingPluginMgrCallback& pluginRecorder();

} // namespace bindings_test
