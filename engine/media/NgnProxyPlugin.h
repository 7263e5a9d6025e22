// The base of the application's objects that stand for the call interface's proxy plugins (the camera
// producer, the video consumers): the plugin's id and its state flags.
#pragma once

#include <atomic>
#include <cstdint>

class ProxyPlugin;

namespace zavrel::engine {

class NgnProxyPlugin {
public:
    NgnProxyPlugin(uint64_t id, ProxyPlugin* plugin) : mId(id), mPlugin(plugin) {}
    virtual ~NgnProxyPlugin() = default;
    NgnProxyPlugin(const NgnProxyPlugin&) = delete;
    NgnProxyPlugin& operator=(const NgnProxyPlugin&) = delete;

    // The plugin is gone (its native instance was destroyed): the object is no longer valid and lets go
    // of the call-interface object.
    virtual void makeInvalidate() { mValid = false; }

    uint64_t getId() const { return mId; }
    // The registry key: the id's low 32 bits.
    uint32_t getIdAsNumber() const { return uint32_t(mId); }
    bool isValid() const { return mValid; }
    bool isStarted() const { return mStarted; }
    bool isPaused() const { return mPaused; }
    bool isPrepared() const { return mPrepared; }

protected:
    const uint64_t mId;
    ProxyPlugin* mPlugin; // not owned; the subclass forgets it in makeInvalidate
    std::atomic<bool> mValid{true};
    std::atomic<bool> mStarted{false}, mPaused{false}, mPrepared{false};
};

} // namespace zavrel::engine
