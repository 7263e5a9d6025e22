/*
 * Connects the media framework's video producer plugin to the application. The framework calls the
 * functions of the plugin table, which find the ProxyVideoProducer by the instance's id and
 * forward to it, and that object calls the application's callback. Frames travel the other way,
 * from push or pushEncoded through the native instance's enc_cb or raw_cb into the session. Two
 * locks keep the directions apart: mCallLock covers the callback calls, mStateLock covers pushes
 * and detach. The native instance is only borrowed, so it must be detached before it is torn down.
 */
#include "kit/bindings/ProxyProducer.h"

#include <atomic>
#include <new>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"
#include "kit/media/tmedia_producer.h"

namespace {

std::atomic<int> g_defaultChroma{tmedia_chroma_nv12};

// The native instance the media framework creates for every video session.
struct twrap_producer_proxy_video_t {
    TMEDIA_DECLARE_PRODUCER;
    uint64_t id; // of its ProxyVideoProducer; 0 when it has none
};

// The partner is looked up by id on every call, so a missing manager, a zero id or a partner no
// longer registered all end in null. The cast needs the producer base to stay the first member of
// the struct.
ProxyVideoProducer* partnerOf(const tmedia_producer_t* self) {
    ProxyPluginMgr* manager = ProxyPluginMgr::peekInstance();
    const auto* instance = (const twrap_producer_proxy_video_t*)self;
    return manager && instance && instance->id ? manager->findVideoProducer(instance->id) : nullptr;
}

int producer_set(tmedia_producer_t*, const tmedia_param_t*) {
    return 0;
}

int producer_prepare(tmedia_producer_t* self, const tmedia_codec_t* codec) {
    ProxyVideoProducer* producer = partnerOf(self);
    if (!producer || !codec) return -1;
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(codec);
    const char* name = codec->plugin ? codec->plugin->name : codec->name;
    return producer->prepare(self, (int)video->out.width, (int)video->out.height, (int)video->out.fps,
                             tsk_striequals(name, "H264"));
}

int producer_start(tmedia_producer_t* self) {
    ProxyVideoProducer* producer = partnerOf(self);
    return producer ? producer->start() : -1;
}

int producer_pause(tmedia_producer_t* self) {
    ProxyVideoProducer* producer = partnerOf(self);
    return producer ? producer->pause() : -1;
}

int producer_stop(tmedia_producer_t* self) {
    ProxyVideoProducer* producer = partnerOf(self);
    return producer ? producer->stop() : -1;
}

void* producer_ctor(void* obj, va_list*) {
    auto* self = (twrap_producer_proxy_video_t*)obj;
    if (tmedia_producer_init(TMEDIA_PRODUCER(self)) != 0) return nullptr;
    // Without a partner every operation fails.
    self->id = ProxyPluginMgr::attachPartner([self](uint64_t id) {
        self->id = id; // known to the partner before it is announced
        return new ProxyVideoProducer(id, TMEDIA_PRODUCER(self));
    });
    return obj;
}

void* producer_dtor(void* obj) {
    auto* self = (twrap_producer_proxy_video_t*)obj;
    ProxyVideoProducer* producer = partnerOf(TMEDIA_PRODUCER(self));
    // The order matters: OnStop runs while the native instance is still whole, detach then waits
    // for a push in progress and turns later ones away, and only after that are the base fields
    // torn down.
    if (producer && producer->isStarted()) producer->stop();
    if (producer) producer->detach();
    tmedia_producer_deinit(TMEDIA_PRODUCER(self));
    ProxyPluginMgr::releasePartner(self->id, twrap_proxy_plugin_video_producer);
    return obj;
}

const tsk_object_def_t kProducerDef = {sizeof(twrap_producer_proxy_video_t), producer_ctor, producer_dtor,
                                       nullptr};
const tmedia_producer_plugin_def_t kProducerPlugin = {
    &kProducerDef,    tmedia_video,   "Video Proxy Producer", producer_set,
    producer_prepare, producer_start, producer_pause,         producer_stop};

} // namespace

ProxyVideoProducer::ProxyVideoProducer(uint64_t id, tmedia_producer_t* wrappedProducer)
    : ProxyPlugin(id, twrap_proxy_plugin_video_producer), mWrapped(wrappedProducer),
      mChroma(g_defaultChroma.load()) {}

ProxyVideoProducer::~ProxyVideoProducer() = default;

bool ProxyVideoProducer::isWrapping(const tsk_object_t* wrappedPlugin) const {
    const tmedia_producer_t* wrapped = mWrapped;
    // Without the null test, a detached producer would match a lookup for a null plugin.
    return wrapped && (const tsk_object_t*)wrapped == wrappedPlugin;
}

uint64_t ProxyVideoProducer::getMediaSessionId() const {
    const tmedia_producer_t* wrapped = mWrapped; // alive: detached before it goes
    return wrapped ? wrapped->session_id : 0;
}

