// The proxy video consumer: registered with the media framework in place of every other video consumer,
// it hands each decoded picture of a video session to the application (ProxyVideoConsumerCallback),
// either as a frame lent for one call or copied into a buffer the application registered.
#pragma once

#include <cstdint>
#include <mutex>

#include "kit/bindings/ProxyPluginMgr.h"

struct tmedia_consumer_s;

// A decoded picture lent to the application for one ProxyVideoConsumerCallback::consume call.
class ProxyVideoFrame {
public:
    ProxyVideoFrame(const void* buffer, unsigned size, unsigned width, unsigned height)
        : mBuffer(buffer), mSize(size), mWidth(width), mHeight(height) {}
    virtual ~ProxyVideoFrame() = default;

    const void* getBufferPtr() const { return mBuffer; }
    unsigned getSize() const { return mSize; }
    // The picture's size in pixels, in the consumer's display chroma.
    unsigned getFrameWidth() const { return mWidth; }
    unsigned getFrameHeight() const { return mHeight; }
    // Copies min(size, maxOutputSize) bytes into output and returns the count.
    unsigned getContent(void* output, unsigned maxOutputSize) const;

private:
    const void* mBuffer; // not owned
    unsigned mSize;
    unsigned mWidth, mHeight;
};

// Implemented by the application; called on the media framework's threads (session start and stop, the
// decode thread), never assumed to be the main thread. Each returns 0 for success.
class ProxyVideoConsumerCallback {
public:
    ProxyVideoConsumerCallback() = default;
    virtual ~ProxyVideoConsumerCallback() = default;
    virtual int OnPrepare(int width, int height, int fps) = 0;
    // The frame is valid only during the call.
    virtual int consume(const ProxyVideoFrame* frame) = 0;
    // After a picture of availableSize bytes was copied (copiedSize bytes) into the consume buffer.
    virtual int OnBufferCopied(unsigned copiedSize, unsigned availableSize) = 0;
    // Memory of `size` bytes where the next picture (width x height) may be written before consume()
    // is called with it, sparing a copy; null (the default) when there is none.
    virtual void* pictureTarget(unsigned size, unsigned width, unsigned height) {
        (void)size, (void)width, (void)height;
        return nullptr;
    }
    virtual int OnStart() = 0;
    virtual int OnPause() = 0;
    virtual int OnStop() = 0;
};

class ProxyVideoConsumer : public ProxyPlugin {
public:
    ProxyVideoConsumer(uint64_t id, struct tmedia_consumer_s* wrappedConsumer);
    ~ProxyVideoConsumer() override;

    bool isWrapping(const tsk_object_t* wrappedPlugin) const override;
    uint64_t getMediaSessionId() const override;

    // The callback (not owned; null detaches). Waits for a callback call in progress on another thread
    // to return, so the old callback may be deleted afterwards; do not call it while holding a lock that
    // the callback takes.
    void setCallback(ProxyVideoConsumerCallback* callback);
    // From now on each picture is copied into this buffer (at most size bytes) and OnBufferCopied is
    // called instead of consume; a null pointer or size 0 goes back to lent frames. Waits for a copy in
    // progress, so the old buffer may be freed afterwards.
    bool setConsumeBuffer(void* buffer, unsigned size);
    // The display size of the wrapped consumer (the decoded size when it auto-resizes); 0 with the error
    // "This consumer doesn't wrap any plugin" when there is none. Never waits for a callback.
    unsigned getDisplayWidth() const;
    unsigned getDisplayHeight() const;
    int getChroma() const { return mChroma; }
    bool getAutoResizeDisplay() const { return mAutoResizeDisplay; }

    // Class defaults, set once at start-up before any consumer exists: display chroma (3 RGB32) and the
    // display following the decoded size (true).
    static void setDefaultChroma(int chroma);
    static void setDefaultAutoResizeDisplay(bool autoResize);
    static int getDefaultChroma();
    static bool getDefaultAutoResizeDisplay();

    // Native side: the operations of the proxy consumer instance call these; callbacks run under mCallLock.
    int prepare(int width, int height, int fps);
    int start();
    int pause();
    int stop();
    // Hands one picture to the callback (or the consume buffer). -1 without callback.
    int deliver(const void* buffer, unsigned size);
    // The callback's pictureTarget for the display's size; null without a consume buffer or callback.
    void* pictureTarget(unsigned size);
    // The native instance is going away: nothing is called after this returns.
    void detach();

private:
    mutable std::recursive_mutex mCallLock; // held for every callback call; guards mCallback
    ProxyVideoConsumerCallback* mCallback = nullptr;
    mutable std::mutex mStateLock;      // guards the fields below; never held while calling out
    struct tmedia_consumer_s* mWrapped; // not owned; null once detached
    void* mConsumeBuffer = nullptr;
    unsigned mConsumeBufferSize = 0;
    const int mChroma;
    const bool mAutoResizeDisplay;
};

// Replaces every registered video consumer plugin with the proxy. True when the registration succeeded.
bool twrap_consumer_proxy_video_register();
