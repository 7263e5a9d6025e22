// The camera producer: the application's side of a call's proxy video producer. It owns the camera
// capture, shows the local preview, turns every camera frame into a raw frame for the video session's
// encoder (or hands it to the hardware encoder when there is one), and keeps the picture's rotation in
// step with the device orientation and the camera in use.
//
// The capture runs only while the producer is started and a preview view is set. Every capture change
// (start, stop, camera switch, size change) holds the capture lock, so the media framework's threads and
// the screens may call in at the same time.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/media/NgnProxyPlugin.h"
#include "platform/av/Camera.h"

class ProxyVideoProducer;

namespace ui {
class View;
}

namespace zavrel::engine {

class NgnHardwareVideoEncoder;
class NgnLocalVideoPreview;
class _NgnProxyVideoProducerCallback;

class NgnProxyVideoProducer : public NgnProxyPlugin,
                              public std::enable_shared_from_this<NgnProxyVideoProducer>,
                              private zavrel::av::CameraClient {
public:
    // initWithId:andProducer: the callback is created and installed in the plugin; it holds the
    // producer until makeInvalidate. Front camera, 352 x 288 at 15 fps, 128 kbit/s, profile 66.
    static std::shared_ptr<NgnProxyVideoProducer> initWithId(uint64_t id, ProxyVideoProducer* producer);
    ~NgnProxyVideoProducer() override;

    // The plugin's operations (media threads). 0, or -1 without a producer.
    int prepareWithWidth(int width, int height, int fps);
    int start();
    int pause();
    int stop();
    // Call hold: frames are neither sent nor queued while paused.
    void setPaused(bool paused) { mPaused = paused; }
    void makeInvalidate() override;

    // Main thread: the view that shows the local preview (null removes it). The camera runs only while a
    // view is set and the producer is started.
    void setPreview(std::shared_ptr<ui::View> view);
    // The device orientation (1 portrait, 2 upside down, 3 landscape left, 4 landscape right).
    void setOrientation(int orientation);
    int getOrientation() const { return mOrientation; }
    // Switches between the front and the back camera, restarting a running capture.
    bool toggleCamera();
    bool isUsingFrontCamera() const { return mUseFrontCamera; }

    void setUseHardwareEncoder(bool use) { mUseHardwareEncoder = use; }
    bool useHardwareEncoder() const { return mUseHardwareEncoder; }
    void setProfile(int profile) { mProfile = profile; }
    int profile() const { return mProfile; }
    void setBitrate(int kbps) { mBps = kbps; }
    int bitrate() const { return mBps; }
    // The capture size asked for; restarts a capture that runs. False without a producer.
    bool setVideoSize(int width, int height);

    // State for the call screens and tests.
    bool isCapturing() const;
    // The format of the running (or last) capture, and the camera in use.
    zavrel::av::CameraFormat captureFormat() const;
    std::optional<zavrel::av::CameraDevice> captureDevice() const;
    // The size of the frames actually captured (from the first frame of a run).
    int actualWidth() const;
    int actualHeight() const;
    int getRotation() const { return mRotation; }
    uint64_t framesPushed() const { return mFramesPushed; }
    std::shared_ptr<ui::View> previewView() const;

    // Degrees a phone's camera picture is turned for a device orientation and camera (its sensor lies
    // across the portrait screen).
    static int rotationFor(int orientation, bool frontCamera);
    // Degrees the picture of a camera of ours is turned, and what the producer sends: its frames come
    // upright while the window stands (orientation 1), whatever the camera.
    static int uprightRotationFor(int orientation, bool frontCamera);
    // The capture format for an asked height (the phone's capture presets, as desktop sizes).
    static zavrel::av::CameraFormat captureFormatForHeight(int height, int fps);

private:
    NgnProxyVideoProducer(uint64_t id, ProxyVideoProducer* producer);

    void cameraFrame(const zavrel::av::CameraFrame& frame) override;
    void cameraLost(const std::string& why) override;

    // Under mCaptureLock.
    void startVideoCaptureLocked();
    void stopVideoCaptureLocked();
    void startPreviewLocked();
    void stopPreviewLocked();
    void updateRotation();
    // Runs startPreview on the main thread.
    void schedulePreviewStart();

    mutable std::mutex mCaptureLock; // guards the capture, the device, the preview and the asked size
    std::optional<zavrel::av::CameraDevice> mCaptureDevice;
    std::unique_ptr<zavrel::av::CameraCapture> mCaptureSession;
    bool mCaptureRunning = false; // the capture was started (the camera is taken from the preview)
    std::shared_ptr<NgnLocalVideoPreview> mPreview;
    int mWidthSetted = 352, mHeightSetted = 288;

    mutable std::mutex mSenderMutex; // guards the fields below; held while a frame is pushed
    ProxyVideoProducer* mProducer;   // not owned; null after makeInvalidate
    std::unique_ptr<NgnHardwareVideoEncoder> mVideoProducer; // the hardware encoder, when there is one
    std::shared_ptr<NgnLocalVideoPreview> mPreviewFeed;      // the preview the capture thread feeds
    std::vector<uint8_t> mPacket;                            // the software path's frame, reused
    int mWidth = 352, mHeight = 288;
    int mFps = 15, mRealFps = 15;
    bool mFirstFrame = true;

    std::unique_ptr<_NgnProxyVideoProducerCallback> mCallback; // owned; holds this object
    std::atomic<bool> mUseHardwareEncoder{true};
    std::atomic<int> mProfile{66}, mBps{128};
    std::atomic<bool> mUseFrontCamera{true};
    std::atomic<int> mOrientation{1};
    std::atomic<int> mRotation{0};
    std::atomic<uint64_t> mFramesPushed{0};
};

} // namespace zavrel::engine
