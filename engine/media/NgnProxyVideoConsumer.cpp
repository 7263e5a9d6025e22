#include "engine/media/NgnProxyVideoConsumer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/media/NgnLocalVideoPreview.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/ProxyConsumer.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::engine {

#define kVideoConsumerTAG "NgnProxyVideoConsumer///: "

namespace {
std::atomic<int> g_interfaceOrientation{0};
}

// What the call interface calls: forwards to the consumer, which it keeps alive.
class _NgnProxyVideoConsumerCallback : public ProxyVideoConsumerCallback {
public:
    explicit _NgnProxyVideoConsumerCallback(std::shared_ptr<NgnProxyVideoConsumer> consumer)
        : mConsumer(std::move(consumer)) {}
    int OnPrepare(int width, int height, int fps) override {
        return mConsumer->prepareWithWidth(width, height, fps);
    }
    int consume(const ProxyVideoFrame* frame) override {
        if (!frame) {
            TSK_DEBUG_ERROR("Invalid parameter");
            return -1;
        }
        return mConsumer->consumeFrame(frame);
    }
    int OnBufferCopied(unsigned copiedSize, unsigned availableSize) override {
        return mConsumer->bufferCopiedWithSize(copiedSize, availableSize);
    }
    void* pictureTarget(unsigned size, unsigned width, unsigned height) override {
        return mConsumer->pictureTarget(size, width, height);
    }
    int OnStart() override { return mConsumer->start(); }
    int OnPause() override { return mConsumer->pause(); }
    int OnStop() override { return mConsumer->stop(); }

private:
    std::shared_ptr<NgnProxyVideoConsumer> mConsumer;
};

NgnProxyVideoConsumer::NgnProxyVideoConsumer(uint64_t id, ProxyVideoConsumer* consumer)
    : NgnProxyPlugin(id, consumer), mConsumer(consumer) {}

std::shared_ptr<NgnProxyVideoConsumer> NgnProxyVideoConsumer::initWithId(uint64_t id,
                                                                         ProxyVideoConsumer* consumer) {
    std::shared_ptr<NgnProxyVideoConsumer> self(new NgnProxyVideoConsumer(id, consumer));
    self->mCallback = std::make_unique<_NgnProxyVideoConsumerCallback>(self);
    if (consumer) consumer->setCallback(self->mCallback.get());
    return self;
}

NgnProxyVideoConsumer::~NgnProxyVideoConsumer() {
    // The view is the main thread's.
    NgnReleaseOnMainThread(std::move(mDisplay));
}

void NgnProxyVideoConsumer::setDisplay(std::shared_ptr<ui::VideoView> display) {
    std::shared_ptr<ui::VideoView> old;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (!display && mDisplay) mDisplay->clear();
        old = std::move(mDisplay);
        mDisplay = std::move(display);
        if (mDisplay) mDisplay->setContentMode(ui::ContentMode::ScaleAspectFill);
    }
    // old goes here, on the main thread, outside the lock.
}

std::shared_ptr<ui::VideoView> NgnProxyVideoConsumer::getDisplay() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mDisplay;
}

int NgnProxyVideoConsumer::prepareWithWidth(int width, int height, int fps) {
    TSK_DEBUG_INFO(kVideoConsumerTAG "prepareWithWidth(%i,%i,%i)", width, height, fps);
    std::lock_guard<std::mutex> guard(mLock);
    if (!mConsumer) {
        TSK_DEBUG_ERROR("Invalid embedded consumer");
        return -1;
    }
    // The size is read from the plugin for every frame.
    mFps = fps;
    mPrepared = true;
    return 0;
}

int NgnProxyVideoConsumer::start() {
    TSK_DEBUG_INFO(kVideoConsumerTAG "start()");
    mStarted = true;
    return 0;
}

int NgnProxyVideoConsumer::pause() {
    TSK_DEBUG_INFO(kVideoConsumerTAG "pause()");
    mPaused = true;
    return 0;
}

