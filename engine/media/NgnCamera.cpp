#include "engine/media/NgnCamera.h"

#include <mutex>

#include "engine/media/NgnLocalVideoPreview.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/CameraPreview.h"

namespace zavrel::engine {
namespace {

using zavrel::av::CameraCapture;
using zavrel::av::CameraFrame;
using zavrel::av::CameraPosition;

// The preview's own capture feeds the preview.
struct OwnCaptureClient : zavrel::av::CameraClient {
    void cameraFrame(const CameraFrame& frame) override;
};

struct PreviewState {
    std::mutex mutex;
    std::shared_ptr<NgnLocalVideoPreview> preview; // guarded by mutex
    std::unique_ptr<CameraCapture> own;            // guarded by mutex: the preview's own capture
    int producersCapturing = 0;                    // guarded by mutex
    OwnCaptureClient client;
};

PreviewState& state() {
    static PreviewState* s = new PreviewState(); // left alive at exit: capture threads may still post
    return *s;
}

std::shared_ptr<NgnLocalVideoPreview> currentPreview() {
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().preview;
}

void OwnCaptureClient::cameraFrame(const CameraFrame& frame) {
    if (auto preview = currentPreview()) preview->offer(frame);
}

// Under the state's lock: starts the preview's own capture of the front camera when a preview is shown
// and no producer has the camera. 0, or a negative code when the camera cannot be opened.
int startOwnCaptureLocked(PreviewState& s) {
    if (s.own || !s.preview || s.producersCapturing > 0) return 0;
    const auto device = NgnCamera::frontFacingCamera();
    std::string why = "no camera";
    auto capture = device ? zavrel::av::createCameraCapture(*device, &why) : nullptr;
    if (!capture) {
        TSK_DEBUG_ERROR("NgnCamera///: Failed to get video input: %s", why.c_str());
        return -19; // ENODEV
    }
    if (const int r = capture->start(zavrel::av::CameraFormat{}, &s.client); r != 0) {
        TSK_DEBUG_ERROR("NgnCamera///: Failed to get video input: %s", capture->why().c_str());
        return r;
    }
    s.preview->setMirrored(device->position == CameraPosition::Front);
    s.own = std::move(capture);
    return 0;
}

} // namespace

std::optional<zavrel::av::CameraDevice> NgnCamera::cameraAtPosition(CameraPosition position) {
    const auto devices = zavrel::av::cameraDevices();
    for (const auto& d : devices)
        if (d.position == position) return d;
    if (!devices.empty()) return devices.front();
    return std::nullopt;
}

std::optional<zavrel::av::CameraDevice> NgnCamera::frontFacingCamera() {
    return cameraAtPosition(CameraPosition::Front);
}

std::optional<zavrel::av::CameraDevice> NgnCamera::backCamera() {
    return cameraAtPosition(CameraPosition::Back);
}

bool NgnCamera::setPreview(std::shared_ptr<ui::View> view) {
    auto& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!view) {
        auto own = std::move(s.own);
        auto old = std::move(s.preview);
        lock.unlock();
        if (own) own->stop(); // joined outside the lock: its thread takes the lock for each frame
        return true;
    }
    if (s.preview && s.preview->host() == view) {
        // The same view: only the layout (the preview follows the view's size by itself).
        s.preview->preview()->setFrame(ui::Rect({}, view->bounds().size));
        return true;
    }
    s.preview = std::make_shared<NgnLocalVideoPreview>(view);
    const int r = startOwnCaptureLocked(s);
    if (r != 0) {
        // No camera: the preview stays empty, as the phone shows nothing without input.
        auto failed = std::move(s.preview);
        lock.unlock();
        return false;
    }
    return true;
}

std::shared_ptr<ui::View> NgnCamera::previewView() {
    auto preview = currentPreview();
    return preview ? preview->host() : nullptr;
}

void NgnCamera::producerCaptureWillStart() {
    auto& s = state();
    std::unique_ptr<CameraCapture> own;
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        ++s.producersCapturing;
        own = std::move(s.own);
    }
    if (own) own->stop();
}

void NgnCamera::producerCaptureDidStop() {
    auto& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.producersCapturing > 0) --s.producersCapturing;
    if (s.producersCapturing == 0 && s.preview) {
        // Back to the preview's own capture, on the main thread like every other start of it.
        zavrel::foundation::dispatchMain([] {
            auto& st = state();
            std::lock_guard<std::mutex> g(st.mutex);
            startOwnCaptureLocked(st);
        });
    }
}

void NgnCamera::producerFrame(const CameraFrame& frame, bool frontCamera) {
    if (auto preview = currentPreview()) {
        preview->setMirrored(frontCamera);
        preview->offer(frame);
    }
}

} // namespace zavrel::engine
