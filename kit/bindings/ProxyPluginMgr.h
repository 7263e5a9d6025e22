// The one registry of the call interface's proxy plugins: each native proxy consumer or producer that
// the media framework creates gets a call-interface object (ProxyVideoConsumer, ProxyVideoProducer)
// kept here under a unique id, and the application hears of it through ProxyPluginMgrCallback.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kit/base/tsk_object.h"

class ProxyVideoConsumer;
class ProxyVideoProducer;

// Plugin types.
enum twrap_proxy_plugin_type_t {
    twrap_proxy_plugin_video_producer = 1,
    twrap_proxy_plugin_video_consumer = 3,
};

class ProxyPlugin {
public:
    ProxyPlugin(uint64_t id, twrap_proxy_plugin_type_t type) : mId(id), mType(type) {}
    virtual ~ProxyPlugin() = default;
    ProxyPlugin(const ProxyPlugin&) = delete;
    ProxyPlugin& operator=(const ProxyPlugin&) = delete;

    virtual bool operator==(const ProxyPlugin& other) const { return mId == other.mId; }
    // The native plugin instance given is the one this object stands for.
    virtual bool isWrapping(const tsk_object_t* wrappedPlugin) const = 0;
    // The id of the media session that owns the native instance; 0 when there is none.
    virtual uint64_t getMediaSessionId() const = 0;

    uint64_t getId() const { return mId; }
    twrap_proxy_plugin_type_t getType() const { return mType; }

private:
    const uint64_t mId;
    const twrap_proxy_plugin_type_t mType;
};

// Implemented by the application. Called on the media framework's threads when a native proxy instance
// is created (after its object is in the registry) and when it is destroyed (before its object is
// deleted: drop every pointer to it here). Returns 0 for success.
class ProxyPluginMgrCallback {
public:
    ProxyPluginMgrCallback() = default;
    virtual ~ProxyPluginMgrCallback() = default;
    virtual int OnPluginCreated(uint64_t id, twrap_proxy_plugin_type_t type) = 0;
    virtual int OnPluginDestroyed(uint64_t id, twrap_proxy_plugin_type_t type) = 0;
};

class ProxyPluginMgr {
public:
    // Deletes every plugin still registered; clears the instance when this is it.
    virtual ~ProxyPluginMgr();
    ProxyPluginMgr(const ProxyPluginMgr&) = delete;
    ProxyPluginMgr& operator=(const ProxyPluginMgr&) = delete;

    // The one manager, created with the callback (not owned). When it exists already: the warning
    // "Plugin instance already exist", the callback replaced, the same manager returned.
    static ProxyPluginMgr* createInstance(ProxyPluginMgrCallback* callback);
    // The manager, or null with the error "No instance of the manager could be found".
    static ProxyPluginMgr* getInstance();
    // The manager or null, without logging (for the native instances, which may run without one).
    static ProxyPluginMgr* peekInstance();
    // Ids for plugins: 1 first, then 2, 3... for the whole process.
    static uint64_t getUniqueId();

    // Takes the plugin (*plugin becomes null) and appends it. 0, or -1: null or already registered.
    int addPlugin(ProxyPlugin** plugin);
    // Removes and deletes the first plugin with the id. 0 whether or not one was found.
    int removePlugin(uint64_t id);
    // Lookups, borrowed: a plugin lives until its native instance is destroyed (OnPluginDestroyed).
    ProxyPlugin* findPlugin(uint64_t id);
    ProxyPlugin* findPlugin(const tsk_object_t* wrappedPlugin);
    // The plugin of that id when it is of that kind; null otherwise.
    ProxyVideoConsumer* findVideoConsumer(uint64_t id);
    ProxyVideoProducer* findVideoProducer(uint64_t id);

    ProxyPluginMgrCallback* getCallback() const;

private:
    explicit ProxyPluginMgr(ProxyPluginMgrCallback* callback);

    mutable std::mutex mLock;                           // guards mCallback and mPlugins
    ProxyPluginMgrCallback* mCallback;                  // not owned
    std::vector<std::unique_ptr<ProxyPlugin>> mPlugins; // in the order they were added
};
