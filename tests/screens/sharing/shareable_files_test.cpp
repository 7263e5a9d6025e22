// The "Shareable files" panel over a host view, as its owner and a person use it: filled, slid down
// and up, searched with case and accents, Search with an empty text, rows deleted from a filtered
// list (the file of that row's name, not of the full list's row), names that would leave the
// documents folder refused, the index a tap reports; the filter and the frames as tables; snapshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/PulldownMenu.h"
#include "screens/sharing/ShareableFiles.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace zavrel::sharing {
namespace {

namespace ut = ui::testing;
namespace fs = std::filesystem;

// The whole vector is compared, so the kept names must come back in their original order and
// spelling, accents and capitals included. Matching is by containment anywhere in the name: "DOC"
// keeps "Straße.docx" as well as "Report.doc".
TEST(ShareableFilesFilter, ContainsIgnoringCaseAndDiacritics) {
    const std::vector<std::string> names = {"Report.doc",     "résumé.ppt", "budget.xls",
                                            "RÉSUMÉ-old.PPT", "notes.txt",  "Straße.docx"};
    struct Row {
        std::string text;
        std::vector<std::string> kept;
    } rows[] = {
        {"DOC", {"Report.doc", "Straße.docx"}},
        {"resume", {"résumé.ppt", "RÉSUMÉ-old.PPT"}},
        {"RÉSUMÉ", {"résumé.ppt", "RÉSUMÉ-old.PPT"}},
        {"re\xCC\x81sume\xCC\x81", {"résumé.ppt", "RÉSUMÉ-old.PPT"}}, // typed decomposed
        {"ppt", {"résumé.ppt", "RÉSUMÉ-old.PPT"}},
        {"strasse", {}}, // folding keeps letters: ß is not "ss" here
        {"straße", {"Straße.docx"}},
        {".", {"Report.doc", "résumé.ppt", "budget.xls", "RÉSUMÉ-old.PPT", "notes.txt", "Straße.docx"}},
        {"", {}}, // an empty text keeps nothing
        {"xyz", {}},
    };
    // For the decomposed row, "e" followed by the bytes CC 81 (U+0301, the combining acute) has to
    // fold to the same letters as the single character "é". Comparing raw bytes would find no
    // match.
    for (const auto& row : rows)
        EXPECT_EQ(filterNames(names, row.text), row.kept) << row.text;
}

// A deletable name is one plain path component. Dots inside or in front of a name are harmless, so
// "a..b" and "..hidden" pass, while "." and ".." as the whole name, an empty name, a slash or a
// NUL byte are turned down.
TEST(ShareableFilesFilter, OnlyPlainFileNamesAreDeletable) {
    struct Row {
        // The last row's name is built with an explicit length of 3. As a bare literal it would
        // stop at the NUL and become "a", an acceptable name, and the row would test nothing.
        std::string name;
        bool ok;
    } rows[] = {{"report.doc", true},   {"..hidden", true},
                {"a..b", true},         {"", false},
                {".", false},           {"..", false},
                {"../x", false},        {"a/b", false},
                {"/etc/passwd", false}, {std::string("a\0b", 3), false}};
    for (const auto& row : rows)
        EXPECT_EQ(isDeletableFileName(row.name), row.ok) << row.name;
}

// The wanted height is the table's height plus 15, capped at what the margin leaves: 100 + 15 =
// 115 fits, while 568 + 15 = 583 is cut to 568, or to 548 under a margin of 20. A closed panel
// sits at minus its height and margin, so -(548 + 20) = -568.
TEST(ShareableFilesFrames, PanelHangsFromTheTopMarginOrHidesAboveTheTop) {
    struct Row {
        double margin, table;
        bool open;
        ui::Rect panel;
    } rows[] = {
        {0, 568, true, {0, 0, 320, 568}},   {0, 568, false, {0, -568, 320, 568}},
        {20, 568, true, {0, 20, 320, 548}}, {20, 568, false, {0, -568, 320, 548}},
        {0, 100, true, {0, 0, 320, 115}},   {0, 100, false, {0, -115, 320, 115}},
    };
    for (const auto& row : rows) {
        const auto f = pulldownFrames(ui::Rect(0, 0, 320, 568), row.margin, 15, row.table, 90, row.open);
        EXPECT_EQ(f.panel, row.panel) << row.margin << " " << row.table << " " << row.open;
        EXPECT_EQ(f.titleBar, ui::Rect(0, 0, 320, 90));
        // The list is placed in the panel's own coordinates and takes what the 90 points of title
        // bar leave: 548 - 90 = 458 for the tall panel, 115 - 90 = 25 for the short one.
        EXPECT_EQ(f.list, ui::Rect(0, 90, row.panel.width(), row.panel.height() - 90));
    }
}

// Records the panel's calls in order, so a test can compare the whole history and notice an extra
// or a missing call, not just the latest state.
struct Owner : PulldownMenuDelegate {
    std::vector<int> selected;
    std::vector<bool> slides;
    int more = 0;
    void menuItemSelected(const ui::IndexPath& ip) override { selected.push_back(ip.row); }
    void pullDownAnimated(bool open) override { slides.push_back(open); }
    void ShowMoreMenu() override { ++more; }
};

class ShareableFilesPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        // Real files are written because the deletion tests check the disk. The temporary stream
        // closes at the end of its statement, so each file is complete before the panel is made.
        for (const auto& name : files)
            std::ofstream(fs::path(folder) / name) << name;
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        host = std::make_shared<ui::ViewController>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        host->view()->setBackgroundColor(ui::Color::rgb(40, 40, 40));
        ut::ensureShown(*window);
        // The panel is built for the host's view but is not yet in it. A test adds it with
        // addSubview, as Cancel takes it out again.
        panel = std::make_shared<PulldownMenu>(host->viewPtr());
        panel->setDocumentsFolder(folder);
        // The delegate is passed as a plain pointer to a member. TearDown drops the panel before
        // the owner is destroyed, so the pointer stays valid while the panel is in use.
        panel->setDelegate(&owner);
    }
    void TearDown() override {
        // The panel leaves its superview before the test's reference is dropped, and both happen
        // while the host and its view still exist.
        panel->removeFromSuperview();
        panel.reset();
        window->setRootViewController(nullptr);
        host.reset();
        QApplication::processEvents();
    }
    // What the video call does each time the user asks for the files.
    void open() {
        host->view()->addSubview(panel);
        // The order matters: reset, then insert the names, then loadMenu to lay the panel out
        // closed, then the slide. Listing again through this sequence must show the new names and
        // none of the previous ones.
        panel->resetMenu();
        for (const auto& name : files)
            panel->insertButton(name);
        panel->loadMenu();
        // This call toggles: from closed it opens, and a second call slides the panel up again.
        panel->animateDropDown();
        QApplication::processEvents();
    }
    // Reads the text off the cells and not the panel's own list, so it checks what a person sees.
    // A row without a cell gives "<not visible>", which fails the comparison instead of
    // dereferencing null; the lists used here must therefore fit in the panel.
    std::vector<std::string> rowsShown() {
        std::vector<std::string> out;
        auto& table = *panel->menuList();
        for (int i = 0; i < table.numberOfRowsInSection(0); ++i) {
            auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(i, 0));
            out.push_back(cell ? cell->textLabel()->text() : "<not visible>");
        }
        return out;
    }
    void type(const std::string& text) {
        // The tap gives the field the focus first, as a person would, so the search bar's
        // begin-editing handling runs before the letters arrive. Nothing here clears the field; a
        // test that types twice empties it in between.
        ut::tap(*panel->searchBar()->textField());
        ut::typeText(*panel->searchBar()->textField(), text);
        QApplication::processEvents();
    }
    void expectLooksLikeReference(const std::string& name) {
        // Being static, the folder is made once and shared by the snapshots of the run, so each
        // name must be unique.
        static const std::string dir = test::makeTempDir("snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        // ASSERT leaves only this helper, not the test that called it; the test goes on after a
        // failed snapshot.
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(test::matchesReference(path, name));
    }

    std::string folder = test::makeTempDir("documents");
    // The two résumé names stand at indexes 1 and 3 and differ in capitals. A filter for "resume"
    // puts them at rows 0 and 1, so a mix-up between filtered and full indexes shows at row 1.
    std::vector<std::string> files = {"Report.doc", "résumé.ppt", "budget.xls", "Résumé 2013.pptx",
                                      "notes.txt"};
    Owner owner;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> host;
    std::shared_ptr<PulldownMenu> panel;
};

