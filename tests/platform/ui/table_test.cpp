/*
 * Checks the table view's layout, cell reuse, selection, swipe and edit controls, section index
 * and row animations. Contacts is data source, delegate and log in one: a test sets its switches,
 * acts on the table through touches or calls, and compares what was logged with what the table
 * shows. The table takes counts, heights and index titles when it reloads, so switches that affect
 * them are set before makeTable or followed by reloadData. Smaller sources cover rows that depend
 * on the width, header views and senseless answers. Changes to rows are made in the data first and
 * then told to the table.
 */
#include <map>

#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewPrivate.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/wait_until.h"

using namespace ui;
using uitest::UiTest;

namespace {

// Three sections of names; records what the table asks and tells.
class Contacts : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> letters{"A", "B", "C"};
    // The names by section. operator[] adds an empty list for a section that is not there, so
    // asking for its count gives 0.
    std::map<int, std::vector<std::string>> rows;
    // Counts cells built, not cells handed out, so reuse shows as a number that stops growing.
    int made = 0;
    bool editable = true;
    bool indexed = false;
    std::vector<IndexPath> selectedLog, deselectedLog, accessoryLog;
    std::vector<std::pair<TableViewCellEditingStyle, IndexPath>> commits;
    // Holds only the rows with a height of their own; the others answer -1, which leaves them at
    // the table's default of 44.
    std::map<IndexPath, double> heights;
    // When set, it stands in for each tapped row in willSelectRowAtIndexPath, unless refuse is on.
    std::optional<IndexPath> redirect;
    bool refuse = false;
    TableViewCellEditingStyle styleForEdit = TableViewCellEditingStyle::Delete;

    // Fills A0 to C29. Thirty rows of 44 points make 1320, three times the height of the test
    // table, so one section alone is enough to scroll.
    Contacts() {
        for (int s = 0; s < 3; ++s)
            for (int r = 0; r < 30; ++r)
                rows[s].push_back(letters[size_t(s)] + std::to_string(r));
    }
    int numberOfSectionsInTableView(TableView&) override { return int(letters.size()); }
    int numberOfRowsInSection(TableView&, int s) override { return int(rows[s].size()); }
    // A reused cell still carries the text of the row it last showed, so the text and accessory
    // are set on each call, not only when a cell is built.
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("contact");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "contact");
            ++made;
        }
        cell->textLabel()->setText(rows[ip.section][size_t(ip.row)]);
        cell->setAccessoryType(TableViewCellAccessoryType::DetailDisclosureButton);
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, int s) override { return letters[size_t(s)]; }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override {
        return indexed ? letters : std::vector<std::string>{};
    }
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return editable; }
    // The row leaves the data before the table is told, so the counts agree when the table asks
    // again. An insert is only logged and changes no rows.
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle style, const IndexPath& ip) override {
        commits.push_back({style, ip});
        if (style == TableViewCellEditingStyle::Delete) {
            rows[ip.section].erase(rows[ip.section].begin() + ip.row);
            t.deleteRowsAtIndexPaths({ip});
        }
    }
    double heightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        auto it = heights.find(ip);
        return it == heights.end() ? -1 : it->second;
    }
    // An empty answer stops the selection, and another path moves it to that row;
    // didSelectRowAtIndexPath then gets the row selected, not the one tapped.
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        if (refuse) return std::nullopt;
        return redirect ? redirect : ip;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selectedLog.push_back(ip); }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override { deselectedLog.push_back(ip); }
    void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& ip) override {
        accessoryLog.push_back(ip);
    }
    TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) override {
        return styleForEdit;
    }
};

class TableTest : public UiTest {
protected:
    // The single reload comes after both pointers are set, so the first layout already knows
    // heights, titles and index. The table refers to the fixture's data, so a test can change data
    // later and reload.
    std::shared_ptr<TableView> makeTable(TableViewStyle style = TableViewStyle::Plain) {
        auto t = add<TableView>(Rect(0, 0, 320, 440), style);
        t->setDataSource(&data);
        t->setDelegate(&data);
        t->reloadData();
        return t;
    }
    Contacts data;
};

