// The proxy video producer: registered with the media framework in place of every other video producer,
// it lets the application push camera frames (raw, to be encoded by the video session) or packets of an
// external encoder (sent as they are) into a video session, and tells the application when to prepare,
// start, pause and stop its capture (ProxyVideoProducerCallback).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kit/bindings/ProxyPluginMgr.h"

struct tmedia_producer_s;

// Implemented by the application; called on the media framework's threads. Each returns 0 for success.
class ProxyVideoProducerCallback {
public:
    ProxyVideoProducerCallback() = default;
    virtual ~ProxyVideoProducerCallback() = default;
    virtual int OnPrepare(int width, int height, int fps) = 0;
    virtual int OnStart() = 0;
    virtual int OnPause() = 0;
    virtual int OnStop() = 0;
};

class ProxyVideoProducer : public ProxyPlugin {
public:
    ProxyVideoProducer(uint64_t id, struct tmedia_producer_s* wrappedProducer);
    ~ProxyVideoProducer() override;

    bool isWrapping(const tsk_object_t* wrappedPlugin) const override;
    uint64_t getMediaSessionId() const override;
    // The native instance (borrowed), null once it is gone.
    virtual const struct tmedia_producer_s* getWrappedPlugin() const;

    // The callback (not owned; null detaches). Waits for a callback call in progress on another thread,
    // so the old callback may be deleted afterwards; do not call it while holding a lock that the
    // callback takes.
    void setCallback(ProxyVideoProducerCallback* callback);
    // The settings below reach the native producer at its prepare and with every push (so the session's
    // encoder never sees them change under it); each returns true when there is a native producer.
    // The picture's rotation in degrees (0, 90, 180, 270).
    bool setRotation(int rotation);
    int getRotation() const;
    // The layout of the frames pushed (tmedia_chroma_t: 3 RGB32, 6 NV12, 9 UYVY, 10 I420).
    bool setChroma(int chroma);
    int getChroma() const;
    // The camera's real output size, which the frames pushed have; true when there is a native producer.
    bool setActualCameraOutputSize(unsigned width, unsigned height);

    // One raw frame of the actual camera size in the producer's chroma, to the video session's encoder.
    // The encoder's result; 0 without a native producer or before the session is wired; -1 when the
    // producer is not started.
    int push(const void* buffer, unsigned size);
    // One packet of an external encoder, sent as one RTP packet with the marker; the RTP clock advances
    // by duration (90 kHz ticks) after a marked packet. 1 when the peer asked for a key frame since the
    // last packet, else the send's result; 0 without a native producer or session. Takes no lock of the
    // start/stop path.
    int pushEncoded(const void* buffer, unsigned size, unsigned duration, bool marker);

    // Class default of the chroma (6 NV12), set once at start-up before any producer exists.
    static void setDefaultChroma(int chroma);
    static int getDefaultChroma();

    // Native side: the operations of the proxy producer instance call these (the session holds its own
    // lock around them). The callback runs under mCallLock only, so a push (on the application's sender
    // thread) never waits for an OnStop that waits for that thread, nor the session for a push.
    // encodesH264: the session's codec is H.264, the only encoding pushEncoded's payloads may be.
    int prepare(struct tmedia_producer_s* producer, int width, int height, int fps, bool encodesH264 = false);
    // True when the last prepare was for an H.264 codec: only then may pushEncoded carry H.264 packets.
    bool preparedForH264() const { return mPreparedForH264; }
    int start();
    int pause();
    int stop();
    bool isStarted() const;
    // The native instance is going away: nothing is called after this returns.
    void detach();

private:
    // Copies chroma, rotation and camera size into the native producer.
    void applySettings(struct tmedia_producer_s* producer) const;

    mutable std::recursive_mutex mCallLock; // held for every callback call; guards mCallback
    ProxyVideoProducerCallback* mCallback = nullptr;
    mutable std::mutex mStateLock; // held by push and detach: the native instance outlives a push
    std::atomic<struct tmedia_producer_s*> mWrapped; // not owned; null once detached
    std::atomic<int> mChroma;
    std::atomic<int> mRotation{0};
    std::atomic<unsigned> mCameraWidth{0}, mCameraHeight{0};
    std::atomic<bool> mStarted{false};
    std::atomic<bool> mPreparedForH264{false};
};

// Replaces every registered video producer plugin with the proxy. True when the registration succeeded.
bool twrap_producer_proxy_video_register();