int NgnProxyVideoConsumer::stop() {
    TSK_DEBUG_INFO(kVideoConsumerTAG "stop()");
    mStarted = false;
    return 0;
}

int NgnProxyVideoConsumer::resizeBitmapContextWithWidth() {
    std::lock_guard<std::mutex> guard(mLock);
    return resizeLocked(true);
}

int NgnProxyVideoConsumer::resizeLocked(bool withBuffer) {
    if (!mConsumer) {
        TSK_DEBUG_ERROR("Invalid embedded consumer");
        return -1;
    }
    const int w = int(mConsumer->getDisplayWidth()), h = int(mConsumer->getDisplayHeight());
    if (w != mWidth || h != mHeight) std::vector<uint8_t>().swap(mBuffer); // of the old size: freed
    mWidth = w;
    mHeight = h;
    if (!withBuffer || !mBuffer.empty()) return 0;
    const size_t size = size_t(std::max(w, 0)) * 4 * size_t(std::max(h, 0));
    try {
        mBuffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        TSK_DEBUG_ERROR("Failed to realloc buffer with size=%u", unsigned(size));
        mBuffer.clear();
        return -1;
    }
    return 0;
}

void NgnProxyVideoConsumer::setFrameTap(FrameTap tap) {
    std::lock_guard<std::mutex> guard(mTapLock);
    mTap = std::move(tap);
}

void* NgnProxyVideoConsumer::pictureTarget(unsigned size, unsigned width, unsigned height) {
    std::lock_guard<std::mutex> guard(mLock);
    if (!mValid || !mDisplay || resizeLocked(false) == -1) return nullptr;
    if (width != unsigned(mWidth) || height != unsigned(mHeight) ||
        size != unsigned(mWidth) * 4 * unsigned(mHeight))
        return nullptr;
    // Written in the view's own picture; the view stays while it is written.
    if (uint8_t* target = mDisplay->reserveFrame(mWidth, mHeight)) {
        mReservedView = mDisplay;
        mReserved = target;
        return target;
    }
    // The view is busy with the previous picture: this one comes whole into the buffer (and is
    // dropped there unless the view is free by then).
    return resizeLocked(true) == -1 ? nullptr : mBuffer.data();
}

int NgnProxyVideoConsumer::consumeFrame(const ProxyVideoFrame* frame) {
    {
        std::lock_guard<std::mutex> guard(mTapLock);
        const size_t w = frame->getFrameWidth(), h = frame->getFrameHeight();
        if (mTap && w && h && frame->getSize() >= w * h * 4)
            mTap(static_cast<const uint8_t*>(frame->getBufferPtr()), int(w), int(h));
    }
    std::shared_ptr<ui::VideoView> reservedView;
    {
        std::lock_guard<std::mutex> guard(mLock);
        reservedView = std::move(mReservedView);
        const void* reserved = std::exchange(mReserved, nullptr);
        if (reservedView && reserved == frame->getBufferPtr()) {
            reservedView->offerReservedFrame(imageOrientationFor(g_interfaceOrientation, mOrientation));
            NgnReleaseOnMainThread(std::move(reservedView));
            return 0;
        }
    }
    NgnReleaseOnMainThread(std::move(reservedView));
    {
        std::lock_guard<std::mutex> guard(mLock);
        // The bitmap buffer is made only for a short picture: whole ones go to the view as they are.
        if (resizeLocked(false) == -1) return -1;
        const size_t whole = size_t(std::max(mWidth, 0)) * 4 * size_t(std::max(mHeight, 0));
        if (!mValid || !whole) {
            TSK_DEBUG_ERROR("Invalid state");
            return -1;
        }
        if (!mDisplay) return 0; // no view: dropped quietly
        // A whole picture goes to the view as it is (the view copies it before returning, or drops it
        // while the previous one is not drawn yet); only a short one is completed through the bitmap
        // buffer, made for it.
        if (frame->getSize() >= whole) {
            mDisplay->offerFrame(static_cast<const uint8_t*>(frame->getBufferPtr()), mWidth, mHeight,
                                 mWidth * 4, imageOrientationFor(g_interfaceOrientation, mOrientation));
            return 0;
        }
        if (resizeLocked(true) == -1) return -1;
        // A view still busy with the previous picture drops this one (and counts it) before any copy.
        if (mDisplay->hasPendingFrame()) {
            mDisplay->offerFrame(mBuffer.data(), mWidth, mHeight, mWidth * 4, ui::ImageOrientation::Up);
            return 0;
        }
        memcpy(mBuffer.data(), frame->getBufferPtr(), frame->getSize());
    }
    return drawFrameOnMainThread();
}

