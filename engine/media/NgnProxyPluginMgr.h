// The application's side of the call interface's proxy plugin manager: start-up of the media defaults
// and the proxy plugins, and the registry from plugin id to the object that stands for each plugin (the
// camera producer, the video consumer).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "engine/media/NgnProxyPlugin.h"

namespace zavrel::engine {

class NgnProxyVideoConsumer;
class NgnProxyVideoProducer;

class NgnProxyPluginMgr {
public:
    // Once per process before the first SIP stack (running it again repeats the settings and creates
    // nothing new): class defaults of the proxies (consumer RGB32 with auto-resize, producer NV12), the
    // proxies registered (producer first), the call interface's manager with this side's callback, and
    // the media defaults (bandwidth level 3, noise suppression on; VAD, AGC and echo suppression off),
    // and the provider of the calls' video ends installed in NgnAVSession.
    static void initialize();

    // A copy of the registry, keyed by the ids' low 32 bits.
    static std::map<uint32_t, std::shared_ptr<NgnProxyPlugin>> getAllPlugins();
    // The object registered for the id, or null.
    static std::shared_ptr<NgnProxyPlugin> getProxyPluginWithId(uint64_t id);
    static std::shared_ptr<NgnProxyVideoProducer> getVideoProducerWithId(uint64_t id);
    static std::shared_ptr<NgnProxyVideoConsumer> getVideoConsumerWithId(uint64_t id);

    // What the call interface's manager reports (its callback calls these; tests may too).
    static int OnPluginCreated(uint64_t id, int type);
    static int OnPluginDestroyed(uint64_t id, int type);
};

} // namespace zavrel::engine
