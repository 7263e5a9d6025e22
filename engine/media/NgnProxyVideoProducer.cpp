/*
 * Carries camera frames into a call's video session and to the local preview. Calls from the
 * session arrive through a callback object on its own threads, while the preview view comes from
 * the main thread; the camera runs once both a start and a view are there, whichever comes last.
 * Each captured frame goes through cameraFrame, which feeds the hardware or the software path and
 * then the preview. Two locks share the state: mCaptureLock for the capture and its preview,
 * mSenderMutex for what the frame path uses. Where both are needed, mCaptureLock is taken first;
 * the reverse order could deadlock.
 */
#include "engine/media/NgnProxyVideoProducer.h"

#include "engine/media/NgnCamera.h"
#include "engine/media/NgnHardwareVideoEncoder.h"
#include "engine/media/NgnLocalVideoPreview.h"
#include "kit/base/tsk_debug.h"
#include "kit/bindings/ProxyProducer.h"
#include "kit/media/tmedia_common.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace zavrel::engine {

#define kVideoProducerTAG "NgnProxyVideoProducer///: "

using zavrel::av::CameraFormat;
using zavrel::av::CameraFrame;
using zavrel::av::PixelLayout;

// What the call interface calls: forwards to the producer, which it keeps alive.
class _NgnProxyVideoProducerCallback : public ProxyVideoProducerCallback {
public:
    explicit _NgnProxyVideoProducerCallback(std::shared_ptr<NgnProxyVideoProducer> producer)
        : mProducer(std::move(producer)) {}
    int OnPrepare(int width, int height, int fps) override {
        return mProducer->prepareWithWidth(width, height, fps);
    }
    int OnStart() override { return mProducer->start(); }
    int OnPause() override { return mProducer->pause(); }
    int OnStop() override { return mProducer->stop(); }

private:
    // Shared ownership closes a cycle, as the producer owns this callback through mCallback. Only
    // the reset in makeInvalidate breaks it.
    std::shared_ptr<NgnProxyVideoProducer> mProducer;
};

NgnProxyVideoProducer::NgnProxyVideoProducer(uint64_t id, ProxyVideoProducer* producer)
    : NgnProxyPlugin(id, producer), mProducer(producer) {}

// Built in two steps because the callback needs a shared_ptr to the finished object. With a null
// producer the object still exists, but no callback is installed and there is no hardware encoder.
std::shared_ptr<NgnProxyVideoProducer> NgnProxyVideoProducer::initWithId(uint64_t id,
                                                                         ProxyVideoProducer* producer) {
    std::shared_ptr<NgnProxyVideoProducer> self(new NgnProxyVideoProducer(id, producer));
    self->mCallback = std::make_unique<_NgnProxyVideoProducerCallback>(self);
    if (producer) {
        producer->setCallback(self->mCallback.get());
        self->mVideoProducer = NgnHardwareVideoEncoder::create(producer);
        // Gives the encoder the producer's present rotation; later changes reach both through
        // updateRotation.
        if (self->mVideoProducer) self->mVideoProducer->setRotation(producer->getRotation());
    }
    return self;
}

// Runs only after makeInvalidate has dropped the callback, since until then the callback's
// reference keeps the object alive.
NgnProxyVideoProducer::~NgnProxyVideoProducer() {
    // Taken out of the member so that the capture is stopped after mCaptureLock is released.
    std::unique_ptr<zavrel::av::CameraCapture> capture;
    {
        std::lock_guard<std::mutex> guard(mCaptureLock);
        capture = std::move(mCaptureSession);
        if (mCaptureRunning) NgnCamera::producerCaptureDidStop();
        mCaptureRunning = false;
    }
    if (capture) capture->stop();
    // Views are the main thread's.
    NgnReleaseOnMainThread(std::move(mPreview));
    NgnReleaseOnMainThread(std::move(mPreviewFeed));
}

// The two cameras differ only in landscape, where their values lie 180 degrees apart: orientation
// 3 gives 180 for the front and 0 for the back. Codes outside 1 to 4 give 0.
int NgnProxyVideoProducer::rotationFor(int orientation, bool frontCamera) {
    switch (orientation) {
    case 1:
        return 90;
    case 2:
        return 270;
    case 3:
        return frontCamera ? 180 : 0;
    case 4:
        return frontCamera ? 0 : 180;
    default:
        return 0;
    }
}

