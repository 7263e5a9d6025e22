// The bitmap video consumer: the application's side of a call's proxy video consumer. Every decoded
// picture (32-bit RGB, the consumer default) is copied into a buffer of the display size and offered to
// the call screen's video view, turned by the orientation table.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/media/NgnProxyPlugin.h"
#include "platform/ui/VideoView.h"

class ProxyVideoConsumer;
class ProxyVideoFrame;

namespace zavrel::engine {

class _NgnProxyVideoConsumerCallback;

class NgnProxyVideoConsumer : public NgnProxyPlugin,
                              public std::enable_shared_from_this<NgnProxyVideoConsumer> {
public:
    // initWithId:andConsumer: the callback is created and installed in the plugin; it holds the
    // consumer until makeInvalidate.
    static std::shared_ptr<NgnProxyVideoConsumer> initWithId(uint64_t id, ProxyVideoConsumer* consumer);
    ~NgnProxyVideoConsumer() override;

    // Main thread. The view the pictures go to (null: the old view is cleared and pictures are dropped).
    // The view is set to aspect fill.
    void setDisplay(std::shared_ptr<ui::VideoView> display);
    std::shared_ptr<ui::VideoView> getDisplay() const;

    // The plugin's operations (media threads).
    int prepareWithWidth(int width, int height, int fps);
    int start();
    int pause();
    int stop();
    int consumeFrame(const ProxyVideoFrame* frame);
    int bufferCopiedWithSize(unsigned copiedSize, unsigned availableSize);
    // Where the kit may convert the next picture (size bytes, width x height) so that it reaches the
    // view without a copy: the view's own picture, or the bitmap buffer while the view is busy.
    void* pictureTarget(unsigned size, unsigned width, unsigned height);
    // Brings the size to the plugin's display size and makes the bitmap buffer of that size. 0 or -1.
    int resizeBitmapContextWithWidth();
    // Offers the buffer to the view (which drops it when the previous picture is not drawn yet). 0.
    int drawFrameOnMainThread();

    // The consumer's orientation code (0 portrait, 1 upside down, 2 landscape turned right, 3 landscape
    // turned left); re-turns the picture shown.
    void setOrientation(int orientation);
    int getOrientation() const { return mOrientation; }
    void setPaused(bool paused) { mPaused = paused; }
    void makeInvalidate() override;

    // Sees every decoded picture as the kit hands it over (32-bit BGRX rows of width x 4 bytes, before
    // the view turns it), on the decode thread: for checks and measurements. Null removes it; a call
    // in progress finishes first, so the tap's state may go once this returns.
    using FrameTap = std::function<void(const uint8_t* bgrx, int width, int height)>;
    void setFrameTap(FrameTap tap);

    int getWidth() const;
    int getHeight() const;
    int getFps() const { return mFps; }
    size_t getBufferSize() const;

    // The image orientation for the screen's interface orientation code and the consumer's code (codes
    // outside 0..3 of the interface count as equal to the consumer's).
    static ui::ImageOrientation imageOrientationFor(int interfaceCode, int consumerCode);
    // The screen's interface orientation code (0 portrait unless the screens say otherwise).
    static void setInterfaceOrientation(int code);
    static int interfaceOrientation();

private:
    NgnProxyVideoConsumer(uint64_t id, ProxyVideoConsumer* consumer);
    // resizeBitmapContextWithWidth under mLock; the buffer is made only when withBuffer is set.
    int resizeLocked(bool withBuffer);

    mutable std::mutex mLock;      // guards the buffer, its size, the display and mConsumer
    ProxyVideoConsumer* mConsumer; // not owned; null after makeInvalidate
    std::unique_ptr<_NgnProxyVideoConsumerCallback> mCallback; // owned; holds this object
    std::vector<uint8_t> mBuffer; // width x height x 4 bytes, once a short picture or a busy view needed it
    int mWidth = 176, mHeight = 144;
    std::atomic<int> mFps{15};
    std::shared_ptr<ui::VideoView> mDisplay;
    std::shared_ptr<ui::VideoView> mReservedView; // holds the view whose picture the kit writes
    const void* mReserved = nullptr;              // that picture's memory
    std::atomic<int> mOrientation{0};
    std::mutex mTapLock; // guards mTap and is held while it runs
    FrameTap mTap;
};

} // namespace zavrel::engine