TEST_F(TableTest, OnlyVisibleRowsHaveCellsAndScrollingReusesThem) {
    auto t = makeTable();
    EXPECT_EQ(t->numberOfSections(), 3);
    EXPECT_EQ(t->numberOfRowsInSection(1), 30);
    // Below the 22 point header there are 418 points for rows of 44, which is nine and a half
    // rows. The bounds leave room for one either way.
    const size_t visible = t->visibleCells().size();
    EXPECT_GE(visible, 9u);
    EXPECT_LE(visible, 11u);
    EXPECT_EQ(data.made, int(visible));
    // Each jump is longer than the 440 point view, so no row stays on show and the new rows need
    // cells from those just given up.
    t->setContentOffset(Point{0, 1500});
    t->setContentOffset(Point{0, 3000});
    EXPECT_LE(data.made, int(visible) + 2) << "cells that scrolled away were reused";
    auto rows = t->indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty());
    TableViewCell* cell = t->cellForRowAtIndexPath(rows[2]);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(t->indexPathForCell(cell), rows[2]);
    EXPECT_EQ(cell->textLabel()->text(), data.rows[rows[2].section][size_t(rows[2].row)]);
    // The first row is now far off screen; asking for its cell gives null and does not build one.
    EXPECT_EQ(t->cellForRowAtIndexPath(IndexPath{0, 0}), nullptr);
}

TEST_F(TableTest, TappingARowSelectsItThroughTheDelegate) {
    auto t = makeTable();
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 3}));
    // The inner parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(data.selectedLog, std::vector<IndexPath>{(IndexPath{0, 3})});
    EXPECT_TRUE(t->cellForRowAtIndexPath(IndexPath{0, 3})->isSelected());
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 5}));
    EXPECT_EQ(data.deselectedLog, std::vector<IndexPath>{(IndexPath{0, 3})});
    EXPECT_EQ(t->indexPathForSelectedRow(), (IndexPath{0, 5}));

    // Row 6 is tapped but row 1 is selected, which makes the third entry in the log. The refused
    // tap on row 7 must leave it at three.
    data.redirect = IndexPath{0, 1};
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 6}));
    EXPECT_EQ(data.selectedLog.back(), (IndexPath{0, 1}));
    data.redirect.reset();
    data.refuse = true;
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 7}));
    EXPECT_EQ(data.selectedLog.size(), 3u);
    data.refuse = false;

    t->setAllowsMultipleSelection(true);
    // Row 1 is still selected from the redirect, so it is cleared first and the count of two below
    // comes from the two taps alone.
    t->deselectRowAtIndexPath(IndexPath{0, 1}, false);
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 2}));
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 4}));
    EXPECT_EQ(t->indexPathsForSelectedRows().size(), 2u);
    // With multiple selection, a second tap on a selected row takes it out again.
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 2}));
    EXPECT_EQ(t->indexPathsForSelectedRows(), std::vector<IndexPath>{(IndexPath{0, 4})});
    EXPECT_EQ(data.deselectedLog.back(), (IndexPath{0, 2}));
}

TEST_F(TableTest, AccessoryButtonGoesToTheDelegateNotToSelection) {
    auto t = makeTable();
    TableViewCell* cell = t->cellForRowAtIndexPath(IndexPath{0, 2});
    ASSERT_NE(cell->accessoryButton(), nullptr);
    ut::tap(*cell->accessoryButton());
    EXPECT_EQ(data.accessoryLog, std::vector<IndexPath>{(IndexPath{0, 2})});
    EXPECT_TRUE(data.selectedLog.empty());
}