int NgnProxyVideoProducer::uprightRotationFor(int orientation, bool frontCamera) {
    // The phone's table turns a sensor that lies across the portrait screen; our cameras already give
    // the picture upright with the window standing, so the table's portrait turn comes off every value.
    if (orientation < 1 || orientation > 4) return 0;
    // Adding 360 keeps the remainder from going negative. Orientation 3 gives (180 - 90 + 360) %
    // 360 = 90 for the front camera and (0 - 90 + 360) % 360 = 270 for the back; orientation 1
    // gives 0 for both.
    return (rotationFor(orientation, frontCamera) - rotationFor(1, frontCamera) + 360) % 360;
}

// The height alone picks the format, and the steps are not monotonic: 288 gives 480 x 360, 480
// gives 640 x 480, 600 falls back to 480 x 360, and 720 or more gives 1280 x 720. A rate of zero
// or less becomes 15.
CameraFormat NgnProxyVideoProducer::captureFormatForHeight(int height, int fps) {
    // Low, Medium, 640x480, Medium, 1280x720 (the camera's High is 1280 x 720 on the desktop as well).
    CameraFormat f;
    f.fps = fps > 0 ? fps : 15;
    if (height <= 144)
        f.width = 192, f.height = 144;
    else if (height <= 360)
        f.width = 480, f.height = 360;
    else if (height <= 480)
        f.width = 640, f.height = 480;
    else if (height < 720)
        f.width = 480, f.height = 360;
    else
        f.width = 1280, f.height = 720;
    return f;
}

// Width and height are only logged; the frame rate is what is kept, for the next capture start.
int NgnProxyVideoProducer::prepareWithWidth(int width, int height, int fps) {
    TSK_DEBUG_INFO(kVideoProducerTAG "prepareWithWidth(%i,%i,%i)", width, height, fps);
    std::lock_guard<std::mutex> guard(mSenderMutex);
    if (!mProducer) {
        TSK_DEBUG_ERROR("Invalid embedded producer");
        return -1;
    }
    // The size comes from the capture, not from the codec.
    mFps = mRealFps = fps > 0 ? fps : 15;
    mPrepared = true;
    return 0;
}

// Takes mSenderMutex itself, so a caller must not hold it; holding mCaptureLock is fine, as
// toggleCamera does.
void NgnProxyVideoProducer::updateRotation() {
    const int rotation = uprightRotationFor(mOrientation, mUseFrontCamera);
    mRotation = rotation;
    TSK_DEBUG_INFO("Rotation: %d", rotation);
    std::lock_guard<std::mutex> guard(mSenderMutex);
    if (mProducer) mProducer->setRotation(rotation);
    if (mVideoProducer) mVideoProducer->setRotation(rotation);
}

int NgnProxyVideoProducer::start() {
    TSK_DEBUG_INFO(kVideoProducerTAG "start()");
    // Set before the capture is opened, because startPreviewLocked refuses to run the camera while
    // mStarted is false.
    mStarted = true;
    // A start also ends a pause. If the capture is already open, this is what makes frames flow to
    // the encoder again.
    mPaused = false;
    updateRotation();
    std::lock_guard<std::mutex> guard(mCaptureLock);
    startVideoCaptureLocked();
    return 0;
}

int NgnProxyVideoProducer::pause() {
    TSK_DEBUG_INFO(kVideoProducerTAG "pause()");
    // The camera and the preview keep running; cameraFrame merely stops handing frames to the
    // encoder.
    mPaused = true;
    return 0;
}

int NgnProxyVideoProducer::stop() {
    TSK_DEBUG_INFO(kVideoProducerTAG "stop()");
    // Cleared before waiting for the lock, so a preview start still queued for the main thread
    // finds it false and does nothing.
    mStarted = false;
    std::lock_guard<std::mutex> guard(mCaptureLock);
    stopVideoCaptureLocked();
    return 0;
}

