#include "engine/media/NgnLocalVideoPreview.h"

#include <mutex>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/Ui.h"

namespace zavrel::engine {

struct NgnLocalVideoPreview::Mailbox {
    std::mutex mutex;
    bool busy = false;                   // guarded by mutex: a frame is on its way to the main thread
    std::vector<uint8_t> packed;         // guarded by mutex (written only while not busy)
    int width = 0, height = 0;           // guarded by mutex
    int takenWidth = 0, takenHeight = 0; // guarded by mutex: the camera's size, before reduction
    zavrel::av::PixelLayout layout{};    // guarded by mutex
    // Main thread's: the preview's size in pixels as of its last frame (0 before), to which the frames
    // on their way are reduced.
    std::atomic<double> viewWidth{0}, viewHeight{0};
    std::atomic<bool> mirrored{false};
    std::atomic<uint64_t> dropped{0};
    std::weak_ptr<ui::CameraPreview> preview;
};

NgnLocalVideoPreview::NgnLocalVideoPreview(std::shared_ptr<ui::View> host)
    : mHost(std::move(host)), mMailbox(std::make_shared<Mailbox>()) {
    mPreview = std::make_shared<ui::CameraPreview>(ui::Rect({}, mHost ? mHost->bounds().size : ui::Size()));
    mPreview->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    mPreview->setUserInteractionEnabled(false);
    mPreview->setKeepsFrames(false); // a call's self-view gives no stills
    mMailbox->preview = mPreview;
    if (mHost) mHost->addSubview(mPreview);
}

NgnLocalVideoPreview::~NgnLocalVideoPreview() {
    mPreview->removeFromSuperview();
}

void NgnLocalVideoPreview::setMirrored(bool mirrored) {
    if (mMailbox->mirrored.exchange(mirrored) == mirrored) return;
    std::weak_ptr<ui::CameraPreview> weak = mPreview;
    zavrel::foundation::dispatchMain([weak, mirrored] {
        if (auto preview = weak.lock()) preview->setMirrored(mirrored);
    });
}

uint64_t NgnLocalVideoPreview::framesDropped() const {
    return mMailbox->dropped;
}

bool NgnLocalVideoPreview::offer(const zavrel::av::CameraFrame& frame) {
    if (!frame.packedSize()) return false;
    // Reduced here to what the preview shows: a self-view a few hundred pixels wide is handed a
    // picture of its size, not a whole camera picture that the main thread would reduce.
    const ui::Size shown =
        ui::coveringPictureSize(frame.width, frame.height, {mMailbox->viewWidth, mMailbox->viewHeight});
    const int width = int(shown.width), height = int(shown.height);
    const size_t size =
        size_t(width) * size_t(height) + 2 * size_t((width + 1) / 2) * size_t((height + 1) / 2);
    {
        std::lock_guard<std::mutex> guard(mMailbox->mutex);
        if (mMailbox->busy) {
            ++mMailbox->dropped;
            return false;
        }
        mMailbox->packed.resize(size);
        // The room of a whole picture (the first frame's) is given back once frames come reduced.
        if (mMailbox->packed.capacity() > 2 * size) mMailbox->packed.shrink_to_fit();
        if (width == frame.width && height == frame.height) {
            if (frame.copyPacked(mMailbox->packed.data()) != size) return false;
        } else {
            ui::PlanarFrame f;
            f.width = frame.width;
            f.height = frame.height;
            f.format = frame.layout == zavrel::av::PixelLayout::NV12 ? ui::PlanarFormat::NV12
                                                                     : ui::PlanarFormat::I420;
            for (int i = 0; i < frame.planeCount(); ++i) {
                f.planes[i] = frame.planes[i];
                f.strides[i] = frame.strides[i];
            }
            if (!ui::packPlanarFrame(f, width, height, mMailbox->packed.data())) return false;
        }
        mMailbox->width = width;
        mMailbox->height = height;
        mMailbox->takenWidth = frame.width;
        mMailbox->takenHeight = frame.height;
        mMailbox->layout = frame.layout;
        mMailbox->busy = true;
    }
    std::weak_ptr<Mailbox> weak = mMailbox;
    zavrel::foundation::dispatchMain([weak] {
        auto box = weak.lock();
        if (!box) return;
        std::lock_guard<std::mutex> guard(box->mutex);
        if (auto preview = box->preview.lock()) {
            ui::PlanarFrame f;
            f.width = box->width;
            f.height = box->height;
            const int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
            const uint8_t* p = box->packed.data();
            f.planes[0] = p;
            f.strides[0] = f.width;
            f.planes[1] = p + size_t(f.width) * size_t(f.height);
            if (box->layout == zavrel::av::PixelLayout::NV12) {
                f.format = ui::PlanarFormat::NV12;
                f.strides[1] = cw * 2;
            } else {
                f.format = ui::PlanarFormat::I420;
                f.strides[1] = f.strides[2] = cw;
                f.planes[2] = f.planes[1] + size_t(cw) * size_t(ch);
            }
            preview->showFrame(f, {double(box->takenWidth), double(box->takenHeight)});
            const ui::Rect b = preview->bounds();
            box->viewWidth = b.width() * ui::scale();
            box->viewHeight = b.height() * ui::scale();
        }
        box->busy = false;
    });
    return true;
}

void NgnReleaseOnMainThread(std::shared_ptr<void> object) {
    if (!object) return;
    if (zavrel::foundation::isMainThread()) return; // released here, on return
    zavrel::foundation::dispatchMain([object = std::move(object)]() mutable { object.reset(); });
}

} // namespace zavrel::engine
