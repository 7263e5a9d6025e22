/*
 * Carries camera pictures from the thread that delivers them to the main thread. cameraFrame packs
 * each picture into a single slot under a mutex and queues a call to handOver, which empties the
 * slot and passes a view of the picture to the callback. The source is either a device opened by
 * start or a session joined by attach, and both call stop first. The source is given a raw pointer
 * to the shared state, so stop must detach it before that state goes.
 */
#include "platform/ui/CameraFeedPrivate.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>
#include <vector>

namespace ui {

namespace {

// A picture kept as its packed planes.
struct PackedPicture {
    std::vector<uint8_t> bytes;
    int width = 0, height = 0;
    zavrel::av::PixelLayout layout = zavrel::av::PixelLayout::NV12;

    PlanarFrame view() const {
        PlanarFrame f;
        f.width = width;
        f.height = height;
        // Chroma is halved rounding up, so odd sizes keep their last column and row. A 5 x 3
        // picture has 15 luma bytes and 3 x 2 chroma samples: I420 puts its second plane at byte
        // 15 and its third at 21, NV12 one interleaved plane at 15 with 6 bytes a row.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        const uint8_t* luma = bytes.data();
        const uint8_t* chroma = luma + size_t(width) * size_t(height);
        f.planes[0] = luma;
        f.strides[0] = width;
        if (layout == zavrel::av::PixelLayout::NV12) {
            f.format = PlanarFormat::NV12;
            f.planes[1] = chroma;
            f.strides[1] = cw * 2;
        } else {
            f.format = PlanarFormat::I420;
            f.planes[1] = chroma;
            f.planes[2] = chroma + size_t(cw) * size_t(ch);
            f.strides[1] = f.strides[2] = cw;
        }
        return f;
    }
};

} // namespace

struct CameraFeed::Shared : zavrel::av::CameraClient, std::enable_shared_from_this<CameraFeed::Shared> {
    std::function<void(const PlanarFrame&)> onFrame; // main thread only

    std::mutex mutex; // guards newest and posted
    PackedPicture newest;
    bool posted = false;

    void cameraFrame(const zavrel::av::CameraFrame& frame) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            newest.bytes.resize(frame.packedSize());
            frame.copyPacked(newest.bytes.data());
            newest.width = frame.width;
            newest.height = frame.height;
            newest.layout = frame.layout;
            if (posted) return;
            posted = true;
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // The queued call may run after the feed is gone; through a weak pointer it then does
        // nothing, and it does not keep this state alive meanwhile.
        std::weak_ptr<Shared> weak = weak_from_this();
        QMetaObject::invokeMethod(
            app,
            [weak] {
                if (auto self = weak.lock()) self->handOver();
            },
            Qt::QueuedConnection);
    }

    void handOver() {
        PackedPicture picture;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Cleared under the same lock that takes the picture, so a frame arriving just
            // afterwards queues a call of its own.
            posted = false;
            // stop() empties the slot but does not recall a call already queued, which then ends
            // here.
            if (newest.bytes.empty()) return;
            std::swap(picture, newest);
        }
        // The mutex is released by now, so a slow callback does not hold up the camera's thread;
        // the local picture owns the bytes until the callback returns.
        if (onFrame) onFrame(picture.view());
    }
};

CameraFeed::CameraFeed(std::function<void(const PlanarFrame&)> onFrame)
    : shared_(std::make_shared<Shared>()) {
    shared_->onFrame = std::move(onFrame);
}

CameraFeed::~CameraFeed() {
    stop();
}

bool CameraFeed::findDevice(zavrel::av::CameraPosition position, zavrel::av::CameraDevice* out) {
    const std::vector<zavrel::av::CameraDevice> devices = zavrel::av::cameraDevices();
    if (devices.empty()) return false;
    *out = devices.front();
    for (const auto& d : devices)
        if (d.position == position) {
            *out = d;
            break;
        }
    return true;
}

bool CameraFeed::start(const zavrel::av::CameraDevice& device, std::string* why) {
    stop();
    std::string reason;
    std::unique_ptr<zavrel::av::CameraCapture> capture = zavrel::av::createCameraCapture(device, &reason);
    if (!capture) {
        *why = reason.empty() ? "The camera cannot be used" : reason;
        return false;
    }
    if (capture->start(zavrel::av::CameraFormat{}, shared_.get()) != 0) {
        *why = capture->why().empty() ? "The camera cannot be opened" : capture->why();
        return false;
    }
    // Stored only once started: after a failure isRunning() is false and the local capture is
    // destroyed on return.
    capture_ = std::move(capture);
    return true;
}

void CameraFeed::attach(std::shared_ptr<zavrel::av::CaptureSession> session) {
    stop();
    if (!session) return;
    session_ = std::move(session);
    session_->addClient(shared_.get());
}

void CameraFeed::stop() {
    if (!capture_ && !session_) return;
    if (capture_) capture_->stop(); // no frame arrives after this
    capture_.reset();
    if (session_) session_->removeClient(shared_.get()); // nor after this
    session_.reset();
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->newest = PackedPicture();
}

} // namespace ui