void NgnProxyVideoProducer::makeInvalidate() {
    NgnProxyPlugin::makeInvalidate();
    {
        // The plugin is going: the camera stops and nothing is pushed any more.
        std::lock_guard<std::mutex> guard(mCaptureLock);
        stopVideoCaptureLocked();
    }
    // The pointer is cleared under the lock, so cameraFrame drops later frames, but the callback
    // is removed with neither lock held. Removal waits for a callback in progress, and start or
    // stop may itself be waiting for these locks, so holding one here could deadlock.
    ProxyVideoProducer* producer;
    {
        std::lock_guard<std::mutex> guard(mSenderMutex);
        producer = mProducer;
        mProducer = nullptr;
        mPlugin = nullptr;
    }
    // Waits for a callback in progress; then nothing calls in any more.
    if (producer) producer->setCallback(nullptr);
    auto self = shared_from_this(); // the callback held this object
    // The local reference above must outlive this reset: the callback may hold the last other one,
    // and the object would then be destroyed in the middle of its own method.
    mCallback.reset();
}

void NgnProxyVideoProducer::setOrientation(int orientation) {
    mOrientation = orientation;
    // Read in a scope of its own because updateRotation locks the same non-recursive mutex.
    bool hasProducer;
    {
        std::lock_guard<std::mutex> guard(mSenderMutex);
        hasProducer = mProducer != nullptr;
    }
    if (hasProducer) updateRotation();
}

bool NgnProxyVideoProducer::toggleCamera() {
    std::lock_guard<std::mutex> guard(mCaptureLock);
    // Flipped before the restart, since both the rotation and the choice of device read it.
    mUseFrontCamera = !mUseFrontCamera;
    if (mCaptureDevice && mCaptureRunning) {
        // The old session has to go first, or startVideoCaptureLocked would see it and return as
        // already capturing.
        stopVideoCaptureLocked();
        updateRotation();
        startVideoCaptureLocked();
    }
    return true;
}

bool NgnProxyVideoProducer::setVideoSize(int width, int height) {
    {
        // Released before mCaptureLock is taken below, which keeps the lock order.
        std::lock_guard<std::mutex> guard(mSenderMutex);
        if (!mProducer) {
            TSK_DEBUG_ERROR("Invalid embedded producer");
            return false;
        }
    }
    // Under the capture lock: the screens and the call's wiring may ask at the same time as the media
    // framework starts or stops the capture.
    std::lock_guard<std::mutex> guard(mCaptureLock);
    // An unchanged size leaves a running capture alone, so repeated requests don't interrupt the
    // picture.
    if (width == mWidthSetted && height == mHeightSetted) return true;
    if (mCaptureDevice && mCaptureSession) {
        stopVideoCaptureLocked();
        mWidthSetted = width;
        mHeightSetted = height;
        {
            std::lock_guard<std::mutex> sender(mSenderMutex);
            // Holds the asked size only until the first frame of the next run replaces it with the
            // camera's real one.
            mWidth = width;
            mHeight = height;
        }
        startVideoCaptureLocked();
    } else {
        mWidthSetted = width;
        mHeightSetted = height;
        std::lock_guard<std::mutex> sender(mSenderMutex);
        mWidth = width;
        mHeight = height;
    }
    return true;
}

// Opens the device and creates the session; frames flow only once startPreviewLocked succeeds. The
// caller holds mCaptureLock.
void NgnProxyVideoProducer::startVideoCaptureLocked() {
    TSK_DEBUG_INFO(kVideoProducerTAG "Starting Video stream");
    if (mCaptureDevice || mCaptureSession) {
        TSK_DEBUG_INFO(kVideoProducerTAG "Already capturing");
        return;
    }
    mCaptureDevice = mUseFrontCamera ? NgnCamera::frontFacingCamera() : NgnCamera::backCamera();
    if (!mCaptureDevice) {
        TSK_DEBUG_ERROR(kVideoProducerTAG "Failed to get valide capture device");
        return;
    }
    std::string why;
    mCaptureSession = zavrel::av::createCameraCapture(*mCaptureDevice, &why);
    if (!mCaptureSession) {
        TSK_DEBUG_ERROR(kVideoProducerTAG "Failed to get video input: %s", why.c_str());
        // Without this reset the next attempt would take the leftover device for a capture already
        // open.
        mCaptureDevice.reset();
        return;
    }
    {
        std::lock_guard<std::mutex> sender(mSenderMutex);
        // Makes the next frame announce its size and layout again, as a new device or format may
        // differ from the last run.
        mFirstFrame = true;
    }
    // The session runs once a preview view is there; that is main-thread work.
    if (zavrel::foundation::isMainThread())
        startPreviewLocked();
    else
        schedulePreviewStart();
    TSK_DEBUG_INFO(kVideoProducerTAG "Video capture started");
}

