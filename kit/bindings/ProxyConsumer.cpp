/*
 * Bridges the media framework's C plugin interface to the application's
 * ProxyVideoConsumerCallback. For a video session the framework creates a native instance, whose
 * constructor attaches a ProxyVideoConsumer; the plugin functions find that partner by id and
 * forward prepare, start, pause, stop and pictures to it. A picture goes from consumer_consume to
 * deliver, then either into the application's buffer or out as a lent frame. Callbacks run under
 * mCallLock, while mStateLock covers the wrapped instance and the buffer; where both are needed,
 * mCallLock is taken first.
 */
#include "kit/bindings/ProxyConsumer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "kit/base/tsk_debug.h"
#include "kit/dav/video/tdav_consumer_video.h"

namespace {

// Each consumer copies these defaults when it is constructed, so a later change does not reach
// existing consumers.
std::atomic<int> g_defaultChroma{tmedia_chroma_rgb32};
std::atomic<bool> g_defaultAutoResize{true};

// The native instance the media framework creates for every video session.
struct twrap_consumer_proxy_video_t {
    // Must stay first: the functions below cast between the framework's tmedia_consumer_t pointer
    // and this type.
    TDAV_DECLARE_CONSUMER_VIDEO;
    uint64_t id; // of its ProxyVideoConsumer; 0 when it has none
    // True from a successful start to a successful stop; tells the destructor whether it must
    // still stop.
    std::atomic<bool> started;
};

// Looks the partner up by id on every call instead of keeping a pointer, so a partner already
// removed, or a manager already gone, gives null.
ProxyVideoConsumer* partnerOf(const tmedia_consumer_t* self) {
    ProxyPluginMgr* manager = ProxyPluginMgr::peekInstance();
    const auto* instance = (const twrap_consumer_proxy_video_t*)self;
    return manager && instance && instance->id ? manager->findVideoConsumer(instance->id) : nullptr;
}

int consumer_set(tmedia_consumer_t*, const tmedia_param_t*) {
    return 0;
}

// Fills in the formats first and calls the partner last, so that OnPrepare can already ask for the
// display size. Input is YUV 4:2:0, while the display chroma is the partner's own.
int consumer_prepare(tmedia_consumer_t* self, const tmedia_codec_t* codec) {
    ProxyVideoConsumer* consumer = partnerOf(self);
    if (!consumer || !codec) return -1;
    const tmedia_codec_video_t* video = TMEDIA_CODEC_VIDEO(codec);
    self->video.fps = (uint8_t)video->in.fps;
    self->video.in.chroma = tmedia_chroma_yuv420p;
    self->video.in.width = video->in.width;
    self->video.in.height = video->in.height;
    self->video.display.chroma = (tmedia_chroma_t)consumer->getChroma();
    self->video.display.auto_resize = consumer->getAutoResizeDisplay() ? tsk_true : tsk_false;
    // Only an unset dimension takes the decoded size: with 640x480 video a display of 0x0 becomes
    // 640x480, while 320x240 set earlier stays.
    if (!self->video.display.width) self->video.display.width = video->in.width;
    if (!self->video.display.height) self->video.display.height = video->in.height;
    return consumer->prepare((int)video->in.width, (int)video->in.height, (int)video->in.fps);
}

int consumer_start(tmedia_consumer_t* self) {
    ProxyVideoConsumer* consumer = partnerOf(self);
    if (!consumer) return -1;
    const int ret = consumer->start();
    if (ret == 0) ((twrap_consumer_proxy_video_t*)self)->started = true;
    return ret;
}

// Does the lookup itself rather than through partnerOf, so that a missing manager and a missing
// consumer are logged apart.
int consumer_consume(tmedia_consumer_t* self, const void* buffer, tsk_size_t size,
                     const tsk_object_t* proto_hdr) {
    if (!self || !buffer || !size) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    ProxyPluginMgr* manager = ProxyPluginMgr::peekInstance();
    if (!manager) {
        TSK_DEBUG_ERROR("No ProxyPluginMgr");
        return -1;
    }
    auto* instance = (twrap_consumer_proxy_video_t*)self;
    ProxyVideoConsumer* consumer = instance->id ? manager->findVideoConsumer(instance->id) : nullptr;
    if (!consumer) {
        TSK_DEBUG_ERROR("Cannot find consumer with id=%lld", (long long)instance->id);
        return -1;
    }
    // Data still in RTP form waits in the jitter buffer; decoded pictures (no RTP header) go straight on.
    tdav_consumer_video_t* base = TDAV_CONSUMER_VIDEO(self);
    if (base->jitterbuffer && proto_hdr) return tdav_consumer_video_put(base, buffer, size, proto_hdr);
    return consumer->deliver(buffer, (unsigned)size);
}

// Sizes above 32 bits are refused because pictureTarget takes an unsigned: 4294967296 would
// otherwise arrive as 0.
void* consumer_picture_target(tmedia_consumer_t* self, tsk_size_t size) {
    ProxyVideoConsumer* consumer = partnerOf(self);
    return consumer && size <= 0xFFFFFFFFu ? consumer->pictureTarget((unsigned)size) : nullptr;
}

// Leaves started as it is, so a paused consumer is still stopped on destruction.
int consumer_pause(tmedia_consumer_t* self) {
    ProxyVideoConsumer* consumer = partnerOf(self);
    return consumer ? consumer->pause() : -1;
}

int consumer_stop(tmedia_consumer_t* self) {
    ProxyVideoConsumer* consumer = partnerOf(self);
    if (!consumer) return -1;
    const int ret = consumer->stop();
    if (ret == 0) ((twrap_consumer_proxy_video_t*)self)->started = false;
    return ret;
}

// The framework supplies raw memory, so the atomic has to be constructed in place before use. The
// id is written inside the lambda because the partner may be looked up through it before
// attachPartner returns.
void* consumer_ctor(void* obj, va_list*) {
    auto* self = (twrap_consumer_proxy_video_t*)obj;
    new (&self->started) std::atomic<bool>(false);
    if (tdav_consumer_video_init(TDAV_CONSUMER_VIDEO(self)) != 0) return nullptr;
    // Without a partner every operation fails.
    self->id = ProxyPluginMgr::attachPartner([self](uint64_t id) {
        self->id = id; // known to the partner before it is announced
        return new ProxyVideoConsumer(id, TMEDIA_CONSUMER(self));
    });
    return obj;
}

// Stopping comes first, while the partner can still be found and has its wrapped instance. The
// partner must be detached before this memory goes, as it holds a plain pointer to it. The atomic
// is destroyed by hand, matching its construction in consumer_ctor.
void* consumer_dtor(void* obj) {
    auto* self = (twrap_consumer_proxy_video_t*)obj;
    if (self->started) consumer_stop(TMEDIA_CONSUMER(self));
    tdav_consumer_video_deinit(TDAV_CONSUMER_VIDEO(self));
    if (ProxyVideoConsumer* consumer = partnerOf(TMEDIA_CONSUMER(self))) consumer->detach();
    ProxyPluginMgr::releasePartner(self->id, twrap_proxy_plugin_video_consumer);
    self->started.~atomic<bool>();
    return obj;
}

const tsk_object_def_t kConsumerDef = {sizeof(twrap_consumer_proxy_video_t), consumer_ctor, consumer_dtor,
                                       nullptr};
// The initialisers are positional, so each function must stay in its slot.
const tmedia_consumer_plugin_def_t kConsumerPlugin = {
    &kConsumerDef,  tmedia_video,     "Video Proxy Consumer", consumer_set,  consumer_prepare,
    consumer_start, consumer_consume, consumer_pause,         consumer_stop, consumer_picture_target};

} // namespace