TEST_F(TableTest, HeadersStickWhileTheirSectionScrolls) {
    auto t = makeTable();
    const Rect a = t->rectForHeaderInSection(0);
    EXPECT_EQ(a.height(), 22);
    EXPECT_EQ(t->rectForRowAtIndexPath(IndexPath{0, 0}).y(), 22);
    // A section is its 22 point header plus 30 rows of 44, so the next header starts at 1342.
    EXPECT_EQ(t->rectForHeaderInSection(1).y(), 22 + 30 * 44);
    t->setContentOffset(Point{0, 300});
    View* header = t->headerViewForSection(0);
    ASSERT_NE(header, nullptr);
    // Frames are in content coordinates, so a header that stays at the top of the view has a y
    // equal to the offset.
    EXPECT_EQ(header->frame().y(), 300) << "pinned to the top";
    EXPECT_EQ(header->convertPoint(Point{}, t.get()).y, 300);
    // The next header is at 1342, only 10 points below the top edge, and this one needs 22. It is
    // pushed to 1342 - 22 = 1320, which is 12 points above the edge.
    t->setContentOffset(Point{0, 22 + 30 * 44 - 10});
    EXPECT_EQ(t->headerViewForSection(0)->frame().y(), 22 + 30 * 44 - 22) << "pushed up by the next section";
}

TEST_F(TableTest, VariableHeightsAndScrollToRow) {
    // Set before the table is made, because the heights are asked for when it loads.
    data.heights[IndexPath{0, 1}] = 100;
    auto t = makeTable();
    EXPECT_EQ(t->rectForRowAtIndexPath(IndexPath{0, 1}).height(), 100);
    EXPECT_EQ(t->rectForRowAtIndexPath(IndexPath{0, 2}).y(), 22 + 44 + 100);
    // The animated scroll is checked at once, so it has to be at its target when the call returns.
    // Top puts the row's own top edge at the offset and leaves no room for the pinned header.
    t->scrollToRowAtIndexPath(IndexPath{1, 5}, TableViewScrollPosition::Top, true);
    EXPECT_EQ(t->contentOffset().y, t->rectForRowAtIndexPath(IndexPath{1, 5}).y());
    EXPECT_NE(t->cellForRowAtIndexPath(IndexPath{1, 5}), nullptr);
    t->scrollToRowAtIndexPath(IndexPath{2, 29}, TableViewScrollPosition::Bottom, false);
    // Row 29 of the last section is the last thing in the content, so its bottom position is also
    // the furthest the table scrolls.
    EXPECT_EQ(t->contentOffset().y, t->contentSize().height - 440);
}

TEST_F(TableTest, SwipeLeftOffersDeleteAndDeletingRemovesTheRow) {
    auto t = makeTable();
    TableViewCell* cell = t->cellForRowAtIndexPath(IndexPath{0, 2});
    // The points are in the cell's coordinates: 160 to the left and 2 down, along the middle of a
    // 44 point row.
    ut::drag(*cell, Point{280, 22}, Point{120, 24});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_EQ(t->contentOffset().y, 0) << "the sideways swipe did not scroll";
    ut::tap(*cell->deleteConfirmationButton());
    ASSERT_EQ(data.commits.size(), 1u);
    EXPECT_EQ(data.commits[0].second, (IndexPath{0, 2}));
    EXPECT_EQ(t->numberOfRowsInSection(0), 29);
    // With A2 gone the rows below move up one, so row 2 shows A3.
    EXPECT_EQ(t->cellForRowAtIndexPath(IndexPath{0, 2})->textLabel()->text(), "A3");

    // A tap elsewhere takes the offer back instead of selecting.
    cell = t->cellForRowAtIndexPath(IndexPath{0, 4});
    ut::drag(*cell, Point{280, 22}, Point{120, 24});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 6}));
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_TRUE(data.selectedLog.empty());

    data.editable = false;
    // The reload also replaces the rows' state from the earlier swipes; the cell is looked up
    // again after it, as the old pointer may belong to another row.
    t->reloadData();
    cell = t->cellForRowAtIndexPath(IndexPath{0, 4});
    ut::drag(*cell, Point{280, 22}, Point{120, 24});
    EXPECT_FALSE(cell->showingDeleteConfirmation());
}

