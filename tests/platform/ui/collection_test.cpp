/*
 * Checks a collection view's flow layout, selection, cell reuse and drag reordering against a grid
 * of numbered tiles. The Tiles object is both data source and delegate: it hands out the numbers,
 * logs what the view tells it and carries out moves on its own data. The fixture's make() sets the
 * metrics from which the expected positions are worked out, then attaches the tiles and reloads.
 * The tests compare frames, the logs in Tiles and the text shown in the cells.
 */
#include "platform/ui/CollectionView.h"
#include "platform/ui/Label.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

// A grid of numbered tiles.
class Tiles : public CollectionViewDataSource, public CollectionViewDelegate {
public:
    // Indexed as items[section][row]. Numbers run on across sections, so {20, 7} gives 0 to 19 in
    // section 0 and 20 to 26 in section 1, and a tile's text tells where it started.
    std::vector<std::vector<int>> items;
    int made = 0;
    bool movable = true;
    std::vector<IndexPath> selectedLog, deselectedLog;
    std::vector<std::pair<IndexPath, IndexPath>> moves;

    explicit Tiles(std::vector<int> counts) {
        int n = 0;
        for (int c : counts) {
            std::vector<int> s;
            for (int i = 0; i < c; ++i)
                s.push_back(n++);
            items.push_back(s);
        }
    }
    int numberOfSectionsInCollectionView(CollectionView&) override { return int(items.size()); }
    int numberOfItemsInSection(CollectionView&, int s) override { return int(items[size_t(s)].size()); }
    CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, const IndexPath& ip) override {
        auto cell = cv.dequeueReusableCell("tile", ip);
        // A reused cell already has its label, so one is built just for a bare cell. That makes
        // made a count of cells built, which the reuse check depends on; the text is set on both
        // paths because a reused label still shows its old number.
        if (cell->contentView()->subviews().empty()) {
            ++made;
            auto l = std::make_shared<Label>(Rect(0, 0, 50, 50));
            l->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            cell->contentView()->addSubview(l);
        }
        static_cast<Label*>(cell->contentView()->subviews()[0].get())
            ->setText(std::to_string(items[size_t(ip.section)][size_t(ip.row)]));
        return cell;
    }
    bool canMoveItemAtIndexPath(CollectionView&, const IndexPath&) override { return movable; }
    void moveItemAtIndexPath(CollectionView&, const IndexPath& from, const IndexPath& to) override {
        moves.push_back({from, to});
        // The value is read before the erase shifts the row, and the target index counts places
        // after the removal: moving row 0 to row 4 turns 0 1 2 3 4 5 into 1 2 3 4 0 5.
        const int v = items[size_t(from.section)][size_t(from.row)];
        items[size_t(from.section)].erase(items[size_t(from.section)].begin() + from.row);
        items[size_t(to.section)].insert(items[size_t(to.section)].begin() + to.row, v);
    }
    void didSelectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
        selectedLog.push_back(ip);
    }
    void didDeselectItemAtIndexPath(CollectionView&, const IndexPath& ip) override {
        deselectedLog.push_back(ip);
    }
};

std::string textOf(CollectionView& cv, const IndexPath& ip) {
    auto* c = cv.cellForItemAtIndexPath(ip);
    return c ? static_cast<Label*>(c->contentView()->subviews()[0].get())->text() : "";
}

class CollectionTest : public UiTest {
protected:
    // The metrics are overwritten on a copy, while the scroll direction the caller passed in is
    // kept.
    std::shared_ptr<CollectionView> make(CollectionViewFlowLayout layout = {}) {
        layout.itemSize = {70, 70};
        layout.minimumInteritemSpacing = 10;
        layout.minimumLineSpacing = 10;
        layout.sectionInset = {10, 10, 10, 10};
        auto cv = std::make_shared<CollectionView>(Rect(0, 0, 320, 400), layout);
        root->addSubview(cv);
        cv->setDataSource(&tiles);
        cv->setDelegate(&tiles);
        cv->reloadData();
        return cv;
    }
    Tiles tiles{{20, 7}};
};

TEST_F(CollectionTest, FlowLayoutFillsRowsAndSpreadsFullOnes) {
    auto cv = make();
    // 300 points of line: three 70-point items fit with 10-point gaps; a full line spreads them.
    EXPECT_EQ(cv->frameForItemAtIndexPath(IndexPath{0, 0}), Rect(10, 10, 70, 70));
    // Three items take 210 of the 300 points, so the other 90 make two gaps of 45: the third item
    // starts at 10 + 2 * 115 = 240 and ends at 310.
    EXPECT_EQ(cv->frameForItemAtIndexPath(IndexPath{0, 2}).maxX(), 310);
    EXPECT_EQ(cv->frameForItemAtIndexPath(IndexPath{0, 3}), Rect(10, 90, 70, 70));
    // The last line of a section keeps the minimum gap.
    EXPECT_EQ(cv->frameForItemAtIndexPath(IndexPath{0, 19}), Rect(90, 10 + 6 * 80, 70, 70));
    // The next section starts below the inset.
    EXPECT_EQ(cv->frameForItemAtIndexPath(IndexPath{1, 0}).y(), 10 + 7 * 80 - 10 + 10 + 10);
    EXPECT_EQ(cv->numberOfItemsInSection(1), 7);
    const size_t shown = cv->visibleCells().size();
    EXPECT_LT(shown, 27u);
    cv->setContentOffset(Point{0, cv->contentSize().height - 400});
    EXPECT_LE(tiles.made, int(shown) + 6) << "cells are reused";
}

