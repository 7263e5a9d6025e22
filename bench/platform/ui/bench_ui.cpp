// The UI layer against plain Qt Widgets, offscreen, in the same run: laying out and drawing a
// 320 x 568 screen of 200 views, scrolling a table of 10,000 rows by one screen per frame, scrolling
// a grid of 60 contact tiles by 40 points per frame, and the memory one view takes. A frame must stay
// under 4 ms on one core.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <cstdlib>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/testing/UiTesting.h"

namespace {

// Measures the ui classes and stock Qt widgets on matching content, in pairs of benchmarks that
// share the constants below, so a change to a count reaches both sides. Builders and data sources
// set up the content before the timed loop; in the scrolling pairs the loop then moves the
// content, lets the event loop run once and renders into one reused image. The last image can be
// written out after the loop, outside the timing. The memory pair draws nothing and compares heap
// figures taken before and after adding children. The entry point must set up the platform and the
// application object before the benchmarks run, since they create widgets.
constexpr int kViews = 200;
constexpr int kRows = 10000;

// Sums the bytes handed out from malloc's arenas. Blocks large enough for malloc to map separately
// are counted in another field, so this suits many small objects, not big pixel buffers.
size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Saves the last frame to $ZAVREL_BENCH_FRAMES/<name>.png when set, to look at what was measured.
void keepFrame(const QImage& frame, const char* name) {
    // The directory must already exist, because QImage::save does not create it.
    if (const char* dir = std::getenv("ZAVREL_BENCH_FRAMES")) frame.save(QString("%1/%2.png").arg(dir, name));
}

// One frame buffer, drawn over again each frame as a window's backing store is.
QImage newFrame() {
    QImage img(320, 568, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the fill gives whatever the views leave
    // unpainted a defined colour in the saved picture.
    img.fill(Qt::white);
    return img;
}

// 200 views: rows of a label, a button and a rounded box, as a busy settings screen has.
std::shared_ptr<ui::View> zavrelScreen() {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    root->setBackgroundColor(ui::Color::white());
    // The root counts as one of the 200, hence 199 children: 67 labels, 66 buttons and 66 boxes.
    for (int i = 0; i < kViews - 1; ++i) {
        // The integer division puts three consecutive children on one line: i = 6, 7 and 8 all
        // give 2 * 8.5 = 17. The last, i = 198, lands at 561, so the lines just fill the 568
        // points of height.
        const double y = (i / 3) * 8.5;
        std::shared_ptr<ui::View> v;
        switch (i % 3) {
        case 0: {
            auto l = std::make_shared<ui::Label>(ui::Rect(10, y, 150, 8));
            l->setText("Row " + std::to_string(i));
            l->setFont(ui::Font::systemFont(7));
            v = l;
            break;
        }
        case 1: {
            auto b = std::make_shared<ui::Button>(ui::ButtonType::System);
            b->setFrame(ui::Rect(170, y, 80, 8));
            b->setTitle("Edit");
            b->setTitleFont(ui::Font::systemFont(7));
            v = b;
            break;
        }
        default:
            v = std::make_shared<ui::View>(ui::Rect(260, y, 50, 8));
            v->setBackgroundColor(ui::Color::rgb(0, 122, 255));
            v->setCornerRadius(3);
        }
        root->addSubview(v);
    }
    return root;
}

// The same 199 children at the same places, made of stock widgets. They are created with the root
// as parent, which owns and deletes them, so the raw pointers need no cleanup here.
std::unique_ptr<QWidget> qtScreen() {
    auto root = std::make_unique<QWidget>();
    root->setFixedSize(320, 568);
    root->setAutoFillBackground(true);
    for (int i = 0; i < kViews - 1; ++i) {
        // Widget geometry is in whole pixels, so the half steps are cut off: the second line sits
        // at 8 instead of 8.5, the third at 17 as in the other screen.
        const int y = int((i / 3) * 8.5);
        QWidget* w;
        switch (i % 3) {
        case 0: {
            auto* l = new QLabel(QString("Row %1").arg(i), root.get());
            QFont f = l->font();
            f.setPixelSize(7);
            l->setFont(f);
            l->setGeometry(10, y, 150, 8);
            w = l;
            break;
        }
        case 1: {
            auto* b = new QPushButton("Edit", root.get());
            b->setFlat(true);
            b->setGeometry(170, y, 80, 8);
            w = b;
            break;
        }
        default: {
            auto* f = new QFrame(root.get());
            // The same blue as rgb(0, 122, 255) and the same radius of 3 as the box in
            // zavrelScreen; change them together.
            f->setStyleSheet("background: #007aff; border-radius: 3px;");
            f->setGeometry(260, y, 50, 8);
            w = f;
        }
        }
        (void)w;
    }
    return root;
}

void BM_Screen200_LayoutAndDraw_Zavrel(benchmark::State& state) {
    auto root = zavrelScreen();
    QWidget* host = ui::testing::hostWidget(*root);
    QImage frame = newFrame();
    for (auto _ : state) {
        root->setFrame(ui::Rect(0, 0, 320, state.iterations() % 2 ? 568 : 567)); // forces layout
        root->layoutIfNeeded();
        QCoreApplication::processEvents(); // the turn of the loop a frame gets
        host->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    keepFrame(frame, "Screen200_LayoutAndDraw_Zavrel");
}
BENCHMARK(BM_Screen200_LayoutAndDraw_Zavrel)->Unit(benchmark::kMillisecond);

void BM_Screen200_LayoutAndDraw_QtWidgets(benchmark::State& state) {
    auto root = qtScreen();
    // Showing the window and running the event loop here keeps the one-time work of a first show
    // out of the measured frames.
    root->show();
    QApplication::processEvents();
    QImage frame = newFrame();
    for (auto _ : state) {
        root->resize(320, state.iterations() % 2 ? 568 : 567);
        QCoreApplication::processEvents();
        root->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    keepFrame(frame, "Screen200_LayoutAndDraw_QtWidgets");
}
BENCHMARK(BM_Screen200_LayoutAndDraw_QtWidgets)->Unit(benchmark::kMillisecond);

class Rows : public ui::TableViewDataSource {
public:
    int numberOfRowsInSection(ui::TableView&, int) override { return kRows; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& t, const ui::IndexPath& ip) override {
        // A cell that scrolled away may come back with its old text, so the text is set on both
        // paths, after the new cell is made or the old one found.
        auto c = t.dequeueReusableCellWithIdentifier("row");
        if (!c) c = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
        c->textLabel()->setText("Contact number " + std::to_string(ip.row));
        return c;
    }
};

// A table of 10,000 rows on screen, and a step of one screen down (back to the top at the end).
std::shared_ptr<ui::TableView> shownTable(Rows& rows) {
    auto table = std::make_shared<ui::TableView>();
    table->setFrame(ui::Rect(0, 0, 320, 568));
    table->setDataSource(&rows);
    table->reloadData();
    ui::testing::ensureShown(*table);
    return table;
}

// Wraps to the top as soon as a full step would pass the last valid offset, so a shorter final
// step is never taken. With rows 44 high, for example, the content is 440,000 and the limit
// 439,432: from 439,064 the next step would be 439,632, so it goes to 0.
void scrollOneScreen(ui::TableView& table) {
    const double max = table.contentSize().height - 568;
    double y = table.contentOffset().y + 568;
    if (y > max) y = 0;
    table.setContentOffset(ui::Point{0, y});
    table.layoutIfNeeded();
}

void BM_Table10k_ScrollOneScreenPerFrame_Zavrel(benchmark::State& state) {
    // The table is given only the address of this object, so it is declared first and thereby
    // destroyed after the local reference to the table.
    Rows rows;
    auto table = shownTable(rows);
    QWidget* host = ui::testing::hostWidget(*table);
    QImage frame = newFrame();
    for (auto _ : state) {
        scrollOneScreen(*table);
        QCoreApplication::processEvents(); // the turn of the loop a frame gets
        host->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    keepFrame(frame, "Table10k_ScrollOneScreenPerFrame_Zavrel");
}
BENCHMARK(BM_Table10k_ScrollOneScreenPerFrame_Zavrel)->Unit(benchmark::kMillisecond);

void BM_Table10k_ScrollOneScreenPerFrame_QtWidgets(benchmark::State& state) {
    QStringList list;
    // The strings are built before timing starts, whereas Rows composes its text whenever a cell
    // is asked for, inside the measured frame.
    for (int i = 0; i < kRows; ++i)
        list << QString("Contact number %1").arg(i);
    QStringListModel model(list);
    QListView view;
    view.setModel(&model);
    // Lets the view take one item's size for the rest instead of measuring 10,000 of them.
    view.setUniformItemSizes(true);
    view.setFixedSize(320, 568);
    view.show();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    QImage frame = newFrame();
    for (auto _ : state) {
        // The step comes from the scroll bar in its own units, which need not be pixels; the wrap
        // to 0 follows the rule of scrollOneScreen.
        int next = bar->value() + bar->pageStep();
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        QCoreApplication::processEvents();
        view.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    keepFrame(frame, "Table10k_ScrollOneScreenPerFrame_QtWidgets");
}
BENCHMARK(BM_Table10k_ScrollOneScreenPerFrame_QtWidgets)->Unit(benchmark::kMillisecond);

constexpr int kTiles = 60;
constexpr double kTileStep = 40; // points scrolled per frame

// Contact tiles of 72 x 72: a coloured box with a name strip, as the contact grid shows them.
class Tiles : public ui::CollectionViewDataSource {
public:
    int numberOfItemsInSection(ui::CollectionView&, int) override { return kTiles; }
    ui::CollectionViewCellPtr cellForItemAtIndexPath(ui::CollectionView& c,
                                                     const ui::IndexPath& ip) override {
        auto cell = c.dequeueReusableCell("tile", ip);
        if (!cell) cell = std::make_shared<ui::CollectionViewCell>("tile");
        // Testing for missing subviews, not for a new cell, builds the box and label once per cell
        // whichever way the cell was obtained. The box must be added first and the label second,
        // because the code below finds them by index and casts the second to a Label without a
        // check.
        if (cell->contentView()->subviews().empty()) {
            auto box = std::make_shared<ui::View>(ui::Rect(0, 0, 72, 72));
            box->setCornerRadius(6);
            auto name = std::make_shared<ui::Label>(ui::Rect(0, 54, 72, 18));
            name->setFont(ui::Font::systemFont(11));
            name->setTextColor(ui::Color::white());
            name->setBackgroundColor(ui::Color::rgb(60, 60, 60));
            name->setTextAlignment(ui::TextAlignment::Center);
            cell->contentView()->addSubview(box);
            cell->contentView()->addSubview(name);
        }
        auto subs = cell->contentView()->subviews();
        // Spreads the red channel over 40 to 239, so it stays within a byte: row 6 gives 40 + 222
        // % 200 = 62. The Qt grid uses the same formula for its icons.
        subs[0]->setBackgroundColor(ui::Color::rgb(40 + (ip.row * 37) % 200, 120, 200));
        static_cast<ui::Label*>(subs[1].get())->setText("Contact " + std::to_string(ip.row));
        return cell;
    }
};

void BM_Collection60_Scroll_Zavrel(benchmark::State& state) {
    Tiles tiles;
    ui::CollectionViewFlowLayout layout;
    // Four tiles take 4 * 72 + 3 * 4 = 300 of the 312 points between the insets, and a fifth would
    // not fit. At four to a line, 60 tiles make 15 lines and a height of 15 * 72 + 14 * 4 + 8 =
    // 1144, so offsets run up to 576 and the scroll wraps after 560.
    layout.itemSize = {72, 72};
    layout.minimumInteritemSpacing = 4;
    layout.minimumLineSpacing = 4;
    layout.sectionInset = {4, 4, 4, 4};
    auto grid = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, 320, 568), layout);
    grid->setDataSource(&tiles);
    grid->reloadData();
    ui::testing::ensureShown(*grid);
    QWidget* host = ui::testing::hostWidget(*grid);
    QImage frame = newFrame();
    for (auto _ : state) {
        const double max = grid->contentSize().height - 568;
        double y = grid->contentOffset().y + kTileStep;
        if (y > max) y = 0;
        grid->setContentOffset(ui::Point{0, y});
        grid->layoutIfNeeded();
        QCoreApplication::processEvents();
        host->render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    keepFrame(frame, "Collection60_Scroll_Zavrel");
}
BENCHMARK(BM_Collection60_Scroll_Zavrel)->Unit(benchmark::kMillisecond);

void BM_Collection60_Scroll_QtWidgets(benchmark::State& state) {
    QStandardItemModel model;
    for (int i = 0; i < kTiles; ++i) {
        QPixmap box(72, 54);
        box.fill(QColor(40 + (i * 37) % 200, 120, 200));
        // The model takes ownership of the item.
        model.appendRow(new QStandardItem(QIcon(box), QString("Contact %1").arg(i)));
    }
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setIconSize(QSize(72, 54));
    // 76 is the 72-point tile plus the 4-point spacing of the other grid, so both place four to a
    // line.
    view.setGridSize(QSize(76, 76));
    view.setUniformItemSizes(true);
    view.setMovement(QListView::Static);
    // Makes the scroll bar count pixels, so that adding kTileStep below moves the same distance as
    // in the other grid.
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&model);
    view.setFixedSize(320, 568);
    view.show();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    QImage frame = newFrame();
    for (auto _ : state) {
        int next = bar->value() + int(kTileStep);
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        QCoreApplication::processEvents();
        view.render(&frame);
        benchmark::DoNotOptimize(frame.bits());
    }
    keepFrame(frame, "Collection60_Scroll_QtWidgets");
}
BENCHMARK(BM_Collection60_Scroll_QtWidgets)->Unit(benchmark::kMillisecond);

// Heap taken by one more view (a plain view in a superview), averaged over 1,000.
void BM_MemoryPerView_Zavrel(benchmark::State& state) {
    for (auto _ : state) {
        auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
        // Taken after the root exists, so its own allocation is left out, while the growth of its
        // list of children is shared among the 1,000 views.
        const size_t before = heapInUse();
        for (int i = 0; i < 1000; ++i)
            root->addSubview(std::make_shared<ui::View>(ui::Rect(i % 300, i % 500, 10, 10)));
        // Read while the root still holds the children. The counter is assigned, not added to, so
        // the reported figure is that of the last of the three iterations.
        state.counters["bytes_per_view"] = double(heapInUse() - before) / 1000;
    }
}
BENCHMARK(BM_MemoryPerView_Zavrel)->Iterations(3);

void BM_MemoryPerView_QtWidgets(benchmark::State& state) {
    for (auto _ : state) {
        auto root = std::make_unique<QWidget>();
        // As in the other memory benchmark, the root is already paid for. The widgets are never
        // shown, so the figure covers building and placing them, not displaying them.
        const size_t before = heapInUse();
        for (int i = 0; i < 1000; ++i)
            (new QWidget(root.get()))->setGeometry(i % 300, i % 500, 10, 10);
        state.counters["bytes_per_view"] = double(heapInUse() - before) / 1000;
    }
}
BENCHMARK(BM_MemoryPerView_QtWidgets)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, whose constructor picks the platform plugin. The final 0
    // keeps a value already in the environment, so the benchmarks can still be run on a real
    // display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt removes the arguments it knows from argc and argv here, and the benchmark library then
    // parses what remains.
    QApplication app(argc, argv);
    ui::setTestMode(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