const tmedia_producer_t* ProxyVideoProducer::getWrappedPlugin() const {
    return mWrapped;
}

void ProxyVideoProducer::setCallback(ProxyVideoProducerCallback* callback) {
    // The mutex is recursive, so the application may replace its callback from inside a callback
    // on the same thread.
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    mCallback = callback;
}

bool ProxyVideoProducer::setRotation(int rotation) {
    mRotation = rotation;
    return mWrapped.load() != nullptr;
}

int ProxyVideoProducer::getRotation() const {
    return mRotation;
}

bool ProxyVideoProducer::setChroma(int chroma) {
    mChroma = chroma;
    return mWrapped.load() != nullptr;
}

int ProxyVideoProducer::getChroma() const {
    return mChroma;
}

bool ProxyVideoProducer::setActualCameraOutputSize(unsigned width, unsigned height) {
    mCameraWidth = width;
    mCameraHeight = height;
    return mWrapped.load() != nullptr;
}

void ProxyVideoProducer::applySettings(tmedia_producer_t* producer) const {
    producer->video.chroma = (tmedia_chroma_t)mChroma.load();
    producer->video.rotation = mRotation;
    // The video session converts from the producer's size: the frames pushed have the camera's.
    const unsigned width = mCameraWidth, height = mCameraHeight;
    // Both must be set: with 640 and 0, the size already in the producer stays.
    if (width && height) {
        producer->video.width = width;
        producer->video.height = height;
    }
}

int ProxyVideoProducer::push(const void* buffer, unsigned size) {
    // Held until the session's callback returns, so the native instance cannot be detached in the
    // middle of a frame. This mutex is not recursive: that callback must not lead to detach on the
    // same thread.
    std::lock_guard<std::mutex> lock(mStateLock);
    tmedia_producer_t* wrapped = mWrapped;
    // Tested before mStarted, so a frame pushed before the session is wired returns 0 even when
    // the producer is not started.
    if (!wrapped || !wrapped->enc_cb.callback) return 0;
    if (!mStarted) return -1;
    applySettings(wrapped);
    return wrapped->enc_cb.callback(wrapped->enc_cb.callback_data, buffer, size);
}

int ProxyVideoProducer::pushEncoded(const void* buffer, unsigned size, unsigned duration, bool marker) {
    std::lock_guard<std::mutex> lock(mStateLock);
    tmedia_producer_t* wrapped = mWrapped;
    if (!wrapped || !wrapped->raw_cb.callback) return 0;
    return wrapped->raw_cb.callback(wrapped->raw_cb.callback_data, buffer, size, duration,
                                    marker ? tsk_true : tsk_false);
}

void ProxyVideoProducer::setDefaultChroma(int chroma) {
    g_defaultChroma = chroma;
}
int ProxyVideoProducer::getDefaultChroma() {
    return g_defaultChroma;
}

int ProxyVideoProducer::prepare(tmedia_producer_t* producer, int width, int height, int fps,
                                bool encodesH264) {
    // Set before the callback runs, so OnPrepare can already ask preparedForH264.
    mPreparedForH264 = encodesH264;
    // Called by the native instance itself: it is alive, and no push runs before the start.
    producer->video.width = width;
    producer->video.height = height;
    producer->video.fps = fps;
    // Comes after the session's size so that a known camera size wins: prepared for 1280x720 with
    // a 640x480 camera, the native producer ends up at 640x480, while OnPrepare is still told
    // 1280x720.
    applySettings(producer);
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    return mCallback ? mCallback->OnPrepare(width, height, fps) : -1;
}

int ProxyVideoProducer::start() {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    if (!mCallback) return -1;
    const int ret = mCallback->OnStart();
    // Set only after OnStart has succeeded, so during a first OnStart a raw frame pushed to a
    // wired session gets -1.
    if (ret == 0) mStarted = true;
    return ret;
}

int ProxyVideoProducer::pause() {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    return mCallback ? mCallback->OnPause() : -1;
}

int ProxyVideoProducer::stop() {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    if (!mCallback) return -1;
    // mStarted stays true while OnStop runs, so a sender thread that OnStop waits for can still
    // finish its push.
    const int ret = mCallback->OnStop();
    if (ret == 0) mStarted = false; // a failed stop leaves it started, so its destruction stops it again
    return ret;
}

bool ProxyVideoProducer::isStarted() const {
    return mStarted;
}

void ProxyVideoProducer::detach() {
    std::lock_guard<std::mutex> lock(mStateLock);
    mWrapped = nullptr;
}

bool twrap_producer_proxy_video_register() {
    tmedia_producer_plugin_unregister_by_type(tmedia_video);
    return tmedia_producer_plugin_register(&kProducerPlugin) == 0;
}
