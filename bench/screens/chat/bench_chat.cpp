// The chat screens at scale 2 on one core: a chat of 10,000 messages opened (its first frame) and
// scrolled a row at a time, and a chats list of 1,000 conversations taking a new message and drawing
// it. A chat whose newest message is a word of 100 KB (another client's; the composer sends at most
// 2,000 characters) opened against one whose newest is 2 KB of words, in pairs of alternating order. Beside
// them, in the same run, the reference: a bare Qt list view with a plain text delegate drawing the same
// window of rows. The display's frame is 16.7 ms; the aim is 4 ms a frame and an opening within three frames.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QStringListModel>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/MessagesViewController.h"

namespace chat = zavrel::screens::chat;

namespace {

constexpr double kNow = 1000 * 86400.0 + 15 * 3600;

struct BenchChatHost : chat::ChatHost {
    std::vector<chat::ChatMessage> events;
    std::vector<chat::ChatMessage> chatEvents() override { return events; }
    double now() override { return kNow; }
    std::optional<chat::ChatContact> contactFor(const std::string&) override {
        return chat::ChatContact{"Bob", "1002"};
    }
    std::string ownDisplayName() override { return "Alice"; }
    std::string ownId() override { return "1001"; }
    std::string roomSubject(const std::string&) override { return {}; }
    int roomParticipants(const std::string&) override { return 0; }
    std::string dayText(double s) override { return std::to_string(long(s / 86400)); }
    std::string timeText(double s) override { return std::to_string(long(std::fmod(s, 86400) / 60)); }
    std::string fullDateText(double s) override { return dayText(s); }
    bool sendText(const std::string&, const std::string&, double) override { return true; }
    void sendChatState(const std::string&, const std::string&, bool) override {}
    void markSeen(const chat::ChatMessage&, bool) override {}
    std::string storedText(const std::string&) override { return {}; }
    void storeText(const std::string&, const std::string&) override {}
};

struct BenchChatsHost : chat::ChatsHost {
    std::vector<chat::ChatEvent> events;
    std::vector<chat::ChatEvent> chatEvents() override { return events; }
    std::vector<chat::MessageHistoryEntry> searchMessages(const std::string&) override { return {}; }
    bool chatAutoErase() override { return false; }
    double now() override { return kNow; }
    std::optional<chat::RowContact> contactFor(const std::string&) override { return std::nullopt; }
    std::string roomSubject(const std::string&) override { return {}; }
    std::string draftFor(const std::string&) override { return {}; }
    std::string rowTime(double) override { return "14:00"; }
    void openChat(const std::string&, const std::string&) override {}
    void deleteConversation(const std::string&) override {}
    bool pushToTalkRunningIn(const std::string&) override { return false; }
    void presentBuddyPicker() override {}
    void setTabBadge(const std::string&) override {}
    bool forwardTo(const std::string&) override { return false; }
    void releaseForward() override {}
};

std::string body(int i) {
    static const char* texts[] = {"See you at five",
                                  "Can you send me the minutes of yesterday's meeting please?", "ok",
                                  "The train is late again, I will be there in twenty minutes or so."};
    return texts[i % 4];
}

std::vector<chat::ChatMessage> conversation(int n) {
    std::vector<chat::ChatMessage> out;
    for (int i = 0; i < n; ++i) {
        chat::ChatMessage m;
        m.id = i + 1;
        m.remoteParty = "1002";
        m.start = kNow - (n - i) * 60.0;
        m.text = body(i);
        m.status = i % 3 == 0 ? 1 : 2;
        m.sender = m.status == 2 ? "1002" : "";
        out.push_back(std::move(m));
    }
    return out;
}

std::shared_ptr<ui::View> window() {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    ui::testing::ensureShown(*root);
    return root;
}

QImage frameOf(const ui::View& view) {
    QWidget* widget = ui::testing::hostWidget(view);
    return QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
}

void render(const ui::View& view, QImage& frame) {
    QApplication::processEvents();
    ui::testing::hostWidget(view)->render(&frame);
    benchmark::DoNotOptimize(frame.bits());
}

void BM_ChatOpen10k(benchmark::State& state) {
    BenchChatHost host;
    host.events = conversation(10000);
    auto root = window();
    QImage frame = frameOf(*root);
    for (auto _ : state) {
        auto screen = std::make_shared<chat::ChatViewController>(host);
        screen->setRemoteParty("1002");
        root->addSubview(screen->viewPtr());
        screen->viewWillAppear(false);
        render(*root, frame);
        state.PauseTiming();
        screen->viewPtr()->removeFromSuperview();
        screen.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatOpen10k)->Unit(benchmark::kMillisecond);

void BM_ChatScrollFrame(benchmark::State& state) {
    BenchChatHost host;
    host.events = conversation(10000);
    auto root = window();
    auto screen = std::make_shared<chat::ChatViewController>(host);
    screen->setRemoteParty("1002");
    root->addSubview(screen->viewPtr());
    screen->viewWillAppear(false);
    // Every pull's page: all 10,000 rows in the table.
    while (screen->refreshHeader())
        screen->refreshHeader()->sendActionsForControlEvents(ui::ValueChanged);
    QImage frame = frameOf(*root);
    ui::TableView& table = *screen->tableView();
    const double span = table.contentSize().height - table.bounds().height();
    double y = 0;
    for (auto _ : state) {
        y = y + 37 > span ? 0 : y + 37;
        table.setContentOffset(ui::Point{0, y});
        render(*root, frame);
    }
    state.counters["rows"] = table.numberOfRowsInSection(0);
}
BENCHMARK(BM_ChatScrollFrame)->Unit(benchmark::kMillisecond);

void BM_ChatsListNewMessage1k(benchmark::State& state) {
    BenchChatsHost host;
    for (int i = 0; i < 1000; ++i)
        host.events.push_back({i + 1, 4, std::to_string(2000 + i), kNow - 100000 + i, true, body(i)});
    auto root = window();
    auto screen = std::make_shared<chat::MessagesViewController>(host);
    root->addSubview(screen->viewPtr());
    screen->viewWillAppear(false);
    QImage frame = frameOf(*root);
    int64_t id = 100000;
    double start = kNow;
    for (auto _ : state) {
        const chat::ChatEvent e{++id,       4,     std::to_string(2000 + id % 1000),
                                start += 1, false, "A new message"};
        screen->onHistoryEvent(0, &e, 1);
        render(*root, frame);
    }
}
BENCHMARK(BM_ChatsListNewMessage1k)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Milliseconds from the chat's appearing to its first frame drawn, over the conversation.
double openingMs(BenchChatHost& host, ui::View& root, QImage& frame) {
    const auto start = std::chrono::steady_clock::now();
    auto screen = std::make_shared<chat::ChatViewController>(host);
    screen->setRemoteParty("1002");
    root.addSubview(screen->viewPtr());
    screen->viewWillAppear(false);
    render(root, frame);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    screen->viewPtr()->removeFromSuperview();
    screen.reset();
    QApplication::processEvents();
    return ms;
}

// 19 messages and, newest, a word of 100 KB; the reference the same with 2 KB of words (about the most
// the composer sends). Each iteration opens both in 9 pairs, which one first alternating; the
// figures are medians, the ratio the per-pair ratios' median with their range.
void BM_ChatOpenLongWordVs2KText(benchmark::State& state) {
    BenchChatHost longHost, shortHost;
    longHost.events = shortHost.events = conversation(20);
    longHost.events.back().text = std::string(100 * 1024, 'w');
    std::string words;
    while (words.size() + 5 <= 2048)
        words += "word ";
    shortHost.events.back().text = words;
    auto root = window();
    QImage frame = frameOf(*root);
    // A first opening of each, not counted: the fonts and pictures every chat reads once.
    openingMs(longHost, *root, frame);
    openingMs(shortHost, *root, frame);
    std::vector<double> longMs, shortMs, ratios;
    for (auto _ : state) {
        for (int pair = 0; pair < 9; ++pair) {
            double l = 0, s = 0;
            if (pair % 2) {
                s = openingMs(shortHost, *root, frame);
                l = openingMs(longHost, *root, frame);
            } else {
                l = openingMs(longHost, *root, frame);
                s = openingMs(shortHost, *root, frame);
            }
            longMs.push_back(l);
            shortMs.push_back(s);
            ratios.push_back(l / s);
        }
    }
    state.counters["long_word_ms"] = median(longMs);
    state.counters["text_2k_ms"] = median(shortMs);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
}
BENCHMARK(BM_ChatOpenLongWordVs2KText)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reference: a bare Qt list view with the default text delegate, the same size, scrolled likewise.
void BM_QtListViewReference(benchmark::State& state) {
    QStringList rows;
    for (int i = 0; i < 10000; ++i)
        rows << QString::fromStdString(body(i));
    QStringListModel model(rows);
    QListView view;
    view.setModel(&model);
    view.resize(320, 568);
    view.show();
    QApplication::processEvents();
    QImage frame(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    int row = 0;
    for (auto _ : state) {
        row = (row + 1) % 9000;
        view.scrollTo(model.index(row), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        view.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
}
BENCHMARK(BM_QtListViewReference)->Unit(benchmark::kMillisecond);

} // namespace
