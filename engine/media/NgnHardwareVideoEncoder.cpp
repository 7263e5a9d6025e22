/*
 * Keeps one process-wide encoder factory behind a mutex and runs it on request. Setting and
 * creating may happen on different threads.
 */
#include "engine/media/NgnHardwareVideoEncoder.h"

#include <mutex>

namespace zavrel::engine {
namespace {
std::mutex g_factory_mutex;
NgnHardwareVideoEncoder::Factory g_factory; // guarded by g_factory_mutex
} // namespace

void NgnHardwareVideoEncoder::setFactory(Factory factory) {
    std::lock_guard<std::mutex> guard(g_factory_mutex);
    g_factory = std::move(factory);
}

std::unique_ptr<NgnHardwareVideoEncoder> NgnHardwareVideoEncoder::create(ProxyVideoProducer* producer) {
    Factory factory;
    {
        std::lock_guard<std::mutex> guard(g_factory_mutex);
        // The factory is copied under the lock and called after it is released, so a slow factory
        // blocks nobody and may itself call setFactory.
        factory = g_factory;
    }
    return factory ? factory(producer) : nullptr;
}

} // namespace zavrel::engine
