/*
 * Holds the process's one audio driver in an atomic pointer, so threads can set, clear and fetch
 * it without a lock. The driver is not copied and must outlive its use.
 */
#include "kit/dav/audio/tdav_audio_driver.h"

#include <atomic>

#include "kit/base/tsk_debug.h"

namespace {
std::atomic<const tdav_audio_driver_def_t*> g_driver{nullptr};
} // namespace

int tdav_audio_driver_register(const tdav_audio_driver_def_t* driver) {
    if (!driver) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    g_driver = driver;
    TSK_DEBUG_INFO("audio driver %s registered", driver->desc ? driver->desc : "");
    return 0;
}

int tdav_audio_driver_unregister() {
    g_driver = nullptr;
    return 0;
}

const tdav_audio_driver_def_t* tdav_audio_driver_get() {
    return g_driver;
}