TEST_F(TableTest, EditingModeShowsControlsThatDeleteOrInsert) {
    auto t = makeTable();
    t->setEditing(true);
    TableViewCell* cell = t->cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_NE(cell->editingControl(), nullptr);
    // The content makes room for the control at the left edge.
    EXPECT_EQ(cell->contentView()->frame().x(), 38);
    // For a delete the control only brings up the confirmation; the commit comes from the second
    // button.
    ut::tap(*cell->editingControl());
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    ut::tap(*cell->deleteConfirmationButton());
    EXPECT_EQ(data.commits.back().first, TableViewCellEditingStyle::Delete);

    data.styleForEdit = TableViewCellEditingStyle::Insert;
    t->reloadData();
    // An insert is committed by the first tap, without a confirmation.
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 0})->editingControl());
    EXPECT_EQ(data.commits.back().first, TableViewCellEditingStyle::Insert);
    // 30 less the one deleted above; Contacts adds nothing when it is told to insert.
    EXPECT_EQ(t->numberOfRowsInSection(0), 29);
    t->setEditing(false);
    EXPECT_EQ(t->cellForRowAtIndexPath(IndexPath{0, 0})->editingControl(), nullptr);
}

// The index owns its touches: a tap or a drag there moves between sections and nothing else, neither the
// row under the pointer, nor the table's scrolling, swipes or a recogniser around the table.
TEST_F(TableTest, IndexTitlesJumpToTheirSection) {
    data.indexed = true;
    int around = 0;
    // Counts taps that reach the view around the table, to show that a touch on the index goes no
    // further.
    root->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++around; }));
    auto t = makeTable();
    View* index = t->sectionIndexView();
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->frame().x(), 305);
    // Three titles centred in the column, 16 points each: C is the lowest.
    const double a = 440 / 2.0 - 16, c = 440 / 2.0 + 16;
    // The points are in the index's own coordinates. The index moves along with the offset, so the
    // same points keep meaning the same titles after a jump.
    ut::tap(*index, Point{7, c});
    EXPECT_EQ(t->contentOffset().y, t->rectForSection(2).y());
    // The index lies in the scrolled content, so its y has to grow with the offset for it to
    // appear still.
    EXPECT_EQ(index->frame().y(), t->contentOffset().y) << "the index stays on screen";
    EXPECT_TRUE(data.selectedLog.empty()) << "the row under the index opened too";
    EXPECT_EQ(t->indexPathForSelectedRow(), std::nullopt);
    EXPECT_EQ(around, 0);

    // Up the column to A: the table follows the titles, not the drag's travel.
    ut::drag(*index, Point{7, c}, Point{7, a});
    EXPECT_EQ(t->contentOffset().y, t->rectForSection(0).y());
    // Sideways off the index: no row offers its Delete.
    ut::drag(*index, Point{12, a}, Point{-150, a + 2});
    for (TableViewCell* cell : t->visibleCells())
        EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_TRUE(data.selectedLog.empty());
    EXPECT_EQ(around, 0);

    // Beside the index the rows still answer.
    ut::tap(*t->cellForRowAtIndexPath(IndexPath{0, 1}), Point{100, 20});
    EXPECT_EQ(data.selectedLog, std::vector<IndexPath>{(IndexPath{0, 1})});
}

// The index keeps the right edge: a row's delete button and accessory sit left of it, the row's
// background still runs beneath it, and without an index the row has its full width again.
TEST_F(TableTest, RowContentStaysLeftOfTheSectionIndex) {
    data.indexed = true;
    auto t = makeTable();
    const Rect index = t->sectionIndexView()->frame();
    TableViewCell* cell = t->cellForRowAtIndexPath(IndexPath{0, 2});
    // The cell itself keeps the full 320; only what is inside it stops at the index, at 305.
    EXPECT_EQ(cell->frame().width(), 320);
    // The button's frame is relative to the view that holds it, so it is converted to the table's
    // coordinates before being compared with the index.
    const Rect accessory = cell->accessoryButton()->convertRect(cell->accessoryButton()->bounds(), t.get());
    EXPECT_FALSE(accessory.intersects(index));
    EXPECT_LE(cell->contentView()->frame().maxX(), index.minX());
    ut::drag(*cell, Point{280, 22}, Point{120, 24});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    View* button = cell->deleteConfirmationButton();
    const Rect del = button->convertRect(button->bounds(), t.get());
    EXPECT_FALSE(del.intersects(index)) << del.minX() << "-" << del.maxX() << " under " << index.minX();
    EXPECT_EQ(del.maxX(), index.minX()) << "the button meets the index";
    // The delete button was measured in the table and the content view in its cell, so the row's x
    // is taken off to compare them in the same coordinates.
    EXPECT_LE(cell->contentView()->frame().maxX(), del.minX() - t->rectForRowAtIndexPath({0, 2}).x());
    ut::tap(*button);
    // Tapping the button shows that the index beside it does not take the touch.
    EXPECT_EQ(data.commits.size(), 1u);

    data.indexed = false;
    t->reloadData();
    EXPECT_EQ(t->sectionIndexView(), nullptr);
    cell = t->cellForRowAtIndexPath(IndexPath{0, 2});
    ut::drag(*cell, Point{280, 22}, Point{120, 24});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    // This frame is in the cell's coordinates, where 320 is the cell's right edge.
    EXPECT_EQ(cell->deleteConfirmationButton()->frame().maxX(), 320);
}