// Repeats the steps of open() by hand so that the state between loadMenu and the slide can be
// checked.
TEST_F(ShareableFilesPanelTest, SlidesDownAndUpAndTellsItsOwner) {
    host->view()->addSubview(panel);
    panel->resetMenu();
    for (const auto& name : files)
        panel->insertButton(name);
    panel->loadMenu();
    EXPECT_FALSE(panel->fullyOpen());
    EXPECT_EQ(panel->frame(), ui::Rect(0, -568, 320, 568)); // above the top
    panel->animateDropDown();
    // No events are run between the slide and these checks: the owner is told, and the panel
    // counts as open, by the time the call returns.
    EXPECT_EQ(owner.slides, std::vector<bool>{true});
    EXPECT_TRUE(panel->fullyOpen());
    EXPECT_EQ(panel->frame(), ui::Rect(0, panel->topMargin(), 320, 568 - panel->topMargin()));
    EXPECT_EQ(rowsShown(), files);
    EXPECT_EQ(panel->cancelButton()->frame(), ui::Rect(-10, 2, 45, 50));
    EXPECT_EQ(panel->titleLabel()->text(), "Shareable files");
    EXPECT_EQ(panel->titleLabel()->frame(), ui::Rect(60, 0, 120, 50));
    EXPECT_EQ(panel->moreButton()->frame(), ui::Rect(190, 2, 60, 50));
    EXPECT_EQ(panel->editButton()->frame(), ui::Rect(260, 2, 40, 50));
    // The bar ends at 55 + 35 = 90, the title height used in the frames table, so the list starts
    // right beneath it.
    EXPECT_EQ(panel->searchBar()->frame(), ui::Rect(-15, 55, 320, 35));
    expectLooksLikeReference("shareable_files_open");

    ut::tap(*panel->moreButton());
    EXPECT_EQ(owner.more, 1);
    // More only told the owner and left the panel open, so this toggle closes it and reports
    // false.
    panel->animateDropDown();
    EXPECT_EQ(owner.slides, (std::vector<bool>{true, false}));
    EXPECT_FALSE(panel->fullyOpen());

    // Open again, then Cancel: it slides up and leaves the host at once.
    open();
    EXPECT_EQ(owner.slides, (std::vector<bool>{true, false, true}));
    ut::tap(*panel->cancelButton());
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_EQ(owner.slides, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ShareableFilesPanelTest, SearchIgnoresCaseAndAccentsAndTapsReportTheShownIndex) {
    open();
    type("DOC");
    EXPECT_TRUE(panel->isSearching());
    EXPECT_EQ(rowsShown(), std::vector<std::string>{"Report.doc"});
    EXPECT_FALSE(panel->editButton()->isEnabled()); // no editing while typing
    // The rows are already filtered while the field still has the focus: filtering follows each
    // change and must not take the keyboard away.
    EXPECT_TRUE(panel->searchBar()->textField()->isFirstResponder());
    // This is the search bar's own Cancel, which ends the search; the panel's Cancel would close
    // the panel.
    ut::tap(*panel->searchBar()->cancelButton());
    EXPECT_FALSE(panel->isSearching());
    EXPECT_EQ(rowsShown(), files);
    EXPECT_TRUE(panel->editButton()->isEnabled());

    panel->searchBar()->setText("");
    type("resume");
    EXPECT_EQ(rowsShown(), (std::vector<std::string>{"résumé.ppt", "Résumé 2013.pptx"}));
    expectLooksLikeReference("shareable_files_filtered");
    // A tap on the second row shown reports index 1 of the filtered list.
    ut::tap(*panel->menuList()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    // The second row is index 3 in the full list, so an owner must look the reported index up in
    // the list as shown.
    EXPECT_EQ(owner.selected, std::vector<int>{1});

    // Search with the text cleared shows the filtered list of the empty text: nothing.
    panel->searchBar()->setText("");
    // The delegate method is called directly, so this step does not depend on whether setText
    // announces the change. An empty text here ends the search, unlike the Search button below.
    panel->textDidChange(*panel->searchBar(), "");
    EXPECT_FALSE(panel->isSearching());
    EXPECT_EQ(rowsShown(), files);
    panel->searchButtonClicked(*panel->searchBar());
    EXPECT_TRUE(panel->isSearching());
    EXPECT_TRUE(rowsShown().empty());
}

TEST_F(ShareableFilesPanelTest, AListingAfreshKeepsTheSearchButFiltersTheNewNames) {
    open();
    type("resume");
    ASSERT_EQ(rowsShown(), (std::vector<std::string>{"résumé.ppt", "Résumé 2013.pptx"}));
    // The owner lists the folder again: one résumé is gone, another came.
    files = {"Report.doc", "Résumé 2013.pptx", "resume-new.doc"};
    // Only the names given to the panel change; no "resume-new.doc" is written to the folder. The
    // rows therefore come from insertButton, not from reading the disk.
    open();
    EXPECT_TRUE(panel->isSearching());
    EXPECT_EQ(rowsShown(), (std::vector<std::string>{"Résumé 2013.pptx", "resume-new.doc"}));
    ut::tap(*panel->menuList()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    // Row 1 is now "resume-new.doc", index 2 of the new full list.
    EXPECT_EQ(owner.selected, std::vector<int>{1});
    ut::tap(*panel->searchBar()->cancelButton());
    EXPECT_EQ(rowsShown(), files);
}

TEST_F(ShareableFilesPanelTest, DeletingInAFilteredListRemovesThatRowsFile) {
    open();
    ut::tap(*panel->editButton());
    EXPECT_TRUE(panel->isEdit());
    EXPECT_TRUE(panel->editButton()->isSelected());
    EXPECT_EQ(panel->editButton()->titleForState(ui::StateSelected), "Done");
    EXPECT_TRUE(panel->menuList()->isEditing());
    expectLooksLikeReference("shareable_files_edit");

    // The text goes straight to the panel while it is in edit mode, so the filter and editing are
    // on together.
    panel->textDidChange(*panel->searchBar(), "resume");
    ASSERT_EQ(rowsShown(), (std::vector<std::string>{"résumé.ppt", "Résumé 2013.pptx"}));
    // The second row of the filtered list, not budget.xls (the full list's second row).
    panel->commitEditingStyle(*panel->menuList(), ui::TableViewCellEditingStyle::Delete,
                              ui::IndexPath::forRow(1, 0));
    EXPECT_FALSE(fs::exists(fs::path(folder) / "Résumé 2013.pptx"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "résumé.ppt"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "budget.xls"));
    // The name has to go from both lists. Left in the full one, it would return as soon as the
    // search ended.
    EXPECT_EQ(rowsShown(), std::vector<std::string>{"résumé.ppt"});
    EXPECT_EQ(panel->menuItems(),
              (std::vector<std::string>{"Report.doc", "résumé.ppt", "budget.xls", "notes.txt"}));

    // A name whose file is gone only leaves the list.
    fs::remove(fs::path(folder) / "résumé.ppt");
    // A missing file does not hold the row back, unlike a refused name, which stays in the list.
    panel->commitEditingStyle(*panel->menuList(), ui::TableViewCellEditingStyle::Delete,
                              ui::IndexPath::forRow(0, 0));
    EXPECT_TRUE(rowsShown().empty());

    // Leaving editing: no row offers deletion.
    ut::tap(*panel->editButton());
    EXPECT_FALSE(panel->isEdit());
    EXPECT_FALSE(panel->canEditRowAtIndexPath(*panel->menuList(), ui::IndexPath::forRow(0, 0)));
}

TEST_F(ShareableFilesPanelTest, NamesThatLeaveTheDocumentsFolderAreRefused) {
    // A file beside the documents folder, named through "..".
    const fs::path outside = fs::path(folder).parent_path() / "outside.txt";
    std::ofstream(outside) << "keep";
    // The names differ from the fixture's files, so the steps of open() are written out here.
    host->view()->addSubview(panel);
    panel->resetMenu();
    panel->insertButton("../outside.txt");
    panel->insertButton("..");
    panel->insertButton("notes.txt");
    panel->loadMenu();
    panel->animateDropDown();
    ut::tap(*panel->editButton());
    for (int row : {0, 1})
        panel->commitEditingStyle(*panel->menuList(), ui::TableViewCellEditingStyle::Delete,
                                  ui::IndexPath::forRow(row, 0));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(folder));
    // A refusal changes neither the disk nor the list, so "notes.txt" is still at row 2 for the
    // next deletion.
    EXPECT_EQ(panel->menuItems(), (std::vector<std::string>{"../outside.txt", "..", "notes.txt"}));
    panel->commitEditingStyle(*panel->menuList(), ui::TableViewCellEditingStyle::Delete,
                              ui::IndexPath::forRow(2, 0));
    // Deletion works in this same panel, which shows that the two names above were refused for
    // what they are and not because editing was off.
    EXPECT_FALSE(fs::exists(fs::path(folder) / "notes.txt"));
    fs::remove(outside);
}

} // namespace
} // namespace zavrel::sharing