int NgnProxyVideoConsumer::bufferCopiedWithSize(unsigned copiedSize, unsigned availableSize) {
    (void)copiedSize;
    (void)availableSize;
    // Only with a consume buffer registered in the plugin, which this consumer never does.
    if (!mValid || !mConsumer) {
        TSK_DEBUG_ERROR(kVideoConsumerTAG "Invalid state");
        return -1;
    }
    if (resizeBitmapContextWithWidth() == -1) return -1;
    return drawFrameOnMainThread();
}

int NgnProxyVideoConsumer::drawFrameOnMainThread() {
    std::lock_guard<std::mutex> guard(mLock);
    if (mBuffer.empty() || !mDisplay) return 0;
    const auto orientation = imageOrientationFor(g_interfaceOrientation, mOrientation);
    // The view copies the picture and hands it to the main thread without waiting.
    mDisplay->offerFrame(mBuffer.data(), mWidth, mHeight, mWidth * 4, orientation);
    return 0;
}

void NgnProxyVideoConsumer::setOrientation(int orientation) {
    if (mOrientation.exchange(orientation) == orientation) return;
    auto display = getDisplay();
    if (!display) return;
    const auto turned = imageOrientationFor(g_interfaceOrientation, orientation);
    std::weak_ptr<ui::VideoView> weak = display;
    // The picture shown turns at once; later pictures come with the new orientation.
    zavrel::foundation::performOnMainThread(
        [weak, turned] {
            if (auto view = weak.lock()) view->setImageOrientation(turned);
        },
        false);
    NgnReleaseOnMainThread(std::move(display));
}

void NgnProxyVideoConsumer::makeInvalidate() {
    NgnProxyPlugin::makeInvalidate();
    ProxyVideoConsumer* consumer;
    {
        std::lock_guard<std::mutex> guard(mLock);
        consumer = mConsumer;
        mConsumer = nullptr;
        mPlugin = nullptr;
    }
    // Waits for a callback in progress; then nothing calls in any more.
    if (consumer) consumer->setCallback(nullptr);
    // The callback held this object: keep it alive until the end of this call.
    auto self = shared_from_this();
    mCallback.reset();
}

int NgnProxyVideoConsumer::getWidth() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mWidth;
}
int NgnProxyVideoConsumer::getHeight() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mHeight;
}
size_t NgnProxyVideoConsumer::getBufferSize() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mBuffer.size();
}

ui::ImageOrientation NgnProxyVideoConsumer::imageOrientationFor(int interfaceCode, int consumerCode) {
    using O = ui::ImageOrientation;
    static const O table[4][4] = {
        {O::Up, O::Down, O::Left, O::Right},
        {O::Down, O::Up, O::Right, O::Left},
        {O::Right, O::Left, O::Up, O::Down},
        {O::Left, O::Right, O::Down, O::Up},
    };
    if (consumerCode < 0 || consumerCode > 3) return O::Up;
    if (interfaceCode < 0 || interfaceCode > 3) interfaceCode = consumerCode;
    return table[interfaceCode][consumerCode];
}

void NgnProxyVideoConsumer::setInterfaceOrientation(int code) {
    g_interfaceOrientation = code;
}
int NgnProxyVideoConsumer::interfaceOrientation() {
    return g_interfaceOrientation;
}

} // namespace zavrel::engine
