/*
 * Starts the media side of the engine and tracks its video plugins. The call interface reports
 * each plugin through a callback; creation wraps the native object and stores the wrapper by id,
 * destruction takes it out and invalidates it. Lookups hand out shared references, so a wrapper
 * can outlive its plugin. initialize() has to run before the first report, since creation fails
 * without the manager it makes.
 */
#include "engine/media/NgnProxyPluginMgr.h"

#include <mutex>

#include "engine/media/NgnCallVideoPlugins.h"
#include "engine/media/NgnHWVideoEncoder.h"
#include "engine/media/NgnProxyVideoConsumer.h"
#include "engine/media/NgnProxyVideoProducer.h"
#include "engine/sip/NgnAVSession.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/MediaSessionMgr.h"
#include "kit/bindings/ProxyConsumer.h"
#include "kit/bindings/ProxyProducer.h"
#include "kit/bindings/SipStack.h"
#include "kit/media/tmedia_common.h"

namespace zavrel::engine {

#define kTAG "NgnProxyPluginMgr///: "

namespace {

// Stateless bridge from the call interface's virtual callbacks to the static handlers, so a single
// instance serves all plugins.
class _NgnProxyPluginMgrCallback : public ProxyPluginMgrCallback {
public:
    int OnPluginCreated(uint64_t id, twrap_proxy_plugin_type_t type) override {
        return NgnProxyPluginMgr::OnPluginCreated(id, int(type));
    }
    int OnPluginDestroyed(uint64_t id, twrap_proxy_plugin_type_t type) override {
        return NgnProxyPluginMgr::OnPluginDestroyed(id, int(type));
    }
};

struct Registry {
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<NgnProxyPlugin>> plugins; // guarded by mutex
    std::unique_ptr<_NgnProxyPluginMgrCallback> callback;        // guarded by mutex
    ProxyPluginMgr* manager = nullptr;                           // guarded by mutex
};

Registry& registry() {
    static Registry* r = new Registry(); // alive at exit: plugins may go after static destruction began
    return *r;
}

} // namespace

void NgnProxyPluginMgr::initialize() {
    ProxyVideoConsumer::setDefaultChroma(tmedia_chroma_rgb32);
    ProxyVideoConsumer::setDefaultAutoResizeDisplay(true);
    ProxyVideoProducer::setDefaultChroma(tmedia_chroma_nv12);
    twrap_producer_proxy_video_register();
    twrap_consumer_proxy_video_register();
    {
        auto& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        // The callback comes first because the manager is given a bare pointer to it. The registry
        // owns the callback and is never deleted, which keeps that pointer valid for the life of
        // the process.
        if (!r.callback) r.callback = std::make_unique<_NgnProxyPluginMgrCallback>();
        if (!r.manager) r.manager = ProxyPluginMgr::createInstance(r.callback.get());
    }
    MediaSessionMgr::defaultsSetBandwidthLevel(3);
    MediaSessionMgr::defaultsSetNoiseSuppEnabled(true);
    MediaSessionMgr::defaultsSetVadEnabled(false);
    MediaSessionMgr::defaultsSetAgcEnabled(false);
    MediaSessionMgr::defaultsSetEchoSuppEnabled(false);
    SipStack::initialize();
    // Calls find their camera producer and video consumer here.
    NgnAVSession::setVideoPlugins(std::make_shared<NgnProxyCallVideoPlugins>());
    // Camera producers created from now on encode with hwvid when the call asks for the hardware encoder.
    installHWVideoEncoder();
}

std::map<uint32_t, std::shared_ptr<NgnProxyPlugin>> NgnProxyPluginMgr::getAllPlugins() {
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // The copy shares the plugin objects, so one of them may be invalidated while the caller walks
    // the map; isValid() tells.
    return r.plugins;
}

std::shared_ptr<NgnProxyPlugin> NgnProxyPluginMgr::getProxyPluginWithId(uint64_t id) {
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    // Only the low 32 bits count: id 0x100000005 looks up key 5, the same key getIdAsNumber()
    // gives on insertion.
    auto it = r.plugins.find(uint32_t(id));
    return it == r.plugins.end() ? nullptr : it->second;
}

std::shared_ptr<NgnProxyVideoProducer> NgnProxyPluginMgr::getVideoProducerWithId(uint64_t id) {
    // The cast gives null both for an unknown id and for an id that belongs to a consumer.
    return std::dynamic_pointer_cast<NgnProxyVideoProducer>(getProxyPluginWithId(id));
}

std::shared_ptr<NgnProxyVideoConsumer> NgnProxyPluginMgr::getVideoConsumerWithId(uint64_t id) {
    return std::dynamic_pointer_cast<NgnProxyVideoConsumer>(getProxyPluginWithId(id));
}

int NgnProxyPluginMgr::OnPluginCreated(uint64_t id, int type) {
    TSK_DEBUG_INFO(kTAG "OnPluginCreated(%llu,%d)", (unsigned long long)id, type);
    ProxyPluginMgr* manager;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        // Only the pointer is read under the lock; finding and wrapping the plugin below run
        // without it, so they may use the registry themselves.
        manager = r.manager;
    }
    if (!manager) {
        TSK_DEBUG_ERROR("Media engine not initialized");
        return -1;
    }
    std::shared_ptr<NgnProxyPlugin> plugin;
    if (type == twrap_proxy_plugin_video_consumer) {
        // If the manager does not know the id, nothing is registered, yet the call still returns
        // 0; -1 is kept for a missing manager or an unknown type.
        if (ProxyVideoConsumer* consumer = manager->findVideoConsumer(id))
            plugin = NgnProxyVideoConsumer::initWithId(id, consumer);
    } else if (type == twrap_proxy_plugin_video_producer) {
        if (ProxyVideoProducer* producer = manager->findVideoProducer(id))
            plugin = NgnProxyVideoProducer::initWithId(id, producer);
    } else {
        TSK_DEBUG_ERROR(kTAG "Invalid Plugin type");
        return -1;
    }
    if (plugin) {
        auto& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        // Assignment replaces whatever was stored under the same key, so live plugins must differ
        // in their low 32 bits.
        r.plugins[plugin->getIdAsNumber()] = plugin;
    }
    return 0;
}

int NgnProxyPluginMgr::OnPluginDestroyed(uint64_t id, int type) {
    TSK_DEBUG_INFO(kTAG "OnPluginDestroyed(%llu,%d)", (unsigned long long)id, type);
    if (type != twrap_proxy_plugin_video_consumer && type != twrap_proxy_plugin_video_producer) {
        TSK_DEBUG_ERROR(kTAG "Invalid Plugin type");
        return -1;
    }
    std::shared_ptr<NgnProxyPlugin> plugin;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> guard(r.mutex);
        auto it = r.plugins.find(uint32_t(id));
        if (it == r.plugins.end()) {
            TSK_DEBUG_ERROR(kTAG "Failed to find plugin");
            return -1;
        }
        // Moved out before the erase, so this local reference keeps the object alive through
        // makeInvalidate(). A video consumer depends on that call to be freed at all: its callback
        // holds a strong reference back to it until makeInvalidate() resets the callback.
        plugin = std::move(it->second);
        r.plugins.erase(it);
    }
    // Outside the registry's lock: invalidating waits for the plugin's callbacks in progress.
    plugin->makeInvalidate();
    return 0;
}

} // namespace zavrel::engine