TEST_F(TableTest, GroupedStyleAndTableHeaderView) {
    auto header = std::make_shared<View>(Rect(0, 0, 320, 100));
    auto t = add<TableView>(Rect(0, 0, 320, 440), TableViewStyle::Grouped);
    // Set before the data source, so the header's 100 points are already there when the sections
    // are laid out, and the first one starts at 100.
    t->setTableHeaderView(header);
    t->setDataSource(&data);
    t->setDelegate(&data);
    t->reloadData();
    EXPECT_EQ(t->rectForSection(0).y(), 100);
    EXPECT_EQ(t->rectForHeaderInSection(0).height(), 38);
    EXPECT_EQ(header->superview(), t.get());
    EXPECT_EQ(t->backgroundColor(), Color::groupTableBackground());
}

// Rows laid out for the table's width when they are made, as a chat's bubbles are: wrapped text is
// taller in a narrower table, and each cell keeps the width it was made for in its tag.
class WidthBoundRows : public TableViewDataSource, public TableViewDelegate {
public:
    // Gives 25 points at a width of 320 and about 14.1 at 568. In both cases 40 rows are taller
    // than the 440 point view, so it is full of cells.
    static double heightFor(double width) { return 8000 / width; }
    int numberOfRowsInSection(TableView&, int) override { return 40; }
    TableViewCellPtr cellForRowAtIndexPath(TableView& t, const IndexPath&) override {
        auto cell = t.dequeueReusableCellWithIdentifier("bubble");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "bubble");
        // Set on reused cells as well, so an old width in a tag means that the table kept a cell
        // without asking for it again.
        cell->setTag(int(t.frame().width()));
        return cell;
    }
    double heightForRowAtIndexPath(TableView& t, const IndexPath&) override {
        return heightFor(t.frame().width());
    }
};

// The window turning landscape and back (a whiteboard over a chat): every row shown afterwards is made and
// measured for the width the table has now.
TEST_F(TableTest, RowsAreLaidOutAgainForANewWidth) {
    WidthBoundRows rows;
    auto t = add<TableView>(Rect(0, 0, 320, 440));
    t->setDataSource(&rows);
    t->setDelegate(&rows);
    t->reloadData();
    // Starts at 320, goes wide and comes back, so both a growing and a shrinking table are
    // covered.
    for (const double width : {568.0, 320.0}) {
        t->setFrame(Rect(0, 0, width, 440));
        // Forces the layout now, so the cells read below belong to the new width.
        t->layoutIfNeeded();
        ASSERT_FALSE(t->visibleCells().empty()) << width;
        for (auto* cell : t->visibleCells()) {
            EXPECT_EQ(cell->tag(), int(width));
            EXPECT_DOUBLE_EQ(cell->frame().height(), WidthBoundRows::heightFor(width)) << width;
            EXPECT_DOUBLE_EQ(cell->frame().width(), width);
        }
    }
}