unsigned ProxyVideoFrame::getContent(void* output, unsigned maxOutputSize) const {
    if (!output || !mBuffer) return 0;
    const unsigned n = std::min(mSize, maxOutputSize);
    memcpy(output, mBuffer, n);
    return n;
}

ProxyVideoConsumer::ProxyVideoConsumer(uint64_t id, tmedia_consumer_t* wrappedConsumer)
    : ProxyPlugin(id, twrap_proxy_plugin_video_consumer), mWrapped(wrappedConsumer), mChroma(g_defaultChroma),
      mAutoResizeDisplay(g_defaultAutoResize) {}

ProxyVideoConsumer::~ProxyVideoConsumer() = default;

// The null test keeps a detached consumer from matching a null argument.
bool ProxyVideoConsumer::isWrapping(const tsk_object_t* wrappedPlugin) const {
    std::lock_guard<std::mutex> lock(mStateLock);
    return mWrapped && (const tsk_object_t*)mWrapped == wrappedPlugin;
}

uint64_t ProxyVideoConsumer::getMediaSessionId() const {
    std::lock_guard<std::mutex> lock(mStateLock);
    return mWrapped ? mWrapped->session_id : 0;
}

// Takes the lock held during callbacks, hence the wait for one in progress. The lock is recursive,
// so a callback may also replace itself from its own thread.
void ProxyVideoConsumer::setCallback(ProxyVideoConsumerCallback* callback) {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    mCallback = callback;
}

