// A decoded 640 x 480 picture to the screen: the video view (copy on the decoding side, queued hand-over,
// turned and aspect-filled at paint time) against the simplest correct way in plain Qt (a QImage of the
// buffer drawn scaled into the window), offscreen, in the same run; what an upright picture costs the
// main thread and the decoding thread apart, zoomed or not. And what a hidden view costs in memory
// while 300 pictures are offered to it.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QPainter>
#include <cstdlib>
#include <vector>

#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/testing/UiTesting.h"

namespace {

constexpr int kW = 640, kH = 480;

std::vector<uint8_t> picture() {
    std::vector<uint8_t> bgrx(size_t(kW) * kH * 4);
    for (size_t i = 0; i < bgrx.size(); ++i)
        bgrx[i] = uint8_t(i * 7 / 4096);
    return bgrx;
}

void BM_DecodedPictureToScreen_VideoView(benchmark::State& state) {
    const auto bgrx = picture();
    auto view = std::make_shared<ui::VideoView>(ui::Rect(0, 0, 320, 568));
    QWidget* host = ui::testing::hostWidget(*view);
    QImage frame(320, 568, QImage::Format_ARGB32_Premultiplied);
    uint64_t shown = 0;
    for (auto _ : state) {
        view->offerFrame(bgrx.data(), kW, kH, kW * 4, ui::ImageOrientation::Right);
        QCoreApplication::processEvents(); // the queued hand-over
        host->render(&frame);
        shown = view->framesDrawn();
    }
    state.counters["drawn_per_offered"] = double(shown) / double(state.iterations());
    if (const char* dir = std::getenv("ZAVREL_BENCH_FRAMES"))
        frame.save(QString("%1/video_view.png").arg(dir));
}
BENCHMARK(BM_DecodedPictureToScreen_VideoView)->Unit(benchmark::kMillisecond);

void BM_DecodedPictureToScreen_PlainQt(benchmark::State& state) {
    const auto bgrx = picture();
    QImage frame(320, 568, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QImage image(kW, kH, QImage::Format_RGB32);
        for (int row = 0; row < kH; ++row)
            memcpy(image.scanLine(row), bgrx.data() + size_t(row) * kW * 4, size_t(kW) * 4);
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Turned a quarter and filling the window: 568 high, 757 wide before the turn.
        p.translate(160, 284);
        p.rotate(90);
        p.drawImage(QRectF(-378.7, -284, 757.3, 568), image);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_DecodedPictureToScreen_PlainQt)->Unit(benchmark::kMillisecond);

// What an upright picture of a call costs the main thread: the hand-over and the drawing (the offer, on
// the decoding thread in a call, is left out of the time and measured apart), against the main thread
// drawing the decoded picture scaled itself. The view's pictures come as the part that shows at the
// pixels it covers, never more pixels than the picture has: in the window at one pixel a point the
// main thread copies them; at two (ZAVREL_SCALE=2), or zoomed five times as the call page zooms (the
// view in a window that clips it, as the scroll view does), the part comes at its own size and the
// painter enlarges it. kept_pixels: the size of the picture kept for drawing.
void mainThreadPerPicture(benchmark::State& state, ui::Rect frame, ui::Size window, bool offerOnly) {
    const auto bgrx = picture();
    auto view = std::make_shared<ui::VideoView>(frame);
    auto parent = std::make_shared<ui::View>(ui::Rect({}, window)); // clips the view, as a scroll view
    parent->addSubview(view);
    QWidget* host = ui::testing::hostWidget(*parent);
    QImage screen(int(window.width * ui::scale()), int(window.height * ui::scale()),
                  QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 2; ++i) { // drawn once: later pictures are made for it
        view->offerFrame(bgrx.data(), kW, kH, kW * 4, ui::ImageOrientation::Up);
        QCoreApplication::processEvents();
        host->render(&screen);
    }
    for (auto _ : state) {
        if (!offerOnly) state.PauseTiming();
        view->offerFrame(bgrx.data(), kW, kH, kW * 4, ui::ImageOrientation::Up);
        if (offerOnly)
            state.PauseTiming();
        else
            state.ResumeTiming();
        QCoreApplication::processEvents(); // the queued hand-over
        host->render(&screen);
        if (offerOnly) state.ResumeTiming();
    }
    state.counters["drawn_per_offered"] = double(view->framesDrawn() - 2) / double(state.iterations());
    state.counters["kept_pixels"] = view->shownPictureSize().width * view->shownPictureSize().height;
    if (const char* dir = std::getenv("ZAVREL_BENCH_FRAMES"))
        screen.save(QString("%1/video_view_%2.png").arg(dir).arg(int(frame.width())));
}

const ui::Rect kWindow(0, 0, 320, 568);
const ui::Rect kZoomedFiveTimes(-640, -1136, 1600, 2840); // its middle in the window

void BM_MainThreadPerPicture_VideoView(benchmark::State& state) {
    mainThreadPerPicture(state, kWindow, kWindow.size, false);
}
BENCHMARK(BM_MainThreadPerPicture_VideoView)->Unit(benchmark::kMillisecond);

void BM_MainThreadPerPicture_VideoViewZoomedFiveTimes(benchmark::State& state) {
    mainThreadPerPicture(state, kZoomedFiveTimes, kWindow.size, false);
}
BENCHMARK(BM_MainThreadPerPicture_VideoViewZoomedFiveTimes)->Unit(benchmark::kMillisecond);

void BM_DecodingThreadPerPicture_VideoView(benchmark::State& state) {
    mainThreadPerPicture(state, kWindow, kWindow.size, true);
}
BENCHMARK(BM_DecodingThreadPerPicture_VideoView)->Unit(benchmark::kMillisecond);

void BM_DecodingThreadPerPicture_VideoViewZoomedFiveTimes(benchmark::State& state) {
    mainThreadPerPicture(state, kZoomedFiveTimes, kWindow.size, true);
}
BENCHMARK(BM_DecodingThreadPerPicture_VideoViewZoomedFiveTimes)->Unit(benchmark::kMillisecond);

void BM_MainThreadPerPicture_ScaledAtPaint(benchmark::State& state) {
    const auto bgrx = picture();
    QImage image(kW, kH, QImage::Format_RGB32);
    for (int row = 0; row < kH; ++row)
        memcpy(image.scanLine(row), bgrx.data() + size_t(row) * kW * 4, size_t(kW) * 4);
    const double s = ui::scale();
    QImage frame(int(320 * s), int(568 * s), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&frame);
        p.scale(s, s);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(-218.7, 0, 757.3, 568), image); // filling the window upright
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_MainThreadPerPicture_ScaledAtPaint)->Unit(benchmark::kMillisecond);

// Heap growth while a hidden view is offered 300 pictures: one picture's worth, not 300.
void BM_HiddenViewMemory(benchmark::State& state) {
    const auto bgrx = picture();
    for (auto _ : state) {
        auto view = std::make_shared<ui::VideoView>(ui::Rect(0, 0, 320, 568));
        view->setHidden(true);
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 300; ++i) {
            view->offerFrame(bgrx.data(), kW, kH, kW * 4, ui::ImageOrientation::Up);
            QCoreApplication::processEvents();
        }
        state.counters["heap_growth_bytes"] = double(mallinfo2().uordblks - before);
        state.counters["one_picture_bytes"] = double(kW * kH * 4);
        state.counters["dropped"] = double(view->framesDropped());
    }
}
BENCHMARK(BM_HiddenViewMemory)->Iterations(1);

} // namespace
