/*
 * Keeps the process's one registry of proxy plugins, which owns them and finds them by id or by
 * the native object they wrap. The instance pointer is read without a lock but created and cleared
 * under g_instanceLock; mLock guards the plugin list and the callback. Lookups return borrowed
 * pointers, which end with removePlugin or with the manager.
 */
#include "kit/bindings/ProxyPluginMgr.h"

#include <algorithm>
#include <atomic>

#include "kit/base/tsk_debug.h"
#include "kit/bindings/ProxyConsumer.h"
#include "kit/bindings/ProxyProducer.h"

namespace {
std::mutex g_instanceLock;                        // guards g_instance's creation and clearing
std::atomic<ProxyPluginMgr*> g_instance{nullptr}; // the one manager
std::atomic<uint64_t> g_uniqueId{0};
} // namespace

ProxyPluginMgr::ProxyPluginMgr(ProxyPluginMgrCallback* callback) : mCallback(callback) {
    if (!mCallback)
        TSK_DEBUG_WARN(
            "Callback function is Null => You will have big problems as we won't check it before call");
}

// Clears the instance pointer before deleting the plugins, so that new lookups through
// peekInstance already get null.
ProxyPluginMgr::~ProxyPluginMgr() {
    {
        std::lock_guard<std::mutex> lock(g_instanceLock);
        ProxyPluginMgr* self = this;
        // Clears the pointer only if it is this manager. The exchange overwrites its first
        // argument on a mismatch, hence the local copy.
        g_instance.compare_exchange_strong(self, nullptr);
    }
    std::lock_guard<std::mutex> lock(mLock);
    // Plugins are destroyed under mLock, which is not recursive, so their destructors must not
    // call this manager's locking methods.
    mPlugins.clear();
}

// A second call makes no new manager but replaces the callback of the existing one. g_instanceLock
// is taken before mLock; keep that order.
ProxyPluginMgr* ProxyPluginMgr::createInstance(ProxyPluginMgrCallback* callback) {
    std::lock_guard<std::mutex> lock(g_instanceLock);
    if (ProxyPluginMgr* existing = g_instance.load()) {
        TSK_DEBUG_WARN("Plugin instance already exist");
        std::lock_guard<std::mutex> listLock(existing->mLock);
        existing->mCallback = callback;
        return existing;
    }
    auto* created = new ProxyPluginMgr(callback);
    g_instance = created;
    return created;
}

ProxyPluginMgr* ProxyPluginMgr::getInstance() {
    ProxyPluginMgr* instance = g_instance.load();
    if (!instance) TSK_DEBUG_ERROR("No instance of the manager could be found");
    return instance;
}

// Unlike getInstance, logs nothing, for callers to whom a missing manager is an ordinary case.
ProxyPluginMgr* ProxyPluginMgr::peekInstance() {
    return g_instance.load();
}

// The first id is 1, which leaves 0 free to mean no plugin.
uint64_t ProxyPluginMgr::getUniqueId() {
    return ++g_uniqueId;
}

ProxyPluginMgrCallback* ProxyPluginMgr::getCallback() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mCallback;
}

// On success the manager owns the plugin and the caller's pointer is nulled; on failure the caller
// keeps it. Duplicates are found by address, since owning one object twice would delete it twice.
int ProxyPluginMgr::addPlugin(ProxyPlugin** plugin) {
    if (!plugin || !*plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& p : mPlugins) {
        if (p.get() == *plugin) {
            TSK_DEBUG_ERROR("Plugin already exist");
            return -1;
        }
    }
    mPlugins.emplace_back(*plugin);
    *plugin = nullptr;
    return 0;
}

// An unknown id also returns 0, so removing twice does no harm.
int ProxyPluginMgr::removePlugin(uint64_t id) {
    std::unique_ptr<ProxyPlugin> removed; // deleted after the lock is released
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = std::find_if(mPlugins.begin(), mPlugins.end(),
                               [id](const std::unique_ptr<ProxyPlugin>& p) { return p->getId() == id; });
        if (it != mPlugins.end()) {
            removed = std::move(*it);
            mPlugins.erase(it);
        }
    }
    return 0;
}

ProxyPlugin* ProxyPluginMgr::findPlugin(uint64_t id) {
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& p : mPlugins) {
        if (p->getId() == id) return p.get();
    }
    return nullptr;
}

ProxyPlugin* ProxyPluginMgr::findPlugin(const tsk_object_t* wrappedPlugin) {
    if (!wrappedPlugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mLock);
    for (const auto& p : mPlugins) {
        // A video consumer takes its mStateLock here while mLock is held, so code holding
        // mStateLock must not call the manager.
        if (p->isWrapping(wrappedPlugin)) return p.get();
    }
    return nullptr;
}

// Consumers and producers share one list, so the type is checked before the cast; a producer's id
// gives null.
ProxyVideoConsumer* ProxyPluginMgr::findVideoConsumer(uint64_t id) {
    ProxyPlugin* plugin = findPlugin(id);
    return plugin && plugin->getType() == twrap_proxy_plugin_video_consumer
               ? static_cast<ProxyVideoConsumer*>(plugin)
               : nullptr;
}

ProxyVideoProducer* ProxyPluginMgr::findVideoProducer(uint64_t id) {
    ProxyPlugin* plugin = findPlugin(id);
    return plugin && plugin->getType() == twrap_proxy_plugin_video_producer
               ? static_cast<ProxyVideoProducer*>(plugin)
               : nullptr;
}
