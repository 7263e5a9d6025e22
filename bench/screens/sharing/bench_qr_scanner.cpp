// The QR scanner per camera frame: a 640 x 480 NV12 frame with a code in view goes through what the
// capture thread does for each frame (the preview's copy, then the reader's decoding), beside zbar's
// scanner called bare on the same grey plane in the same run. The main thread's share is only the
// preview (showing the newest copy), measured apart.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <zbar.h>

#include "platform/qr/QrCode.h"
#include "platform/ui/CameraPreview.h"
#include "platform/ui/Ui.h"
#include "screens/sharing/CameraFrameFeed.h"

namespace {

using namespace zavrel;

constexpr int kWidth = 640, kHeight = 480;
const std::string kCode = "Friend>8613800138000";

// An NV12 frame: the code (4 pixels a module) in the middle of a mid-grey picture.
struct Frame {
    std::vector<uint8_t> luma, chroma;
    av::CameraFrame frame;
    Frame() {
        const qr::GreyPicture code = qr::encodeQrPicture(kCode, 4);
        luma.assign(size_t(kWidth) * kHeight, 128);
        chroma.assign(size_t(kWidth) * (kHeight / 2), 128);
        const int x0 = (kWidth - code.width) / 2, y0 = (kHeight - code.height) / 2;
        for (int y = 0; y < code.height; ++y)
            std::copy_n(code.pixels.data() + size_t(y) * size_t(code.width), code.width,
                        luma.data() + size_t(y0 + y) * kWidth + size_t(x0));
        frame.width = kWidth;
        frame.height = kHeight;
        frame.layout = av::PixelLayout::NV12;
        frame.planes[0] = luma.data();
        frame.planes[1] = chroma.data();
        frame.strides[0] = frame.strides[1] = kWidth;
    }
};

// The scanner's capture-thread work for one frame. A reader reports one code and then ignores later
// frames, so each frame meets a fresh reader (made outside the timing).
void BM_ScannerPerFrame(benchmark::State& state) {
    Frame f;
    sharing::CameraFrameFeed feed;
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto reader =
            std::make_unique<qr::QrCameraReader>([&](const std::string& text) { found += text == kCode; },
                                                 [&](const av::CameraFrame& frame) { feed.take(frame); });
        state.ResumeTiming();
        reader->cameraFrame(f.frame);
        state.PauseTiming();
        reader.reset();
        state.ResumeTiming();
    }
    if (found != size_t(state.iterations())) state.SkipWithError("the code was not read in every frame");
}
BENCHMARK(BM_ScannerPerFrame)->Unit(benchmark::kMillisecond);

// The reference: one zbar scanner, configured as the reader's, scanning the same grey plane.
void BM_ZbarBare(benchmark::State& state) {
    using namespace zbar;
    Frame f;
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    size_t found = 0;
    for (auto _ : state) {
        zbar_image_t* image = zbar_image_create();
        zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(image, kWidth, kHeight);
        zbar_image_set_data(image, f.luma.data(), f.luma.size(), nullptr);
        if (zbar_scan_image(scanner, image) > 0) ++found;
        zbar_image_destroy(image);
    }
    zbar_image_scanner_destroy(scanner);
    if (found != size_t(state.iterations())) state.SkipWithError("zbar did not read the code in every frame");
}
BENCHMARK(BM_ZbarBare)->Unit(benchmark::kMillisecond);

// The main thread's work per frame: the newest copy shown in the 280 x 280 preview at 2x.
void BM_ScannerPreviewOnMainThread(benchmark::State& state) {
    Frame f;
    sharing::CameraFrameFeed feed;
    ui::CameraPreview preview(ui::Rect(20, 110, 280, 280));
    for (auto _ : state) {
        state.PauseTiming();
        feed.take(f.frame);
        state.ResumeTiming();
        feed.showIn(preview);
    }
}
BENCHMARK(BM_ScannerPreviewOnMainThread)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ui::setScale(2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