// Pointer and size are set or cleared together: a null pointer with size 500, or a valid pointer
// with size 0, both store null and 0. deliver therefore needs to test only the pointer.
bool ProxyVideoConsumer::setConsumeBuffer(void* buffer, unsigned size) {
    std::lock_guard<std::mutex> lock(mStateLock);
    mConsumeBuffer = size ? buffer : nullptr;
    mConsumeBufferSize = buffer ? size : 0;
    return true;
}

unsigned ProxyVideoConsumer::getDisplayWidth() const {
    std::lock_guard<std::mutex> lock(mStateLock);
    if (!mWrapped) {
        TSK_DEBUG_ERROR("This consumer doesn't wrap any plugin");
        return 0;
    }
    return (unsigned)mWrapped->video.display.width;
}

unsigned ProxyVideoConsumer::getDisplayHeight() const {
    std::lock_guard<std::mutex> lock(mStateLock);
    if (!mWrapped) {
        TSK_DEBUG_ERROR("This consumer doesn't wrap any plugin");
        return 0;
    }
    return (unsigned)mWrapped->video.display.height;
}

void ProxyVideoConsumer::setDefaultChroma(int chroma) {
    g_defaultChroma = chroma;
}
void ProxyVideoConsumer::setDefaultAutoResizeDisplay(bool autoResize) {
    g_defaultAutoResize = autoResize;
}
int ProxyVideoConsumer::getDefaultChroma() {
    return g_defaultChroma;
}
bool ProxyVideoConsumer::getDefaultAutoResizeDisplay() {
    return g_defaultAutoResize;
}

// Like start, pause and stop, fails with -1 while no callback is set; otherwise the framework gets
// the callback's own result.
int ProxyVideoConsumer::prepare(int width, int height, int fps) {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    return mCallback ? mCallback->OnPrepare(width, height, fps) : -1;
}

int ProxyVideoConsumer::start() {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    return mCallback ? mCallback->OnStart() : -1;
}

int ProxyVideoConsumer::pause() {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    return mCallback ? mCallback->OnPause() : -1;
}

int ProxyVideoConsumer::stop() {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    return mCallback ? mCallback->OnStop() : -1;
}

// Copies into the consume buffer when one is set, otherwise lends the picture itself. A picture
// larger than the buffer is cut: 1000 bytes into a buffer of 600 end in OnBufferCopied(600, 1000).
int ProxyVideoConsumer::deliver(const void* buffer, unsigned size) {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    if (!mCallback) {
        TSK_DEBUG_ERROR("Cannot find consumer with id=%lld", (long long)getId());
        return -1;
    }
    bool copiedIn = false;
    unsigned copied = 0, width = 0, height = 0;
    {
        // Ends before the callback is called: mStateLock is not recursive, so a callback asking
        // for the display size or changing the buffer would deadlock on it.
        std::lock_guard<std::mutex> state(mStateLock);
        if (mConsumeBuffer) {
            copied = std::min(size, mConsumeBufferSize);
            memcpy(mConsumeBuffer, buffer, copied);
            copiedIn = true;
        }
        width = mWrapped ? (unsigned)mWrapped->video.display.width : 0;
        height = mWrapped ? (unsigned)mWrapped->video.display.height : 0;
    }
    if (copiedIn) return mCallback->OnBufferCopied(copied, size);
    const ProxyVideoFrame frame(buffer, size, width, height);
    return mCallback->consume(&frame);
}

// Offers the application's own memory for the next picture, so that decoding can write there
// directly. The display size is read under the lock and passed on after its release, as in
// deliver.
void* ProxyVideoConsumer::pictureTarget(unsigned size) {
    std::lock_guard<std::recursive_mutex> lock(mCallLock);
    if (!mCallback) return nullptr;
    unsigned width = 0, height = 0;
    {
        std::lock_guard<std::mutex> state(mStateLock);
        if (mConsumeBuffer || !mWrapped) return nullptr; // pictures go into the consume buffer
        width = (unsigned)mWrapped->video.display.width;
        height = (unsigned)mWrapped->video.display.height;
    }
    return mCallback->pictureTarget(size, width, height);
}

// Waits for a buffer copy or size query in progress; afterwards the sizes and the session id read
// as 0.
void ProxyVideoConsumer::detach() {
    std::lock_guard<std::mutex> lock(mStateLock);
    mWrapped = nullptr;
}

bool twrap_consumer_proxy_video_register() {
    // Has to come before the registration: the proxy is a video consumer too and would be removed
    // with the others.
    tmedia_consumer_plugin_unregister_by_type(tmedia_video);
    return tmedia_consumer_plugin_register(&kConsumerPlugin) == 0;
}
