// One frame of the video call page at scale 2: a 640 x 480 remote picture offered, handed over and
// drawn full screen under the own camera's frame and the in-call toolbar with its top bar. Beside it,
// in the same run, the reference: the same picture scaled by libswscale into a window-sized image
// (640 x 1136 pixels), the least any display of it costs. The display's frame is 16.7 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/call/VideoCallViewController.h"
#include "tests/screens/call/fake_call.h"

namespace {

constexpr int kW = 640, kH = 480;

std::vector<uint8_t> picture() {
    std::vector<uint8_t> bgrx(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &bgrx[(size_t(y) * kW + x) * 4];
            p[0] = uint8_t(x / 3), p[1] = uint8_t(y / 2), p[2] = uint8_t((x + y) / 5), p[3] = 255;
        }
    return bgrx;
}

void BM_VideoPageFrame(benchmark::State& state) {
    using namespace zavrel::call;
    auto host = std::make_shared<calltest::FakeHost>();
    CallHost::setShared(host);
    auto call = std::make_shared<calltest::FakeCall>();
    call->id = 1;
    call->mediaType = kMediaAudio | kMediaVideo;
    call->outgoing = true;
    call->state = kCallInProgress;
    host->calls[1] = call;
    auto page = ConferencePageViewManager::conferencePageView(call);
    page->show();
    call->state = kCallInCall;
    call->connected = true;
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnInviteEventArgs_Name, std::make_shared<zavrel::engine::NgnInviteEventArgs>(
                                                      1, zavrel::engine::INVITE_EVENT_CONNECTED, 3, ""));
    QApplication::processEvents();
    auto& video = page->videoCallController();
    if (!video.isToolbarShown()) state.SkipWithError("the toolbar is not shown");
    const auto bgrx = picture();
    QWidget* widget = ui::testing::hostWidget(*page->view());
    QImage frame(widget->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        video.imageViewRemoteVideo().offerFrame(bgrx.data(), kW, kH, kW * 4, ui::ImageOrientation::Up);
        QApplication::processEvents(); // the hand-over to the main thread
        widget->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    state.counters["frame_px_w"] = frame.width();
    state.counters["drawn"] = double(video.imageViewRemoteVideo().framesDrawn());
    if (const char* dir = std::getenv("ZAVREL_BENCH_FRAMES"))
        frame.save(QString("%1/video_page.png").arg(dir));
    ConferencePageViewManager::shareInstance().reset();
    QApplication::processEvents();
    CallHost::setShared(nullptr);
}
BENCHMARK(BM_VideoPageFrame)->Unit(benchmark::kMillisecond);

void BM_SwscaleToWindow(benchmark::State& state) {
    const auto bgrx = picture();
    // The picture fitted to the 640-pixel width of the window, as the page shows it.
    const int outW = 640, outH = 1136;
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGR0, outW, outW * kH / kW, AV_PIX_FMT_BGR0,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(size_t(outW) * outH * 4);
    const uint8_t* src[] = {bgrx.data()};
    const int srcStride[] = {kW * 4};
    uint8_t* dst[] = {out.data() + size_t(outW) * 4 * ((outH - outW * kH / kW) / 2)};
    const int dstStride[] = {outW * 4};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(sws);
}
BENCHMARK(BM_SwscaleToWindow)->Unit(benchmark::kMillisecond);

} // namespace
