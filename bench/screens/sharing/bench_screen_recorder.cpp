// Recording the 320 x 568 window at 2x (640 x 1136 pixels). On the main thread: the snapshot of a busy
// screen per frame, beside bare Qt painting the same boxes into an image of that size. On the worker:
// the movie writer's cost per frame (BGRA to YUV 4:2:0, libx264, mov), beside the ffmpeg program
// encoding the same raw frames with the same settings. Both encoders run on one thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/av/MovieWriter.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"

namespace {

constexpr int kFrames = 60;

struct Box {
    double x, y, w, h;
    QColor colour;
};

std::vector<Box> boxes() {
    std::vector<Box> list;
    for (int i = 0; i < 120; ++i)
        list.push_back({double(10 + (i % 3) * 100), double(4 + (i / 3) * 14), 90, 10,
                        QColor::fromHsv((i * 37) % 360, 200, 230)});
    return list;
}

// A busy screen: 120 coloured boxes with a label each, and one box that moves every frame.
std::shared_ptr<ui::View> busyScreen(std::shared_ptr<ui::View>* moving) {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    root->setBackgroundColor(ui::Color(1, 1, 1));
    for (const auto& box : boxes()) {
        auto v = std::make_shared<ui::View>(ui::Rect(box.x, box.y, box.w, box.h));
        v->setBackgroundColor(ui::Color(box.colour.redF(), box.colour.greenF(), box.colour.blueF()));
        auto label = std::make_shared<ui::Label>(ui::Rect(2, 0, 80, 10));
        label->setText("Row " + std::to_string(int(box.y)));
        v->addSubview(label);
        root->addSubview(v);
    }
    *moving = std::make_shared<ui::View>(ui::Rect(0, 280, 40, 40));
    (*moving)->setBackgroundColor(ui::Color(0, 0, 0));
    root->addSubview(*moving);
    return root;
}

void BM_Snapshot2x_Zavrel(benchmark::State& state) {
    std::shared_ptr<ui::View> moving;
    auto root = busyScreen(&moving);
    int i = 0;
    for (auto _ : state) {
        moving->setFrame(ui::Rect((i++ * 5) % 280, 280, 40, 40));
        auto pixels = ui::snapshotPixels(*root, 2);
        benchmark::DoNotOptimize(pixels.bgra.data());
    }
}
BENCHMARK(BM_Snapshot2x_Zavrel)->Unit(benchmark::kMillisecond);

// Reference: Qt painting the same boxes and texts into a 640 x 1136 image.
void BM_Snapshot2x_BareQt(benchmark::State& state) {
    const auto list = boxes();
    QImage img(640, 1136, QImage::Format_RGB32);
    int i = 0;
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        p.scale(2, 2);
        for (const auto& box : list) {
            p.fillRect(QRectF(box.x, box.y, box.w, box.h), box.colour);
            p.drawText(QRectF(box.x + 2, box.y, 80, 10), QString("Row %1").arg(int(box.y)));
        }
        p.fillRect(QRectF((i++ * 5) % 280, 280, 40, 40), Qt::black);
        p.end();
        benchmark::DoNotOptimize(img.bits());
    }
}
BENCHMARK(BM_Snapshot2x_BareQt)->Unit(benchmark::kMillisecond);

// The frames both encoders take, made once.
const std::vector<std::vector<uint8_t>>& frames() {
    static const std::vector<std::vector<uint8_t>> made = [] {
        std::vector<std::vector<uint8_t>> list;
        std::shared_ptr<ui::View> moving;
        auto root = busyScreen(&moving);
        for (int i = 0; i < kFrames; ++i) {
            moving->setFrame(ui::Rect((i * 5) % 280, 280, 40, 40));
            list.push_back(ui::snapshotPixels(*root, 2).bgra);
        }
        return list;
    }();
    return made;
}

std::string scratch(const char* name) {
    return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/zavrel-bench-" +
           std::to_string(getpid()) + "-" + name;
}

void BM_Encode2x_MovieWriter(benchmark::State& state) {
    const auto& list = frames();
    const std::string path = scratch("writer.mov");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        zavrel::av::MovieWriter writer;
        if (!writer.open(path, 640, 1136)) {
            state.SkipWithError("writer not opened");
            return;
        }
        for (int i = 0; i < kFrames; ++i)
            writer.append(list[size_t(i)], 640 * 4, int64_t(i) * 33);
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        writer.finish([&](bool, const std::string&) {
            std::lock_guard lock(m);
            done = true;
            cv.notify_all();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_Encode2x_MovieWriter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: the ffmpeg program on the same frames from a raw file, same encoder settings, one thread.
void BM_Encode2x_FfmpegProgram(benchmark::State& state) {
    const auto& list = frames();
    const std::string raw = scratch("frames.bgra"), out = scratch("ffmpeg.mov");
    {
        std::ofstream file(raw, std::ios::binary);
        for (const auto& frame : list)
            file.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    const std::string command = "ffmpeg -hide_banner -loglevel error -y -threads 1 -f rawvideo -pix_fmt bgra "
                                "-s 640x1136 -r 30 -i " +
                                raw +
                                " -c:v libx264 -preset veryfast -tune zerolatency -crf 23 -bf 0 -g 60 "
                                "-pix_fmt yuv420p -threads 1 " +
                                out;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames);
    }
    std::remove(raw.c_str());
    std::remove(out.c_str());
}
BENCHMARK(BM_Encode2x_FfmpegProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