// Section headers from the delegate: a view with a button that works inside the table.
class WithHeaderViews : public Contacts {
public:
    int expands = 0;
    // The view's own height of 40 is what the header gets; no separate height is answered. The
    // button's tag carries the section, so a test can find it from the header view.
    std::shared_ptr<View> viewForHeaderInSection(TableView&, int s) override {
        auto v = std::make_shared<View>(Rect(0, 0, 320, 40));
        auto b = std::make_shared<Button>(Rect(250, 5, 60, 30), ButtonType::System);
        b->setTitle("More");
        b->setTag(500 + s);
        b->addTarget([this] { ++expands; }, TouchUpInside);
        v->addSubview(b);
        return v;
    }
    // Only the first section answers a title, and only that one is measured for a footer.
    std::string titleForFooterInSection(TableView&, int s) override { return s == 0 ? "3 online" : ""; }
};

TEST_F(TableTest, HeaderViewsFromTheDelegateTakeTheirHeightAndTouches) {
    WithHeaderViews rich;
    auto t = add<TableView>(Rect(0, 0, 320, 440), TableViewStyle::Plain);
    t->setDataSource(&rich);
    t->setDelegate(&rich);
    t->reloadData();
    EXPECT_EQ(t->rectForHeaderInSection(0).height(), 40);
    EXPECT_EQ(t->rectForRowAtIndexPath(IndexPath{0, 0}).y(), 40);
    // A footer title in a plain table takes the default height.
    EXPECT_EQ(t->rectForSection(0).height(), 40 + 30 * 44 + 22);
    View* more = t->headerViewForSection(0)->viewWithTag(500);
    ASSERT_NE(more, nullptr);
    ut::tap(*more);
    EXPECT_EQ(rich.expands, 1);
    // The button lies in the table but its tap must not count as a tap on a row.
    EXPECT_TRUE(rich.selectedLog.empty());
}

// A data source that answers nonsense: negative counts and missing cells.
class Hostile : public TableViewDataSource {
public:
    int numberOfSectionsInTableView(TableView&) override { return 2; }
    // The negative count must be taken as 0 rows, while the second section keeps its 3.
    int numberOfRowsInSection(TableView&, int s) override { return s == 0 ? -5 : 3; }
    TableViewCellPtr cellForRowAtIndexPath(TableView&, const IndexPath&) override { return nullptr; }
};

TEST_F(TableTest, NonsenseFromTheDataSourceIsSurvived) {
    Hostile hostile;
    auto t = add<TableView>(Rect(0, 0, 320, 440), TableViewStyle::Plain);
    t->setDataSource(&hostile);
    t->reloadData();
    EXPECT_EQ(t->numberOfRowsInSection(0), 0);
    EXPECT_EQ(t->numberOfRowsInSection(1), 3);
    ASSERT_NE(t->cellForRowAtIndexPath(IndexPath{1, 0}), nullptr) << "an empty cell stands in";
    // None of these paths names a row: there is no section 7, section 0 has no rows, and the last
    // one is negative. They must change nothing, and asking for the frame of such a row gives an
    // empty rectangle.
    t->selectRowAtIndexPath(IndexPath{7, 7}, false, TableViewScrollPosition::Top);
    t->scrollToRowAtIndexPath(IndexPath{0, 3}, TableViewScrollPosition::Middle, false);
    t->deselectRowAtIndexPath(IndexPath{-1, -1}, false);
    EXPECT_FALSE(t->indexPathForSelectedRow().has_value());
    EXPECT_EQ(t->rectForRowAtIndexPath(IndexPath{5, 0}), Rect());
    EXPECT_EQ(t->numberOfRowsInSection(9), 0);
    // Three rows of 44 end far above 300, so this tap lands where there is no row.
    ut::tap(*t, Point{160, 300});
}

} // namespace

namespace uitest_rows {
// The layer's animations run only outside test mode; this test watches one go.
struct RealAnimations {
    RealAnimations() { ui::setTestMode(false); }
    ~RealAnimations() { ui::setTestMode(true); }
};
} // namespace uitest_rows