void NgnProxyVideoProducer::stopVideoCaptureLocked() {
    // The session is stopped before mSenderMutex is taken below, because cameraFrame needs that
    // mutex to finish. The encoder is stopped last, when no more frames come.
    stopPreviewLocked();
    if (mCaptureSession) TSK_DEBUG_INFO(kVideoProducerTAG "Video capture stopped");
    mCaptureSession.reset();
    mCaptureDevice.reset();
    std::lock_guard<std::mutex> sender(mSenderMutex);
    if (mVideoProducer) mVideoProducer->stop();
}

void NgnProxyVideoProducer::schedulePreviewStart() {
    // A weak reference, so a queued task doesn't keep the producer alive. The capture may also
    // have been stopped by the time the task runs, which startPreviewLocked checks again under the
    // lock.
    std::weak_ptr<NgnProxyVideoProducer> weak = weak_from_this();
    zavrel::foundation::dispatchMain([weak] {
        if (auto self = weak.lock()) {
            std::lock_guard<std::mutex> guard(self->mCaptureLock);
            self->startPreviewLocked();
        }
    });
}

void NgnProxyVideoProducer::startPreviewLocked() {
    // Makes the call harmless when repeated or too early: start and setPreview both end up here,
    // and the one that completes the conditions runs the camera.
    if (!mCaptureSession || !mPreview || !mStarted || mCaptureRunning) return;
    // The preview's own capture gives the camera up first: a device opens once.
    NgnCamera::producerCaptureWillStart();
    int fps;
    {
        std::lock_guard<std::mutex> sender(mSenderMutex);
        // Set before the session starts, so the first frame already has a preview to go to.
        mPreviewFeed = mPreview;
        fps = mRealFps;
    }
    mPreview->setMirrored(mUseFrontCamera);
    const CameraFormat format = captureFormatForHeight(mHeightSetted, fps);
    if (const int r = mCaptureSession->start(format, this); r != 0) {
        TSK_DEBUG_ERROR(kVideoProducerTAG "Failed to get video input: %s (%d)",
                        mCaptureSession->why().c_str(), r);
        // Balances producerCaptureCaptureWillStart above; stopPreviewLocked won't do it, as
        // mCaptureRunning is still false.
        NgnCamera::producerCaptureDidStop();
        return;
    }
    mCaptureRunning = true;
}

void NgnProxyVideoProducer::stopPreviewLocked() {
    if (!mCaptureRunning) return;
    if (mCaptureSession) mCaptureSession->stop(); // no frame arrives after this
    mCaptureRunning = false;
    // Told only after the session has stopped, since the preview's own capture can open the device
    // only when it is free.
    NgnCamera::producerCaptureDidStop();
}

void NgnProxyVideoProducer::setPreview(std::shared_ptr<ui::View> view) {
    // Declared outside the locked scope so that the old preview is destroyed after both locks are
    // released.
    std::shared_ptr<NgnLocalVideoPreview> old;
    {
        std::lock_guard<std::mutex> guard(mCaptureLock);
        if (view && mPreview && mPreview->host() == view) return;
        if (view) {
            old = std::move(mPreview);
            mPreview = std::make_shared<NgnLocalVideoPreview>(view);
            {
                std::lock_guard<std::mutex> sender(mSenderMutex);
                // Swaps the feed under a running capture without restarting it. With no feed yet,
                // startPreviewLocked sets it.
                if (mPreviewFeed) mPreviewFeed = mPreview;
            }
            startPreviewLocked();
        } else {
            stopPreviewLocked();
            old = std::move(mPreview);
            std::lock_guard<std::mutex> sender(mSenderMutex);
            mPreviewFeed.reset();
        }
    }
    // old leaves its view here, on the main thread.
}

