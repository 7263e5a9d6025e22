// The contacts list per keystroke of a search over 2,000 private contacts and a 5,000-user directory,
// and per coalesced reload after 500 presence changes: first the list's own work, next to a plain
// case-insensitive scan and sort of the same names (the reference); then the same on screen at scale
// 2 on one core, from the keystroke (or the presence events) to the frame drawn once into the window's
// backing store of 640 x 1136 pixels, next to a bare Qt list view filtering and drawing the same
// names into as many pixels. The display's frame is 16.7 ms; the aim is 4 ms.
#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactSearch.h"
#include "screens/contacts/ContactTree.h"

namespace {

using namespace zavrel::contacts;

const char* const kFirst[] = {"Anna",     "Bohdan", "Cecilie", "David", "Eliška", "František",
                              "Gabriela", "Hynek",  "Ivana",   "Jan",   "Karel",  "Lucie",
                              "Marek",    "Nikola", "Ondřej",  "Petra"};
const char* const kLast[] = {"Novák",   "Svoboda", "Dvořák", "Černý", "Procházka", "Kučera",
                             "Veselý",  "Horák",   "Němec",  "Marek", "Pokorný",   "Král",
                             "Jelínek", "Růžička", "Beneš",  "Fiala"};

Person makePerson(int i, bool directory) {
    Person p;
    p.xtarnId = "0" + std::to_string(100000 + i);
    p.displayName = std::string(kFirst[i % 16]) + " " + kLast[(i / 16) % 16] + " " + std::to_string(i);
    p.mainNumber = p.xtarnId;
    p.namePin = p.displayName;
    p.accountName = "user" + std::to_string(i);
    p.isXTARNContact = true;
    p.presence = (i * 7) % 9;
    if (directory) p.userName = p.displayName;
    return p;
}

struct Data {
    std::map<std::string, std::vector<Person>> groups;
    std::vector<Person> directory;
    Data() {
        for (int i = 0; i < 2000; ++i)
            groups["Group " + std::to_string(i % 20)].push_back(makePerson(i, false));
        for (int i = 0; i < 5000; ++i)
            directory.push_back(makePerson(10000 + i, true));
    }
};

const Data& data() {
    static const Data d;
    return d;
}

std::string lowerAscii(std::string s) {
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The directory's own match, as its database does it: a case-insensitive scan of the names.
std::vector<Person> directoryMatches(const std::string& keyword) {
    std::vector<Person> out;
    const auto key = lowerAscii(keyword);
    for (const auto& p : data().directory)
        if (lowerAscii(p.userName).find(key) != std::string::npos) out.push_back(p);
    return out;
}

const char* const kKeystrokes[] = {"n", "no", "nov", "nová", "novák"};

// The list's search: the contacts' texts lower-cased once per load, each keystroke over them.
void BM_SearchKeystroke(benchmark::State& state) {
    size_t k = 0, found = 0;
    ContactSearchIndex index(data().groups);
    for (auto _ : state) {
        const std::string keyword = kKeystrokes[k++ % 5];
        auto items = index.search(directoryMatches(keyword), keyword);
        found += items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["rows"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// Reference: every name of both lists lower-cased, matched with find, the matches sorted.
void BM_ReferenceScanAndSort(benchmark::State& state) {
    size_t k = 0;
    for (auto _ : state) {
        const auto key = lowerAscii(kKeystrokes[k++ % 5]);
        std::vector<std::string> names;
        for (const auto& [group, people] : data().groups)
            for (const auto& p : people)
                if (auto l = lowerAscii(p.displayName); l.find(key) != std::string::npos) names.push_back(l);
        for (const auto& p : data().directory)
            if (auto l = lowerAscii(p.userName); l.find(key) != std::string::npos) names.push_back(l);
        std::sort(names.begin(), names.end());
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(BM_ReferenceScanAndSort)->Unit(benchmark::kMillisecond);

// The coalesced reload that 500 presence events end in: one presence order of the private groups and
// one top level built again.
void BM_ReloadAfterPresenceEvents(benchmark::State& state) {
    auto groups = data().groups;
    int round = 0;
    CompanyDirectory directory;
    directory.childGroups = [](const std::string&) { return std::vector<zavrel::engine::NgnGroupTree>{}; };
    directory.users = [](const std::string&) { return std::vector<Person>{}; };
    directory.usersCount = [](const std::string&) { return 0; };
    ListFilter filter;
    filter.ownId = "0100000";
    for (auto _ : state) {
        state.PauseTiming();
        int n = 0; // 500 people change their status
        for (auto& [name, people] : groups)
            for (auto& p : people)
                if (n++ % 4 == round % 4) p.presence = (p.presence + 1) % 9;
        ++round;
        state.ResumeTiming();
        auto ordered = sortListWithStatus(groups, filter);
        auto level = buildTopLevel(ordered, directory, filter);
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_ReloadAfterPresenceEvents)->Unit(benchmark::kMillisecond);

// The list's host over the same data: the directory's search is its own case-insensitive scan.
class BenchHost : public ContactsHost {
public:
    std::mutex mutex; // guards groups: the coalesced reload reads them on its own thread
    std::map<std::string, std::vector<Person>> groups = data().groups;
    std::map<std::string, std::vector<Person>> privateGroups() override {
        std::lock_guard lock(mutex);
        return groups;
    }
    CompanyDirectory companyDirectory() override {
        CompanyDirectory d;
        d.childGroups = [](const std::string&) { return std::vector<zavrel::engine::NgnGroupTree>{}; };
        d.users = [](const std::string&) { return std::vector<Person>{}; };
        d.usersCount = [](const std::string&) { return 0; };
        return d;
    }
    std::vector<Person> searchDirectory(const std::string& keyword) override {
        return directoryMatches(keyword);
    }
    std::optional<std::string> ownId() override { return "0100000"; }
    bool openContactDetails(const Person&) override { return false; }
    bool deleteUsers(const std::vector<std::string>&) override { return false; }
    bool deleteGroup(const std::string&) override { return false; }
    std::vector<FavoriteEntry> favorites() override { return {}; }
    bool hasFavorite(const std::string&) override { return false; }
    bool addFavorite(const std::string&) override { return true; }
    void removeFavorite(int64_t) override {}
    std::optional<zavrel::av::CameraDevice> scannerCamera() override { return std::nullopt; }
    std::vector<DirectoryRecord> lookupDirectory(const std::string&) override { return {}; }
    bool openContactDetails(const DirectoryRecord&) override { return false; }
    bool openScannedContent(const std::string&, bool) override { return false; }
};

// Counts the paints a widget gets: the frame is the one paint the events after a change end in.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The frame after a change: the events it posted, ending in the paint of the window's backing store
// (as the display shows it); painted at once when the events asked for none.
void drawFrame(QWidget* widget, PaintCounter& counter, int paintsBeforeTheChange) {
    QApplication::processEvents();
    if (counter.paints == paintsBeforeTheChange) widget->repaint();
}

// The list in a window of 320 x 568 points at two pixels a point (the application's scale), drawn
// into its backing store of 640 x 1136 pixels.
struct Screen {
    std::shared_ptr<BenchHost> host = std::make_shared<BenchHost>();
    std::shared_ptr<BuddyListContact> list = std::make_shared<BuddyListContact>(host);
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    std::unique_ptr<PaintCounter> counter;
    Screen() {
        window->setRootViewController(std::make_shared<ui::NavigationController>(list));
        window->makeKeyAndVisible();
        ui::testing::ensureShown(*window);
        QApplication::processEvents();
        counter = std::make_unique<PaintCounter>(canvas());
    }
    ~Screen() { window->setRootViewController(nullptr); }
    // The widget the scene is painted on: the host's viewport.
    QWidget* canvas() {
        QWidget* host = ui::testing::hostWidget(*window);
        auto* area = qobject_cast<QAbstractScrollArea*>(host);
        return area ? area->viewport() : host;
    }
    int paints() const { return counter->paints; }
    void draw(int paintsBeforeTheChange) { drawFrame(canvas(), *counter, paintsBeforeTheChange); }
    // The frame's size in pixels, and the paints per iteration (1 when each change ends in one frame).
    void report(benchmark::State& state) {
        QWidget* widget = canvas();
        state.counters["px_w"] = widget->width() * widget->devicePixelRatioF();
        state.counters["px_h"] = widget->height() * widget->devicePixelRatioF();
        state.counters["paints"] =
            benchmark::Counter(double(counter->paints), benchmark::Counter::kAvgIterations);
    }
};

// A keystroke typed into the search bar, to the frame that shows its results.
void BM_SearchKeystrokeToFrame(benchmark::State& state) {
    Screen screen;
    size_t k = 0;
    for (auto _ : state) {
        const int before = screen.paints();
        screen.list->textDidChange(*screen.list->searchBar(), kKeystrokes[k++ % 5]);
        screen.draw(before);
    }
    state.counters["rows"] = screen.list->companyTable()->numberOfRowsInSection(0);
    screen.report(state);
}
BENCHMARK(BM_SearchKeystrokeToFrame)->Unit(benchmark::kMillisecond);

// 500 presence changes, the one reload they end in (rows built off the main thread, swapped in on
// it), to the frame drawn.
void BM_PresenceReloadToFrame(benchmark::State& state) {
    Screen screen;
    screen.list->setCoalesceSeconds(0);
    int round = 0;
    for (auto _ : state) {
        const int before = screen.paints();
        {
            std::lock_guard lock(screen.host->mutex);
            int n = 0;
            for (auto& [name, people] : screen.host->groups)
                for (auto& p : people)
                    if (n++ % 4 == round % 4) p.presence = (p.presence + 1) % 9;
        }
        ++round;
        screen.list->reloadCoalesced();
        while (screen.list->isReloadPending())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        screen.draw(before);
    }
    screen.report(state);
}
BENCHMARK(BM_PresenceReloadToFrame)->Unit(benchmark::kMillisecond);

// Reference: a bare Qt list view of the 7,000 names, filtered case-insensitively by the keystroke
// through a proxy model and sorted, drawn into a backing store of the same pixels (640 x 1136, its
// font at twice the size as the application draws at two pixels a point).
void BM_QtListViewFilterReference(benchmark::State& state) {
    QStringList names;
    for (const auto& [group, people] : data().groups)
        for (const auto& p : people)
            names << QString::fromStdString(p.displayName);
    for (const auto& p : data().directory)
        names << QString::fromStdString(p.userName);
    QStringListModel model(names);
    QSortFilterProxyModel filter;
    filter.setSourceModel(&model);
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QListView view;
    view.setModel(&filter);
    QFont font = view.font();
    font.setPixelSize(2 * 16);
    view.setFont(font);
    view.resize(640, 1136);
    view.show();
    QApplication::processEvents();
    PaintCounter counter(view.viewport());
    size_t k = 0;
    for (auto _ : state) {
        const int before = counter.paints;
        filter.setFilterFixedString(QString::fromUtf8(kKeystrokes[k++ % 5]));
        filter.sort(0);
        drawFrame(view.viewport(), counter, before);
    }
    state.counters["rows"] = filter.rowCount();
    state.counters["px_w"] = view.width() * view.devicePixelRatioF();
    state.counters["px_h"] = view.height() * view.devicePixelRatioF();
    state.counters["paints"] = benchmark::Counter(double(counter.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QtListViewFilterReference)->Unit(benchmark::kMillisecond);

} // namespace