TEST_F(CollectionTest, HorizontalFlowWrapsIntoColumns) {
    CollectionViewFlowLayout l;
    l.scrollDirection = ScrollDirection::Horizontal;
    auto cv = make(l);
    // 380 points of column: four items per column.
    EXPECT_EQ(cv->frameForItemAtIndexPath(IndexPath{0, 4}).x(), 90);
    // Four items and three gaps take 310 of the 380 points and a fifth would need 390, so item 4
    // opens the second column at x 10 + 70 + 10 = 90.
    EXPECT_EQ(cv->frameForItemAtIndexPath(IndexPath{0, 4}).y(), 10);
    EXPECT_GT(cv->contentSize().width, 320);
}

TEST_F(CollectionTest, TapsSelectOneOrMany) {
    auto cv = make();
    ut::tap(*cv->cellForItemAtIndexPath(IndexPath{0, 1}));
    ut::tap(*cv->cellForItemAtIndexPath(IndexPath{0, 4}));
    EXPECT_EQ(cv->indexPathsForSelectedItems(), std::vector<IndexPath>{(IndexPath{0, 4})});
    EXPECT_EQ(tiles.deselectedLog, std::vector<IndexPath>{(IndexPath{0, 1})});
    // Item 4 stays selected when multiple selection is turned on, so two more taps make three;
    // tapping item 5 again takes it out.
    cv->setAllowsMultipleSelection(true);
    ut::tap(*cv->cellForItemAtIndexPath(IndexPath{0, 5}));
    ut::tap(*cv->cellForItemAtIndexPath(IndexPath{0, 6}));
    EXPECT_EQ(cv->indexPathsForSelectedItems().size(), 3u);
    ut::tap(*cv->cellForItemAtIndexPath(IndexPath{0, 5}));
    EXPECT_EQ(cv->indexPathsForSelectedItems().size(), 2u);
    EXPECT_TRUE(cv->cellForItemAtIndexPath(IndexPath{0, 6})->isSelected());
    EXPECT_FALSE(cv->cellForItemAtIndexPath(IndexPath{0, 5})->isSelected());
}

TEST_F(CollectionTest, LongPressAndDragReordersItems) {
    auto cv = make();
    cv->setReorderingEnabled(true);
    const Point from = cv->frameForItemAtIndexPath(IndexPath{0, 0}).center();
    const Point to = cv->frameForItemAtIndexPath(IndexPath{0, 4}).center();
    ut::press(*cv, from);
    // The finger rests before it moves, so that the press picks the item up instead of scrolling.
    ut::wait(450);
    ut::moveTo(*cv, Point{from.x + 20, from.y + 20});
    ut::moveTo(*cv, to);
    // The others make room while dragging: item 1 slides into the first place.
    EXPECT_EQ(cv->frameForItemAtIndexPath(IndexPath{0, 1}), Rect(10, 10, 70, 70));
    EXPECT_EQ(cv->cellForItemAtIndexPath(IndexPath{0, 1})->frame(), Rect(10, 10, 70, 70));
    ut::release(*cv, to);
    ASSERT_EQ(tiles.moves.size(), 1u);
    EXPECT_EQ(tiles.moves[0].first, (IndexPath{0, 0}));
    EXPECT_EQ(tiles.moves[0].second, (IndexPath{0, 4}));
    EXPECT_EQ(textOf(*cv, IndexPath{0, 4}), "0");
    EXPECT_EQ(textOf(*cv, IndexPath{0, 0}), "1");
    EXPECT_EQ(cv->contentOffset().y, 0) << "the drag moved the item, not the content";

    tiles.movable = false;
    EXPECT_FALSE(cv->beginInteractiveMovementForItemAtIndexPath(IndexPath{0, 2}));
    tiles.movable = true;
    ASSERT_TRUE(cv->beginInteractiveMovementForItemAtIndexPath(IndexPath{0, 2}));
    // The target lies in section 1, but cancelling must leave the data source uncalled, so the
    // count of moves stays at 1.
    cv->updateInteractiveMovementTargetPosition(cv->frameForItemAtIndexPath(IndexPath{1, 0}).center());
    cv->cancelInteractiveMovement();
    EXPECT_EQ(tiles.moves.size(), 1u);
    EXPECT_EQ(textOf(*cv, IndexPath{0, 2}), "3");
}

} // namespace