std::shared_ptr<ui::View> NgnProxyVideoProducer::previewView() const {
    std::lock_guard<std::mutex> guard(mCaptureLock);
    return mPreview ? mPreview->host() : nullptr;
}

bool NgnProxyVideoProducer::isCapturing() const {
    std::lock_guard<std::mutex> guard(mCaptureLock);
    return mCaptureRunning;
}

CameraFormat NgnProxyVideoProducer::captureFormat() const {
    std::lock_guard<std::mutex> guard(mCaptureLock);
    // Without a session this is the format the asked height would get: 480 x 360 for the default
    // height of 288.
    return mCaptureSession ? mCaptureSession->format() : captureFormatForHeight(mHeightSetted, mRealFps);
}

std::optional<zavrel::av::CameraDevice> NgnProxyVideoProducer::captureDevice() const {
    std::lock_guard<std::mutex> guard(mCaptureLock);
    return mCaptureDevice;
}

int NgnProxyVideoProducer::actualWidth() const {
    std::lock_guard<std::mutex> guard(mSenderMutex);
    return mWidth;
}

int NgnProxyVideoProducer::actualHeight() const {
    std::lock_guard<std::mutex> guard(mSenderMutex);
    return mHeight;
}

// Takes mSenderMutex but never mCaptureLock, which is held while the session is being stopped.
void NgnProxyVideoProducer::cameraFrame(const CameraFrame& frame) {
    std::shared_ptr<NgnLocalVideoPreview> preview;
    {
        std::lock_guard<std::mutex> guard(mSenderMutex);
        if (!mProducer) return;
        // The hardware encoder makes H.264 only: another negotiated codec takes the software path.
        const bool hardware = mUseHardwareEncoder && mVideoProducer && mProducer->preparedForH264();
        if (mFirstFrame) {
            if (mUseHardwareEncoder && mVideoProducer && !hardware)
                TSK_DEBUG_INFO(kVideoProducerTAG "The call's video codec is not H.264: encoding in software");
            // A capture run's first frame: the real size and layout, as the camera gives them.
            mWidth = frame.width;
            mHeight = frame.height;
            TSK_DEBUG_INFO("Camera Size: %dx%d", mWidth, mHeight);
            mProducer->setActualCameraOutputSize(unsigned(mWidth), unsigned(mHeight));
            TSK_DEBUG_INFO(kVideoProducerTAG "Capture pixel format=%s",
                           frame.layout == PixelLayout::NV12 ? "NV12" : "I420");
            // Pushed as the encoders take it: the session has nothing to convert at the camera's size.
            mProducer->setChroma(tmedia_chroma_yuv420p);
            // Bitrate and profile are passed on only here, so a change made during a run reaches
            // the encoder with the next run's first frame.
            if (hardware) mVideoProducer->setFormat(mWidth, mHeight, mRealFps, mBps, mProfile);
            mFirstFrame = false;
        }
        if (!mPaused) {
            if (hardware) {
                mVideoProducer->pushFrame(frame);
            } else {
                mPacket.resize(frame.packedSize());
                const size_t size = frame.copyI420(mPacket.data());
                // An empty copy is not pushed, and the count covers only software frames the
                // producer accepted; those given to the hardware encoder are not counted.
                if (size && mProducer->push(mPacket.data(), unsigned(size)) >= 0) ++mFramesPushed;
            }
        }
        // Copied under the lock and used after it, so drawing doesn't hold up rotation changes or
        // a stop, and the preview stays alive if setPreview replaces it meanwhile.
        preview = mPreviewFeed;
    }
    if (preview) preview->offer(frame);
    NgnCamera::producerFrame(frame, mUseFrontCamera);
}

void NgnProxyVideoProducer::cameraLost(const std::string& why) {
    TSK_DEBUG_ERROR(kVideoProducerTAG "The camera stopped: %s", why.c_str());
}

} // namespace zavrel::engine