TEST_F(TableTest, InsertedAndDeletedRowsAnimateAndTheRowsBetweenMove) {
    auto t = makeTable();
    t->selectRowAtIndexPath(IndexPath{0, 3}, false, TableViewScrollPosition::None);
    const Rect fourth = t->rectForRowAtIndexPath(IndexPath{0, 3});
    {
        uitest_rows::RealAnimations animated;
        // The new row goes in at 1, so A1 and those after it move down one: A3, which is selected,
        // goes from row 3 to row 4.
        data.rows[0].insert(data.rows[0].begin() + 1, "New");
        t->insertRowsAtIndexPaths({IndexPath{0, 1}});
        TableViewCell* added = t->cellForRowAtIndexPath(IndexPath{0, 1});
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->textLabel()->text(), "New");
        // Read right after the insert, while the animation has hardly begun. The pres values are
        // what is drawn at the moment, and the table's rectangles are where the rows will end up.
        EXPECT_LT(added->d()->presAlpha, 0.5) << "fading in";
        TableViewCell* moved = t->cellForRowAtIndexPath(IndexPath{0, 4});
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->textLabel()->text(), "A3");
        EXPECT_LT(moved->d()->presFrame.y(), t->rectForRowAtIndexPath(IndexPath{0, 4}).y())
            << "the row below starts where it was";
        // Once the animations are over, the drawn values must have reached the final ones.
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return !View::areAnimationsRunning(); }, 5000));
        EXPECT_DOUBLE_EQ(added->d()->presAlpha, 1);
        EXPECT_EQ(moved->d()->presFrame, t->rectForRowAtIndexPath(IndexPath{0, 4}));
    }
    EXPECT_TRUE(t->indexPathForSelectedRow() == (IndexPath{0, 4})) << "the selection moved with its row";
    EXPECT_EQ(t->rectForRowAtIndexPath(IndexPath{0, 4}).y(), fourth.y() + 44);

    {
        uitest_rows::RealAnimations animated;
        TableViewCell* leaving = t->cellForRowAtIndexPath(IndexPath{0, 1});
        // Holds on to the cell so that it can still be examined after the table has let it go.
        auto keep = std::static_pointer_cast<View>(leaving->shared_from_this());
        data.rows[0].erase(data.rows[0].begin() + 1);
        t->deleteRowsAtIndexPaths({IndexPath{0, 1}}, TableViewRowAnimation::Left);
        EXPECT_EQ(keep->superview(), t.get()) << "the deleted row's cell stays while it goes";
        // The row number already belongs to the next row, although the old cell is still sliding
        // out.
        EXPECT_NE(t->cellForRowAtIndexPath(IndexPath{0, 1}), leaving);
        // The cell leaves the table only when its animation ends, so the test waits for that.
        EXPECT_TRUE(zavrel::test::waitUntil([&] { return keep->superview() == nullptr; }, 5000));
    }
    EXPECT_EQ(t->cellForRowAtIndexPath(IndexPath{0, 1})->textLabel()->text(), "A1");
    EXPECT_TRUE(t->indexPathForSelectedRow() == (IndexPath{0, 3}));

    // Inside one update block, the changes animate together at its end.
    data.rows[0].erase(data.rows[0].begin());
    // Removing A0 leaves A1, A2, A3; adding at 2 gives A1, A2, Middle, A3. Both changes are in the
    // data before the table hears of either.
    data.rows[0].insert(data.rows[0].begin() + 2, "Middle");
    t->beginUpdates();
    // The path to delete counts rows as they were before the block, and the path to insert as they
    // are after it.
    t->deleteRowsAtIndexPaths({IndexPath{0, 0}});
    t->insertRowsAtIndexPaths({IndexPath{0, 2}});
    t->endUpdates();
    EXPECT_EQ(t->cellForRowAtIndexPath(IndexPath{0, 0})->textLabel()->text(), "A1");
    EXPECT_EQ(t->cellForRowAtIndexPath(IndexPath{0, 2})->textLabel()->text(), "Middle");
    // A3 goes from 3 to 2 by the delete and back to 3 by the insert, so the selection ends at the
    // same number.
    EXPECT_TRUE(t->indexPathForSelectedRow() == (IndexPath{0, 3})) << "A3: one up, one down";
}
