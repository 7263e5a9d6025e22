#include "engine/media/NgnLocalVideoPreview.h"

#include <mutex>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/Ui.h"

namespace zavrel::engine {

struct NgnLocalVideoPreview::Mailbox {
    std::mutex mutex;
    bool busy = false;                   // guarded by mutex: a picture is on its way to the main thread
    ui::Image picture;                   // guarded by mutex (written only while not busy)
    bool pictureMirrored = false;        // guarded by mutex
    int takenWidth = 0, takenHeight = 0; // guarded by mutex: the camera's size, before reduction
    ui::PictureCut pictureCut;           // guarded by mutex: the cut the picture was made with
    // Guarded by mutex, as of the last picture shown (0 before): the preview's size in pixels, and what
    // it shows of a frame of the camera's size (for which size).
    double viewWidth = 0, viewHeight = 0;
    ui::PictureCut cut;
    int cutWidth = 0, cutHeight = 0;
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
    // Cut, scaled, turned into RGB and mirrored here, as the preview draws it: the main thread only
    // copies it to the screen. Until the preview has shown a frame of this camera's size, the whole
    // frame reduced to cover the view (the painter scales that one).
    ui::PictureCut cut;
    {
        std::lock_guard<std::mutex> guard(mMailbox->mutex);
        if (mMailbox->busy) {
            ++mMailbox->dropped;
            return false;
        }
        if (mMailbox->cutWidth == frame.width && mMailbox->cutHeight == frame.height) cut = mMailbox->cut;
        if (cut.isEmpty()) {
            const ui::Size covering = ui::coveringPictureSize(frame.width, frame.height,
                                                              {mMailbox->viewWidth, mMailbox->viewHeight});
            cut = {0, 0, frame.width, frame.height, int(covering.width), int(covering.height)};
        }
    }
    ui::PlanarFrame f;
    f.width = frame.width;
    f.height = frame.height;
    f.format =
        frame.layout == zavrel::av::PixelLayout::NV12 ? ui::PlanarFormat::NV12 : ui::PlanarFormat::I420;
    for (int i = 0; i < frame.planeCount(); ++i) {
        f.planes[i] = frame.planes[i];
        f.strides[i] = frame.strides[i];
    }
    const bool mirrored = mMailbox->mirrored;
    ui::Image picture = ui::planarFrameToPicture(f, cut, mirrored);
    if (picture.isNull()) return false;
    {
        std::lock_guard<std::mutex> guard(mMailbox->mutex);
        mMailbox->picture = std::move(picture);
        mMailbox->pictureCut = cut;
        mMailbox->pictureMirrored = mirrored;
        mMailbox->takenWidth = frame.width;
        mMailbox->takenHeight = frame.height;
        mMailbox->busy = true;
    }
    std::weak_ptr<Mailbox> weak = mMailbox;
    zavrel::foundation::dispatchMain([weak] {
        auto box = weak.lock();
        if (!box) return;
        std::lock_guard<std::mutex> guard(box->mutex);
        if (auto preview = box->preview.lock()) {
            preview->showPicture(box->picture, {double(box->takenWidth), double(box->takenHeight)},
                                 box->pictureCut, box->pictureMirrored);
            const ui::Rect b = preview->bounds();
            box->viewWidth = b.width() * ui::scale();
            box->viewHeight = b.height() * ui::scale();
            box->cut = preview->pictureCut(box->takenWidth, box->takenHeight);
            box->cutWidth = box->takenWidth;
            box->cutHeight = box->takenHeight;
        }
        box->picture = ui::Image();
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
