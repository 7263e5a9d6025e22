// A 640 x 480 camera frame into a 160 x 120 self-view: the camera preview (the frame kept for stills,
// reduced to the view's pixels while it is turned into RGB), a call's self-view (the picture made on the
// camera's thread, the main thread's share and the camera thread's apart) against the whole frame turned
// into RGB and scaled by the painter, offscreen, in the same run.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <QPainter>
#include <vector>

#include "platform/ui/CameraPreview.h"
#include "platform/ui/VideoFramePrivate.h"
#include "platform/ui/testing/UiTesting.h"

namespace {

constexpr int kW = 640, kH = 480;
const ui::Rect kSelfView(0, 0, 160, 120);

struct CameraFrame {
    std::vector<uint8_t> i420 = std::vector<uint8_t>(size_t(kW) * kH * 3 / 2);
    CameraFrame() {
        for (size_t i = 0; i < i420.size(); ++i)
            i420[i] = uint8_t(i * 7 / 4096);
    }
    ui::PlanarFrame frame() const {
        ui::PlanarFrame f;
        f.width = kW;
        f.height = kH;
        f.planes[0] = i420.data();
        f.planes[1] = i420.data() + kW * kH;
        f.planes[2] = i420.data() + kW * kH * 5 / 4;
        f.strides[0] = kW;
        f.strides[1] = f.strides[2] = kW / 2;
        return f;
    }
};

void BM_CameraFrameToSelfView_CameraPreview(benchmark::State& state) {
    const CameraFrame camera;
    auto view = std::make_shared<ui::CameraPreview>(kSelfView);
    QWidget* host = ui::testing::hostWidget(*view);
    QImage screen(160, 120, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view->showFrame(camera.frame());
        host->render(&screen);
        benchmark::DoNotOptimize(screen.bits());
    }
    state.counters["kept_pixels"] = view->shownPictureSize().width * view->shownPictureSize().height;
}
BENCHMARK(BM_CameraFrameToSelfView_CameraPreview)->Unit(benchmark::kMicrosecond);

// A call's self-view: the picture is made on the camera's thread for what the view shows (cut, scaled,
// in RGB), so the main thread only takes it and copies it to the screen; the camera thread's share beside.
void BM_CameraFrameToSelfView_MainThreadOfACall(benchmark::State& state) {
    const CameraFrame camera;
    auto view = std::make_shared<ui::CameraPreview>(kSelfView);
    QWidget* host = ui::testing::hostWidget(*view);
    QImage screen(160, 120, QImage::Format_ARGB32_Premultiplied);
    const ui::PictureCut cut = view->pictureCut(kW, kH);
    const ui::Image picture = ui::planarFrameToPicture(camera.frame(), cut, false);
    for (auto _ : state) {
        view->showPicture(picture, {kW, kH}, cut, false);
        host->render(&screen);
        benchmark::DoNotOptimize(screen.bits());
    }
    state.counters["kept_pixels"] = view->shownPictureSize().width * view->shownPictureSize().height;
}
BENCHMARK(BM_CameraFrameToSelfView_MainThreadOfACall)->Unit(benchmark::kMicrosecond);

void BM_CameraFrameToSelfView_CameraThreadOfACall(benchmark::State& state) {
    const CameraFrame camera;
    auto view = std::make_shared<ui::CameraPreview>(kSelfView);
    const ui::PictureCut cut = view->pictureCut(kW, kH);
    for (auto _ : state) {
        const ui::Image picture = ui::planarFrameToPicture(camera.frame(), cut, true);
        benchmark::DoNotOptimize(picture.size());
    }
}
BENCHMARK(BM_CameraFrameToSelfView_CameraThreadOfACall)->Unit(benchmark::kMicrosecond);

// The reference: every frame converted whole, then scaled down as it is painted.
void BM_CameraFrameToSelfView_WholeFrameConverted(benchmark::State& state) {
    const CameraFrame camera;
    ui::YuvConverter converter;
    QImage screen(160, 120, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const ui::PlanarFrame f = camera.frame();
        const QImage rgb = converter.convert(kW, kH, AV_PIX_FMT_YUV420P, f.planes, f.strides);
        QPainter p(&screen);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 160, 120), rgb);
        benchmark::DoNotOptimize(screen.bits());
    }
    state.counters["kept_pixels"] = double(kW) * kH;
}
BENCHMARK(BM_CameraFrameToSelfView_WholeFrameConverted)->Unit(benchmark::kMicrosecond);

// What the image picker pays once for a still: the kept frame turned into RGB at full size.
void BM_CameraStill(benchmark::State& state) {
    const CameraFrame camera;
    auto view = std::make_shared<ui::CameraPreview>(kSelfView);
    view->showFrame(camera.frame());
    for (auto _ : state) {
        const ui::Image still = view->currentImage();
        benchmark::DoNotOptimize(still.size());
    }
}
BENCHMARK(BM_CameraStill)->Unit(benchmark::kMicrosecond);

} // namespace
