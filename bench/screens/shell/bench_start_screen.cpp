// The meeting start screen's grid of 1,000 contacts with their presence lines, scrolled a step and
// drawn at scale 2 on one thread, next to the layer's plain collection view of as many one-label
// cells scrolled and drawn the same way (the reference). The display's frame is 16.7 ms; the aim is
// 4 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/wiring/ImageConTactViewController.h"

namespace {

using namespace zavrel::screens;

constexpr int kContacts = 1000;

class BenchHost : public StartScreenHost {
public:
    std::vector<StartContact> contacts() override {
        std::vector<StartContact> out;
        for (int i = 0; i < kContacts; ++i) {
            StartContact c;
            c.displayName = "Contact " + std::to_string(i);
            c.xtarnId = c.mainNumber = "0" + std::to_string(100000 + i);
            c.isXTARNContact = true;
            c.presence = (i * 7) % 9;
            out.push_back(c);
        }
        return out;
    }
    StartContact ownContact() override {
        StartContact c;
        c.displayName = "Me";
        c.xtarnId = "01001";
        return c;
    }
    std::string profile() override { return "bench"; }
    std::vector<zavrel::meetings::MeetingInfo> meetingHistory() override { return {}; }
    void submitMeeting(const std::vector<std::pair<std::string, std::string>>&) override {}
    void openChat(const std::string&) override {}
    void call(const std::string&, bool) override {}
};

// One window, drawn into a frame of its pixels.
struct Frame {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    QImage image;
    void show(std::shared_ptr<ui::ViewController> root) {
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        ui::testing::ensureShown(*window);
        QApplication::processEvents();
        QWidget* widget = ui::testing::hostWidget(*window);
        image = QImage(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
    }
    ~Frame() { window->setRootViewController(nullptr); }
    void draw() {
        QApplication::processEvents();
        ui::testing::hostWidget(*window)->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
};

// Scrolls down the grid a third of a tile row per frame, back to the top at the end.
void scrollStep(ui::CollectionView& grid, double& y) {
    const double end = std::max(0.0, grid.contentSize().height - grid.bounds().height());
    y = y + 26 > end ? 0 : y + 26;
    grid.setContentOffset(ui::Point{0, y});
}

void BM_StartScreenGridScrollFrame(benchmark::State& state) {
    Frame frame;
    auto screen = std::make_shared<ImageConTactViewController>(std::make_shared<BenchHost>());
    screen->showsTip = false;
    frame.show(std::make_shared<ui::NavigationController>(screen));
    double y = 0;
    for (auto _ : state) {
        scrollStep(*screen->collectionView(), y);
        frame.draw();
    }
    state.counters["tiles"] = double(screen->listfriends().size());
}
BENCHMARK(BM_StartScreenGridScrollFrame)->Unit(benchmark::kMillisecond);

// Reference: the layer's collection view of as many cells holding one label, in the same grid.
class PlainGrid : public ui::ViewController, public ui::CollectionViewDataSource {
public:
    std::shared_ptr<ui::CollectionView> grid;
    void loadView() override {
        ui::CollectionViewFlowLayout layout;
        layout.itemSize = ui::Size{72, 72};
        layout.minimumInteritemSpacing = 4;
        layout.minimumLineSpacing = 6;
        grid = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, 320, 568), layout);
        grid->setBackgroundColor(ui::Color::white());
        grid->registerCell("plain", [] {
            auto cell = std::make_shared<ui::CollectionViewCell>("plain");
            auto label = std::make_shared<ui::Label>(ui::Rect(0, 49, 72, 23));
            label->setTag(1);
            cell->contentView()->addSubview(label);
            cell->setBackgroundColor(ui::Color(0.85, 0.85, 0.9));
            return cell;
        });
        grid->setDataSource(this);
        setView(grid);
    }
    int numberOfItemsInSection(ui::CollectionView&, int) override { return kContacts; }
    ui::CollectionViewCellPtr cellForItemAtIndexPath(ui::CollectionView& view,
                                                     const ui::IndexPath& ip) override {
        auto cell = view.dequeueReusableCell("plain", ip);
        if (auto* label = dynamic_cast<ui::Label*>(cell->contentView()->viewWithTag(1)))
            label->setText("Contact " + std::to_string(ip.item()));
        return cell;
    }
};

void BM_PlainCollectionViewScrollFrameReference(benchmark::State& state) {
    Frame frame;
    auto plain = std::make_shared<PlainGrid>();
    frame.show(plain);
    double y = 0;
    for (auto _ : state) {
        scrollStep(*plain->grid, y);
        frame.draw();
    }
}
BENCHMARK(BM_PlainCollectionViewScrollFrameReference)->Unit(benchmark::kMillisecond);

} // namespace
