// The recents page at scale 2 on one core with 10,000 calls from 1,000 parties: opening it (rows built
// and the first frame drawn) and a new call arriving (rows rebuilt and the frame drawn). Beside them,
// in the same run, the reference: the same calls sorted and grouped by party and status through a hash
// map, with nothing drawn. The display's frame is 16.7 ms; the aim is one frame and at most twice the
// reference.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <unordered_map>

#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/dialer/RecentsView.h"

namespace dialer = zavrel::dialer;

namespace {

constexpr double kNow = 1000 * 86400.0 + 15 * 3600;

struct BenchHost : dialer::DialerHost {
    std::vector<dialer::CallRecord> events;
    bool isRegistered() override { return true; }
    std::string identity() override { return "1001"; }
    void signOut() override {}
    bool makeAudioCall(const std::string&) override { return true; }
    bool makeAudioVideoCall(const std::string&) override { return true; }
    void openChat(const std::string&) override {}
    void setKeytoneToSpeaker() override {}
    void playDtmf(int) override {}
    std::vector<dialer::CallRecord> historyEvents() override { return events; }
    void deleteEvent(int64_t) override {}
    void deleteAllCalls() override {}
    void markCallsSeen() override {}
    std::optional<std::string> contactDisplayName(const std::string&) override { return std::nullopt; }
    void openContact(const std::string&) override {}
};

// 10,000 calls from 1,000 parties, every status, a call a minute.
std::vector<dialer::CallRecord> history() {
    static const int kStatuses[] = {1, 2, 4, 8};
    std::vector<dialer::CallRecord> out;
    for (int i = 0; i < 10000; ++i) {
        dialer::CallRecord r;
        r.id = i + 1;
        r.remoteParty = std::to_string(100000 + (i * 7919) % 1000);
        r.status = kStatuses[(i / 7) % 4];
        r.mediaType = i % 5 == 0 ? 3 : 1;
        r.start = kNow - (10000 - i) * 60.0;
        r.end = r.start + (r.status == 4 ? 0 : 42);
        out.push_back(std::move(r));
    }
    return out;
}

dialer::RecentDateFormats formats() {
    dialer::RecentDateFormats f;
    f.shortDate = [](double t) { return std::to_string(long(t / 86400)); };
    f.shortTime = [](double t) { return std::to_string(long(t) % 86400 / 60); };
    return f;
}

std::shared_ptr<ui::View> window() {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 455));
    ui::testing::ensureShown(*root);
    return root;
}

void render(const ui::View& view, QImage& frame) {
    QApplication::processEvents();
    ui::testing::hostWidget(view)->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

QImage frameOf(const ui::View& view) {
    return QImage(ui::testing::hostWidget(view)->size(), QImage::Format_ARGB32_Premultiplied);
}

// The dialer made its recents page at load; opening it is the page appearing: rows rebuilt, frame drawn.
void BM_RecentsOpen10k(benchmark::State& state) {
    BenchHost host;
    host.events = history();
    auto root = window();
    auto page = std::make_shared<dialer::RecentsView>(ui::Rect(0, 0, 320, 455), host);
    page->setDateFormats(formats());
    page->setClock([] { return kNow; });
    page->initView();
    root->addSubview(page);
    QImage frame = frameOf(*root);
    for (auto _ : state) {
        page->viewAppear();
        render(*root, frame);
    }
    state.counters["groups"] = double(page->histories().size());
}
BENCHMARK(BM_RecentsOpen10k)->Unit(benchmark::kMillisecond);

// The frame alone, for the share of drawing.
void BM_RecentsFrameOnly(benchmark::State& state) {
    BenchHost host;
    host.events = history();
    auto root = window();
    auto page = std::make_shared<dialer::RecentsView>(ui::Rect(0, 0, 320, 455), host);
    page->setDateFormats(formats());
    page->setClock([] { return kNow; });
    page->initView();
    root->addSubview(page);
    QImage frame = frameOf(*root);
    for (auto _ : state) {
        page->tableView()->reloadData();
        render(*root, frame);
    }
}
BENCHMARK(BM_RecentsFrameOnly)->Unit(benchmark::kMillisecond);

void BM_RecentsNewCall10k(benchmark::State& state) {
    BenchHost host;
    host.events = history();
    auto root = window();
    auto page = std::make_shared<dialer::RecentsView>(ui::Rect(0, 0, 320, 455), host);
    page->setDateFormats(formats());
    page->setClock([] { return kNow; });
    page->initView();
    root->addSubview(page);
    page->viewAppear();
    QImage frame = frameOf(*root);
    int64_t id = 20000;
    for (auto _ : state) {
        state.PauseTiming();
        dialer::CallRecord r;
        r.id = ++id;
        r.remoteParty = std::to_string(100000 + id % 1000);
        r.status = 4;
        r.start = kNow + double(id);
        r.end = r.start;
        host.events.push_back(r);
        host.events.erase(host.events.begin()); // the history stays at 10,000 calls
        state.ResumeTiming();
        // What the history's "added" notification does.
        page->refreshDataAndReload();
        render(*root, frame);
    }
}
BENCHMARK(BM_RecentsNewCall10k)->Unit(benchmark::kMillisecond);

// The reference: sort newest first and group by party and status through a hash map.
void BM_ReferenceHashGrouping10k(benchmark::State& state) {
    const auto events = history();
    for (auto _ : state) {
        auto calls = events;
        std::stable_sort(
            calls.begin(), calls.end(),
            [](const dialer::CallRecord& a, const dialer::CallRecord& b) { return a.start > b.start; });
        std::unordered_map<std::string, std::vector<dialer::CallRecord>> groups;
        std::vector<std::string> order;
        for (const auto& c : calls) {
            const std::string key = std::to_string(c.status) + '\0' + *c.remoteParty;
            auto& g = groups[key];
            if (g.empty()) order.push_back(key);
            g.push_back(c);
        }
        benchmark::DoNotOptimize(order.data());
        benchmark::DoNotOptimize(groups.size());
    }
}
BENCHMARK(BM_ReferenceHashGrouping10k)->Unit(benchmark::kMillisecond);

} // namespace
