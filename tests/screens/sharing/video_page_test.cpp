// The video page in a window, the engine signed in at kamailio: page 1 with and without videos (list,
// grid, search), page 2's upload list, page 0's settings and the quality choice; snapshots at 2x
// compared with reviewed references.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "platform/av/Camera.h"
#include "platform/ui/Kit.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/PageController.h"
#include "screens/sharing/VideoFiles.h"
#include "tests/fixtures/video_server.h"
#include "tests/screens/sharing/signed_in_engine.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;
using zavrel::engine::NgnFileUtils;
namespace ut = ui::testing;

namespace {

// Drives a PageController in a 320 by 568 window with taps, drags, keys and direct delegate calls,
// then checks its views, the settings, the video folders and what reaches a fake video server. The
// suite shares one signed-in engine, while SetUp() empties the folders and makes a new window for
// the test about to run. A test that needs movies calls addMovies() before show() builds the page,
// then settle() before it reads cells. looksLike() turns the window into a picture and compares it
// with the reference of the same name.
bool ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y " + arguments + " 2>&1").c_str()) == 0;
}

// Gives the path under which both ffmpeg and the file checks find a video, so a movie written by
// addMovies() and a later isFileExist() speak of the same file. The argument is relative, such as
// "app/video/12-11-2026-83015.mov".
std::string videoDocuments(const std::string& relative) {
    return NgnFileUtils::generateFilePathFromFileOrDirectory(relative);
}

// Holds what the tests share. The engine and the sign-in result are static and live as long as the
// suite; window, navigation controller and page belong to one test. show() may run more than once
// in a test and then replaces page and navigation controller but keeps the window.
class VideoPageTest : public ::testing::Test {
protected:
    // One sign-in for the page's tests: the registration lasts through them.
    static void SetUpTestSuite() {
        ui::setTestMode(true);
        engine_ = std::make_unique<sharing_test::SignedInEngine>("04712");
        // The result is kept, not asserted here, so that SetUp() can assert it before a test body
        // runs and print the sign-in's own message with the failure.
        signInResult_ = engine_->signIn();
    }
    // Ends the engine with the suite. Left to the static pointer, it would live on until the
    // program's static objects are destroyed.
    static void TearDownTestSuite() { engine_.reset(); }

    // A failed ASSERT here keeps the test body from running. The sign-in is checked twice:
    // signInResult_ is how it went at the start, signedIn() is asked again before the test because
    // the suite relies on that one registration.
    void SetUp() override {
        ui::setTestMode(true);
        ASSERT_TRUE(signInResult_);
        ASSERT_TRUE(engine_->signedIn());
        // Both folders are emptied since the tests count exactly: three movies, two still to
        // upload, one marked. A file left by an earlier test would shift the rows. The folders are
        // then made again because ffmpeg writes into a folder but does not create one.
        zavrel::test::removeTree(videoDocuments("app"));
        zavrel::test::removeTree(videoDocuments("uploaded"));
        ASSERT_TRUE(NgnFileUtils::createDirectoryAndSubDirectory("app/video/"));
        ASSERT_TRUE(NgnFileUtils::createDirectory("uploaded/"));
        window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        // Every test starts with the upload address's box unticked, whatever an earlier one kept.
        config()->setBoolWithKey(PageController::kServerShownKey, false);
    }
    static std::shared_ptr<zavrel::engine::NgnConfigurationService> config() {
        return zavrel::engine::NgnEngine::getInstance()->getConfigurationService();
    }
    // Takes things down from the top: open sheets are dismissed without animation, the window lets
    // go of its root, and only then are the references to navigation controller, page and window
    // dropped. The last processEvents() lets events still queued run before the next test's
    // SetUp().
    void TearDown() override {
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        window_->setRootViewController(nullptr);
        nav_.reset();
        page_.reset();
        window_.reset();
        QApplication::processEvents();
    }
    // Makes two local movies and one already uploaded. The lengths 95.6 and 59.9 seconds are just
    // below a whole second, so a length that is rounded ("1:36", "1:00") can be told from one that
    // is cut ("1:35", "0:59"). The function has to return void, as the ASSERT macros leave it with
    // a plain return.
    void addMovies() {
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=s=160x120:r=10 -t 95.6 -c:v libx264 -pix_fmt yuv420p " +
                           videoDocuments("app/video/12-11-2026-83015.mov")));
        ASSERT_TRUE(ffmpeg("-f lavfi -i smptebars=s=160x120:r=10 -t 59.9 -c:v libx264 -pix_fmt yuv420p " +
                           videoDocuments("app/video/12-12-2026-100000.mov")));
        ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=orange:s=160x120:r=10 -t 3 -c:v libx264 -pix_fmt yuv420p " +
                           videoDocuments("uploaded/01-02-2027-120000.mov")));
    }
    // Builds a new page as the root of a new navigation controller. Movies and settings the page
    // should open with have to be in place before this call.
    void show() {
        page_ = std::make_shared<PageController>();
        nav_ = std::make_shared<ui::NavigationController>(page_);
        window_->setRootViewController(nav_);
        window_->makeKeyAndVisible();
        ut::ensureShown(*window_);
        QApplication::processEvents();
    }
    // Reads each record's status under that record's lock and releases it before the next one.
    // With no videos the loop does not run and the answer is true, so settle() then goes on at
    // once.
    bool allLoaded() {
        for (const auto& video : page_->videoInfo()) {
            std::lock_guard guard(video->lock());
            if (video->status() != MVideoInfo::Loaded) return false;
        }
        return true;
    }
    // Waits up to 30 seconds for the records, then 100 ms more so the views can follow. It takes
    // the records' locks through allLoaded(), so a caller must not hold one of them here.
    void settle() {
        ASSERT_TRUE(zavrel::test::waitUntil([&] { return allLoaded(); }, 30000));
        ut::wait(100);
    }
    // The desktop window as composited (sheets and alerts included), drawn again at two pixels a point.
    QImage hostAt2x() {
        QWidget* host = ut::hostWidget(*window_);
        // Twice the pixels with a device pixel ratio of 2 lets the widget draw in its usual
        // coordinates at double sharpness: a host of 320 by 568 gives 640 by 1136 pixels. The fill
        // is needed because a new QImage holds undefined pixels. Setting the ratio back to 1 hands
        // out a plain image of that pixel size.
        QImage img(host->size() * 2, QImage::Format_ARGB32);
        img.setDevicePixelRatio(2);
        img.fill(Qt::black);
        host->render(&img);
        img.setDevicePixelRatio(1);
        return img;
    }
    // withOverlays: the window as the screen shows it, sheets and alerts over it included.
    ::testing::AssertionResult looksLike(const std::string& name, bool withOverlays = false) {
        // A folder named in ZAVREL_UI_SNAPSHOTS keeps the pictures; unset or empty, they go to a
        // temporary folder. The name serves twice, as the file's name and as the reference to
        // compare with, so two looks that differ need two names.
        const char* env = std::getenv("ZAVREL_UI_SNAPSHOTS");
        const std::string dir = env && *env ? std::string(env) : zavrel::test::makeTempDir("snapshots");
        const std::string path = dir + "/" + name + ".png";
        QApplication::processEvents();
        if (withOverlays ? !hostAt2x().save(QString::fromStdString(path)) : !ui::snapshot(*window_, path, 2))
            return ::testing::AssertionFailure() << "no snapshot";
        return zavrel::test::matchesReference(path, name);
    }

    static inline std::unique_ptr<sharing_test::SignedInEngine> engine_;
    // Starts as a failure, so a sign-in that was never tried stops the tests in SetUp() instead of
    // passing for a good one.
    static inline ::testing::AssertionResult signInResult_ = ::testing::AssertionFailure() << "not signed in";
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::NavigationController> nav_;
    std::shared_ptr<PageController> page_;
};

} // namespace

// With no videos the table begins at 130 points; the list test finds it at 180, with the search
// bar shown. The 50 points between are the room the page makes for the bar.
TEST_F(VideoPageTest, WithoutVideosPageOneHasNoSearchNorEdit) {
    show();
    EXPECT_EQ(page_->currentPage(), 1);
    EXPECT_TRUE(page_->searchBar()->isHidden());
    EXPECT_EQ(page_->tableView()->frame().origin.y, 130);
    EXPECT_EQ(page_->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_TRUE(looksLike("video_page_empty"));
}

TEST_F(VideoPageTest, ListAndGridShowPictureLengthSizeAndTheUploadedMark) {
    addMovies();
    show();
    settle();
    ASSERT_EQ(page_->videoInfo().size(), 3u);
    EXPECT_FALSE(page_->searchBar()->isHidden());
    EXPECT_EQ(page_->tableView()->frame().origin.y, 180);
    ASSERT_NE(page_->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(page_->navigationItem().rightBarButtonItem()->title(), "Edit");
    auto* first = page_->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    ASSERT_NE(first, nullptr);
    // Only the first six characters are compared: the length and two blanks. What follows depends
    // on the size of the file ffmpeg wrote, which may differ between encoders.
    EXPECT_EQ(static_cast<ui::Label*>(first->contentView()->viewWithTag(12))->text().substr(0, 6), "1:35  ");
    auto* second = page_->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    EXPECT_EQ(static_cast<ui::Label*>(second->contentView()->viewWithTag(12))->text().substr(0, 6), "0:59  ");
    // Row 2 is the movie from "uploaded/", listed after the two from "app/video/". It alone shows
    // the view tagged 15; row 0 is checked as the counterexample.
    auto* uploaded = page_->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0));
    EXPECT_FALSE(uploaded->contentView()->viewWithTag(15)->isHidden()) << "red Upload mark";
    EXPECT_TRUE(first->contentView()->viewWithTag(15)->isHidden());
    EXPECT_TRUE(looksLike("video_page_list"));

    // The index is set and the action sent by hand, in that order, so the page's handler finds the
    // new index when it runs. Grid pictures carry tag 5000 plus their position: three videos give
    // 5000 to 5002, so finding 5002 shows that the last one is there.
    page_->segmentedControl()->setSelectedSegmentIndex(1);
    page_->segmentedControl()->sendActionsForControlEvents(ui::ValueChanged);
    ut::wait(50);
    EXPECT_TRUE(page_->tableView()->isHidden());
    EXPECT_NE(page_->gridView()->viewWithTag(5002), nullptr);
    EXPECT_TRUE(looksLike("video_page_grid"));
}

TEST_F(VideoPageTest, SearchByDateListsOnlyMatchingNames) {
    addMovies();
    show();
    settle();
    // Calls the search bar's delegate method directly, without typing. "12-12" is found only in
    // 12-12-2026-100000, giving one row; "2026" is in both local names but not in
    // 01-02-2027-120000, giving two. An empty text ends the search and brings back all three.
    page_->textDidChange(*page_->searchBar(), "12-12");
    EXPECT_TRUE(page_->searching());
    EXPECT_EQ(page_->tableView()->numberOfRowsInSection(0), 1);
    // The delegate call does not put text in the bar, so it is set here for the snapshot to show
    // what was searched.
    page_->searchBar()->setText("2026");
    page_->textDidChange(*page_->searchBar(), "2026");
    EXPECT_EQ(page_->tableView()->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(looksLike("video_page_search"));
    page_->textDidChange(*page_->searchBar(), "");
    EXPECT_FALSE(page_->searching());
    EXPECT_EQ(page_->tableView()->numberOfRowsInSection(0), 3);
}

TEST_F(VideoPageTest, UploadPageListsOnlyLocalVideosAndQueues) {
    addMovies();
    show();
    settle();
    page_->changePage(2);
    ut::wait(100);
    EXPECT_EQ(page_->uploadTableView()->numberOfRowsInSection(0), 2);
    page_->uploadList().setStartDelay(600); // nothing is sent in this test
    // Of the two rows tapped, the first becomes the current upload and waits out the 600 seconds,
    // while the second goes into the queue. That keeps both states still long enough to look at.
    // Tag 14 is the progress text and tag 16 the cancel button.
    page_->didSelectRowAtIndexPath(*page_->uploadTableView(), ui::IndexPath::forRow(0, 0));
    page_->didSelectRowAtIndexPath(*page_->uploadTableView(), ui::IndexPath::forRow(1, 0));
    ut::wait(50);
    auto* queued = page_->uploadTableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(static_cast<ui::Label*>(queued->contentView()->viewWithTag(14))->text(), "0%");
    EXPECT_FALSE(queued->contentView()->viewWithTag(16)->isHidden());
    EXPECT_TRUE(looksLike("video_page_uploads_queued"));
    // The queued row's cancel button, tapped: it leaves the queue and offers its upload again.
    ut::tap(*queued->contentView()->viewWithTag(16));
    ut::wait(50);
    queued = page_->uploadTableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    ASSERT_NE(queued, nullptr);
    EXPECT_EQ(static_cast<ui::Label*>(queued->contentView()->viewWithTag(14))->text(), "");
    EXPECT_TRUE(queued->contentView()->viewWithTag(16)->isHidden());
    // The count is 0 although row 0 still waits to start: the current upload is not counted in the
    // queue. That is why row 0 is cancelled separately below and checked through uploading() and
    // rowState().
    EXPECT_EQ(page_->uploadList().queue().getCount(), 0);
    // The first one's cancel stops it before anything was sent: no row waits any more.
    auto* first = page_->uploadTableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(first->contentView()->viewWithTag(16)->isHidden());
    ut::tap(*first->contentView()->viewWithTag(16));
    ut::wait(50);
    EXPECT_FALSE(page_->uploadList().uploading());
    EXPECT_EQ(page_->uploadList().rowState(0).progress, "");
}

// The empty case of the upload list: no rows, and no Edit button since there is nothing to delete.
TEST_F(VideoPageTest, UploadPageWithoutVideos) {
    show();
    page_->changePage(2);
    ut::wait(100);
    EXPECT_EQ(page_->uploadTableView()->numberOfRowsInSection(0), 0);
    EXPECT_EQ(page_->navigationItem().rightBarButtonItem(), nullptr) << "no Edit without pending videos";
    EXPECT_TRUE(looksLike("video_page_uploads_empty"));
}

TEST_F(VideoPageTest, SettingsPageAddressAndQuality) {
    show();
    page_->changePage(0);
    ut::wait(100);
    EXPECT_TRUE(page_->serverField()->isHidden());
    page_->serverCheckBox()->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_FALSE(page_->serverField()->isHidden());
    page_->playerCheckBox()->sendActionsForControlEvents(ui::TouchUpInside);
    EXPECT_TRUE(page_->playerCheckBox()->isSelected());
    EXPECT_TRUE(looksLike("video_page_settings"));
    page_->serverField()->setText("127.0.0.1:8080/tolvane");
    page_->textFieldDidEndEditing(*page_->serverField());
    EXPECT_EQ(page_->uploadList().serverAddress(), "http://127.0.0.1:8080/tolvane");

    page_->qualityButton()->sendActionsForControlEvents(ui::TouchUpInside);
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title(), "Users");
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(sheets[0]->cancelButtonIndex()), "Cancel");
    // The choices are counted from firstOtherButtonIndex(), so the test does not depend on where
    // Cancel stands among the buttons. "Low" is the first choice yet gives videoQuality() 2: the
    // place in the sheet is not the value kept.
    const int low = sheets[0]->firstOtherButtonIndex();
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(low), "Low");
    EXPECT_TRUE(looksLike("video_page_quality_sheet", true));
    ut::tap(*sheets[0]->buttonView(low));
    ut::wait(50);
    EXPECT_EQ(page_->qualityLabel()->text(), "Low");
    EXPECT_EQ(page_->videoQuality(), 2);
}

// The address typed once is kept and used by the uploads: when the page opens again its box is
// ticked and the address shows, as the user left them.
TEST_F(VideoPageTest, AKeptAddressShowsItsBoxTicked) {
    // The configuration outlives the page and the window, and SetUp() resets only the box's key,
    // not the address. The old address is therefore remembered and put back at the end for the
    // tests that follow.
    const std::string before = config()->getStringWithKey(PageController::kServerAddressKey);
    show();
    page_->changePage(0);
    EXPECT_FALSE(page_->serverCheckBox()->isSelected());
    EXPECT_TRUE(page_->serverField()->isHidden());
    ut::tap(*page_->serverCheckBox());
    page_->serverField()->setText("127.0.0.1:8080/tolvane");
    page_->textFieldDidEndEditing(*page_->serverField());
    // The first page is taken off the window before show() builds another. The new object has no
    // memory of the first one, so the ticked box and the address it shows can only come from the
    // configuration.
    window_->setRootViewController(nullptr);

    show();
    page_->changePage(0);
    EXPECT_TRUE(page_->serverCheckBox()->isSelected());
    EXPECT_FALSE(page_->serverField()->isHidden());
    EXPECT_EQ(page_->serverField()->text(), "127.0.0.1:8080/tolvane");
    EXPECT_EQ(page_->uploadList().serverAddress(), "http://127.0.0.1:8080/tolvane");
    config()->setStringWithKey(PageController::kServerAddressKey, before);
}

TEST_F(VideoPageTest, BackgroundColourFromTheSheetAndThePicker) {
    show();
    page_->changePage(0);
    ut::wait(100);
    // Opens the sheet and taps one choice: 0 is "Default", 1 "White", 2 "Select a color". EXPECT
    // does not stop the lambda, so the size is tested again before sheets[0] is used.
    auto chooseColour = [&](int option) {
        ut::tap(*page_->colourButton());
        auto sheets = ui::ActionSheet::visibleSheets();
        EXPECT_EQ(sheets.size(), 1u);
        if (sheets.size() != 1) return;
        const int first = sheets[0]->firstOtherButtonIndex();
        EXPECT_EQ(sheets[0]->buttonTitleAtIndex(first + option),
                  (std::vector<std::string>{"Default", "White", "Select a color"}[size_t(option)]));
        // Option 2 is chosen twice in this test, but the snapshot is taken only while the label
        // says "White". On the second pass it says "3366CC", and the picture would no longer match
        // the reference.
        if (option == 2 && page_->colourLabel()->text() == "White") {
            EXPECT_TRUE(looksLike("video_page_colour_sheet", true));
        }
        ut::tap(*sheets[0]->buttonView(first + option));
        ut::wait(50);
    };
    // The four backgrounds as six hexadecimal digits.
    auto backgrounds = [&] {
        std::vector<std::string> hex;
        for (ui::View* v : std::initializer_list<ui::View*>{page_->scrollView(), page_->tableView(),
                                                            page_->uploadTableView(), page_->gridView()})
            hex.push_back(zavrel::whiteboard::ColorPickerController::hexValueFromColor(v->backgroundColor()));
        return hex;
    };
    chooseColour(1);
    EXPECT_EQ(page_->colourLabel()->text(), "White");
    EXPECT_EQ(backgrounds(), std::vector<std::string>(4, "FFFFFF"));

    // "Select a color" pushes the picker on red; a colour typed and saved becomes the background.
    chooseColour(2);
    auto* picker = dynamic_cast<zavrel::whiteboard::ColorPickerController*>(nav_->topViewController());
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->navigationItem().title(), "Color Picker");
    EXPECT_EQ(picker->hexField()->text(), "FF0000");
    EXPECT_TRUE(looksLike("video_page_colour_picker"));
    ut::tap(*picker->hexField());
    // End puts the cursor behind "FF0000" and six backspaces clear it, one for each digit. The
    // colour is typed in lower case on purpose of the check: "3366cc" must come back as "3366CC"
    // in the label and the backgrounds.
    ut::pressKey(*picker->hexField(), Qt::Key_End);
    for (int i = 0; i < 6; ++i)
        ut::pressKey(*picker->hexField(), Qt::Key_Backspace);
    ut::typeText(*picker->hexField(), "3366cc");
    ut::pressReturn(*picker->hexField());
    ut::tap(*picker->saveButton()->shownView());
    // The picker may leave with an animation, so the test waits until the page is on top again
    // before reading it. After that the picker pointer must not be used; the second visit asks the
    // navigation controller for a new one.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return nav_->topViewController() == page_.get(); }));
    EXPECT_EQ(page_->colourLabel()->text(), "3366CC");
    EXPECT_EQ(backgrounds(), std::vector<std::string>(4, "3366CC"));
    EXPECT_TRUE(looksLike("video_page_colour_picked"));

    // Cancel in the picker, and Cancel in the sheet, change nothing.
    chooseColour(2);
    picker = dynamic_cast<zavrel::whiteboard::ColorPickerController*>(nav_->topViewController());
    ASSERT_NE(picker, nullptr);
    ut::tap(*picker->cancelButton()->shownView());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return nav_->topViewController() == page_.get(); }));
    ut::tap(*page_->colourButton());
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ut::tap(*sheets[0]->buttonView(sheets[0]->cancelButtonIndex()));
    ut::wait(50);
    EXPECT_EQ(page_->colourLabel()->text(), "3366CC");
    EXPECT_EQ(backgrounds(), std::vector<std::string>(4, "3366CC"));
}

TEST_F(VideoPageTest, AVideoTappedOnPageTwoGoesUpAndCarriesTheUploadMark) {
    zavrel::test::FakeVideoServer server;
    ASSERT_TRUE(server.ok());
    addMovies();
    show();
    settle();
    page_->changePage(0);
    page_->serverCheckBox()->sendActionsForControlEvents(ui::TouchUpInside);
    page_->serverField()->setText(server.address());
    page_->textFieldDidEndEditing(*page_->serverField());
    page_->changePage(2);
    ut::wait(50);
    page_->uploadList().setStartDelay(0.05);
    page_->didSelectRowAtIndexPath(*page_->uploadTableView(), ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(zavrel::test::waitUntil(
        [] { return NgnFileUtils::isFileExist(videoDocuments("uploaded/12-11-2026-83015.mov")); }, 30000));
    // The file in "uploaded/" and the row's removal are two separate effects, so the table gets
    // its own wait. Of the two local videos one is left.
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return page_->uploadTableView()->numberOfRowsInSection(0) == 1; }));
    ASSERT_EQ(server.partCount(), 1u);
    const auto part = server.parts()[0];
    EXPECT_TRUE(part.valid) << part.problem;
    EXPECT_EQ(part.field("user_id"), "04712") << "the signed-in user";
    EXPECT_EQ(part.field("file_index"), "1");
    EXPECT_NE(part.field("begin_time"), "0") << "the record's details were loaded";
    page_->changePage(1);
    ut::wait(50);
    settle();
    // Counts the rows of page 1 that show the view tagged 15. Two are expected: the movie
    // addMovies() put in "uploaded/" and the one just sent.
    int marked = 0;
    for (int row = 0; row < page_->tableView()->numberOfRowsInSection(0); ++row)
        if (auto* cell = page_->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)))
            marked += cell->contentView()->viewWithTag(15)->isHidden() ? 0 : 1;
    EXPECT_EQ(marked, 2);
}

// The upload address typed on the settings page and left by paging away, without Return: a video
// tapped in the upload list goes to the address typed, the address is kept, and the field hidden
// from sight takes no more keys.
TEST_F(VideoPageTest, AnAddressLeftByPagingAwayIsTheOneUsed) {
    zavrel::test::FakeVideoServer server;
    ASSERT_TRUE(server.ok());
    const std::string before = config()->getStringWithKey(PageController::kServerAddressKey);
    // An old address that differs from the fake server's. Were the typed one not taken over, the
    // upload would go to the old address and the wait for the server's part would fail.
    config()->setStringWithKey(PageController::kServerAddressKey, "127.0.0.1:1/old");
    addMovies();
    show();
    settle();
    // Drags across the page, then waits until the offset is a whole number of 320-point pages.
    // From 40 to 280 pulls in the page on the left (1 to 0); from 280 to 40 the one on the right,
    // so two of them lead from 0 over 1 to 2.
    auto swipe = [&](double from, double to) {
        ut::drag(*page_->view(), {from, 300}, {to, 300});
        ASSERT_TRUE(zavrel::test::waitUntil([&] {
            QApplication::processEvents();
            return int(page_->scrollView()->contentOffset().x) % 320 == 0;
        }));
        ut::wait(400); // the snap's animation
    };
    swipe(40, 280); // to the settings page
    ASSERT_EQ(page_->currentPage(), 0);
    ut::tap(*page_->serverCheckBox());
    ASSERT_FALSE(page_->serverField()->isHidden());
    ut::tap(*page_->serverField());
    // Selecting all first makes the typed address replace the old one instead of being added to
    // it.
    ut::pressKey(*page_->serverField(), Qt::Key_A, Qt::ControlModifier);
    ut::typeText(*page_->serverField(), server.address());
    swipe(280, 40);
    swipe(280, 40);
    ASSERT_EQ(page_->currentPage(), 2);
    EXPECT_FALSE(page_->serverField()->isFirstResponder()) << "the field out of sight kept the keyboard";
    EXPECT_EQ(config()->getStringWithKey(PageController::kServerAddressKey), server.address());
    page_->uploadList().setStartDelay(0.05);
    auto* row = page_->uploadTableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    ASSERT_NE(row, nullptr);
    ut::tap(*row);
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return server.partCount() == 1; }, 30000))
        << "the upload went to " << page_->uploadList().serverAddress();
    // A key to the window goes to whatever has the keyboard: not the field.
    QTest::keyClick(ut::hostWidget(*window_), Qt::Key_X);
    QApplication::processEvents();
    EXPECT_EQ(page_->serverField()->text(), server.address());
    // The server has its part before the page has moved the file. Waiting for the move lets the
    // upload finish before the address is put back and the local server object goes away.
    ASSERT_TRUE(zavrel::test::waitUntil(
        [] { return NgnFileUtils::isFileExist(videoDocuments("uploaded/12-11-2026-83015.mov")); }, 30000));
    config()->setStringWithKey(PageController::kServerAddressKey, before);
}

TEST_F(VideoPageTest, ScrollRestSnapsEditSwitchesDeleteAndPlay) {
    addMovies();
    show();
    settle();
    // 170 of 320 points is just over half a page, so the nearest resting place is 320, page 1.
    // Setting the offset without animation involves no slowing down, so the end of it is reported
    // by hand.
    page_->scrollView()->setContentOffset({170, 0}, false);
    page_->scrollViewDidEndDecelerating(*page_->scrollView());
    ut::wait(400);
    EXPECT_EQ(page_->scrollView()->contentOffset().x, 320);
    EXPECT_EQ(page_->currentPage(), 1);

    page_->editBtnPress();
    EXPECT_TRUE(page_->tableView()->isEditing());
    EXPECT_EQ(page_->navigationItem().rightBarButtonItem()->title(), "Done");
    // Row 1 is 12-12-2026-100000. Deleting it has to show in three places: the file is gone, the
    // page's records fall from three to two, and the upload list, which leaves out the uploaded
    // movie, falls from two to one.
    page_->commitEditingStyle(*page_->tableView(), ui::TableViewCellEditingStyle::Delete,
                              ui::IndexPath::forRow(1, 0));
    EXPECT_FALSE(NgnFileUtils::isFileExist(videoDocuments("app/video/12-12-2026-100000.mov")));
    EXPECT_EQ(page_->videoInfo().size(), 2u);
    EXPECT_EQ(page_->uploadList().numberOfRows(), 1);
    page_->editBtnPress();
    EXPECT_EQ(page_->navigationItem().rightBarButtonItem()->title(), "Edit");

    // A picture of the grid plays its video over the page, with its controls and "Done".
    auto* button = page_->gridView()->viewWithTag(5000);
    ASSERT_NE(button, nullptr);
    // Looks the button up again on every call instead of keeping the pointer from above, so it
    // does not matter if the grid has replaced its buttons meanwhile. Tag 5000 is the first video,
    // the one of 95.6 seconds, hence the duration above 95.
    auto play = [&] {
        static_cast<ui::Button*>(page_->gridView()->viewWithTag(5000))
            ->sendActionsForControlEvents(ui::TouchUpInside);
        QApplication::processEvents();
    };
    play();
    ASSERT_NE(page_->moviePlayer(), nullptr);
    EXPECT_GT(page_->moviePlayer()->duration(), 95.0);
    EXPECT_EQ(page_->moviePlayer()->playbackState(), ui::PlaybackState::Playing);
    EXPECT_TRUE(page_->moviePlayer()->controlsShown());
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    EXPECT_EQ(page_->navigationItem().rightBarButtonItem(), nullptr);
    if (const char* env = std::getenv("ZAVREL_UI_SNAPSHOTS"); env && *env) {
        // Looked at by a person; a playing movie makes no reference of it.
        page_->moviePlayer()->pause();
        EXPECT_TRUE(ui::snapshot(*window_, std::string(env) + "/video_page_player.png", 2));
        page_->moviePlayer()->play();
    }
    // "Done" closes it: the page with its bar and Edit again.
    ut::tap(*page_->playerDoneButton());
    QApplication::processEvents();
    EXPECT_EQ(page_->moviePlayer(), nullptr);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    ASSERT_NE(page_->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_EQ(page_->navigationItem().rightBarButtonItem()->title(), "Edit");
    // Escape closes it too, and only it: the page stays.
    play();
    ASSERT_NE(page_->moviePlayer(), nullptr);
    ut::pressEscape(*page_->view());
    QApplication::processEvents();
    EXPECT_EQ(page_->moviePlayer(), nullptr);
    EXPECT_EQ(nav_->topViewController(), page_.get());
    // A tapped row of the list plays its video too, and is not left highlighted behind the player.
    auto& table = *page_->tableView();
    auto* row = table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    ASSERT_NE(row, nullptr);
    ut::tap(*row);
    QApplication::processEvents();
    ASSERT_NE(page_->moviePlayer(), nullptr);
    ut::tap(*page_->playerDoneButton());
    QApplication::processEvents();
    EXPECT_EQ(page_->moviePlayer(), nullptr);
    EXPECT_FALSE(table.indexPathForSelectedRow().has_value());
    EXPECT_FALSE(row->isSelected());
    // The page going out of sight pauses the video.
    play();
    ASSERT_NE(page_->moviePlayer(), nullptr);
    // A push covers the page but leaves it alive, so the player can still be asked for its state:
    // it is paused, not closed as with "Done" or Escape.
    auto other = std::make_shared<ui::ViewController>();
    nav_->pushViewController(other, false);
    QApplication::processEvents();
    EXPECT_EQ(page_->moviePlayer()->playbackState(), ui::PlaybackState::Paused);
}

TEST_F(VideoPageTest, RecordingWithTheCameraAddsAVideoAtTheChosenQuality) {
    // The camera configuration is shared by the whole process. Restoring it in a destructor puts
    // it back even when an ASSERT leaves the test early.
    struct Restore {
        zavrel::av::CameraConfiguration previous = zavrel::av::CameraConfiguration::current();
        ~Restore() { zavrel::av::CameraConfiguration::setCurrent(previous); }
    } restore;
    zavrel::av::CameraConfiguration synthetic;
    // The synthetic camera supplies a generated picture, so the test runs on a machine without a
    // camera.
    synthetic.kind = zavrel::av::CameraKind::Synthetic;
    zavrel::av::CameraConfiguration::setCurrent(synthetic);
    show();
    page_->changePage(0);
    page_->qualityButton()->sendActionsForControlEvents(ui::TouchUpInside);
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    ut::tap(*sheets[0]->buttonView(sheets[0]->firstOtherButtonIndex())); // "Low"
    ut::wait(50);
    page_->changePage(1);
    ut::wait(400);
    ut::tap(*page_->recordButton());
    ASSERT_TRUE(page_->videoUtils().recording());
    // The recorder over the page: the camera's picture, the state, the time against the limit, stop.
    ASSERT_NE(page_->recorderView(), nullptr);
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    EXPECT_EQ(page_->recordingStateLabel()->text(), "\u25CF Recording");
    EXPECT_FALSE(page_->stopRecordingButton()->isHidden());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return page_->recorderPreview()->framesShown() >= 3; }, 30000));
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return page_->recordingTimeLabel()->text() == "0:01 / 3:00"; }, 30000))
        << page_->recordingTimeLabel()->text();
    // The preview and the written file are counted separately: frames on the screen do not prove
    // frames in the file. Stopping comes only after five were written, so there is a movie to
    // list.
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return page_->videoUtils().recordingFramesWritten() >= 5; }, 30000));
    {
        // Looked at by a person; the camera's moving pattern makes no reference of it.
        const char* env = std::getenv("ZAVREL_UI_SNAPSHOTS");
        const std::string dir = env && *env ? std::string(env) : zavrel::test::makeTempDir("snapshots");
        EXPECT_TRUE(ui::snapshot(*window_, dir + "/video_page_recording.png", 2));
    }
    ut::tap(*page_->stopRecordingButton());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return page_->videoInfo().size() == 1; }, 30000));
    EXPECT_EQ(page_->recorderView(), nullptr);
    EXPECT_FALSE(page_->videoUtils().recording());
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    settle();
    const auto& video = page_->videoInfo()[0];
    // Taken after settle(), which locks the same record itself; the guard then covers the reading
    // of the details. The 192 by 144 picture is what the "Low" quality chosen above leads to.
    std::lock_guard guard(video->lock());
    EXPECT_EQ(video->details()._thumb.width, 192);
    EXPECT_EQ(video->details()._thumb.height, 144);
    EXPECT_FALSE(page_->searchBar()->isHidden());
}

TEST_F(VideoPageTest, DeleteModeAndARunningUploadAsAPersonSeesThem) {
    zavrel::test::FakeVideoServer server;
    ASSERT_TRUE(server.ok());
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    // Holds back the server's answer so the upload stays in its running state for the snapshot.
    // The 60-second limit ends the wait even if the test fails before it sets release.
    server.setAnswer([&](size_t, const zavrel::test::FakeVideoServer::Part&) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        return zavrel::test::HttpReply{200, {}, "ok"};
    });
    addMovies();
    show();
    settle();
    page_->editBtnPress();
    ut::wait(300);
    EXPECT_TRUE(looksLike("video_page_delete_mode"));
    page_->editBtnPress();

    // A swipe to the left comes to rest on the upload page.
    ut::drag(*page_->scrollView(), {320 + 300, 470}, {320 + 60, 470});
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return page_->scrollView()->contentOffset().x == 640; }, 5000))
        << page_->scrollView()->contentOffset().x;
    EXPECT_EQ(page_->currentPage(), 2);
    page_->uploadList().setServerAddress(server.address());
    page_->uploadList().setStartDelay(0.05);
    page_->didSelectRowAtIndexPath(*page_->uploadTableView(), ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return server.partCount() == 1; }, 30000));
    // The progress reaches 100% once the part is sent, though the answer is still held back, so
    // the row shows a full but unfinished upload.
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return page_->uploadList().rowState(0).progress == "100%"; }, 30000));
    // The thumbnails are drawn as their movies are read, which takes longer under a sanitizer.
    zavrel::test::waitUntil([&] { return bool(looksLike("video_page_upload_running")); }, 10000);
    EXPECT_TRUE(looksLike("video_page_upload_running"));
    {
        // release is changed under the mutex the answer waits with. Otherwise the change and the
        // notice could fall between its check and its sleep, and it would wait out the full time.
        std::lock_guard lock(mutex);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !page_->uploadList().uploading(); }, 30000));
}

TEST_F(VideoPageTest, AFailedUploadShowsTheWarningAndTheVideoStays) {
    zavrel::test::FakeVideoServer server;
    ASSERT_TRUE(server.ok());
    // A reply of 503 means the server was reached but refused the part. The video must then stay
    // in "app/video/" and in both rows of the list, with no upload left running once the warning
    // is closed.
    server.setAnswer([](size_t, const zavrel::test::FakeVideoServer::Part&) {
        return zavrel::test::HttpReply{503, {}, "busy"};
    });
    addMovies();
    show();
    settle();
    page_->changePage(2);
    ut::wait(50);
    page_->uploadList().setServerAddress(server.address());
    page_->uploadList().setStartDelay(0.05);
    page_->didSelectRowAtIndexPath(*page_->uploadTableView(), ui::IndexPath::forRow(0, 0));
    ASSERT_TRUE(zavrel::test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 30000));
    const auto alert = ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "Warning");
    EXPECT_EQ(alert->message(), "Error while uploading,Please check server or network connection");
    EXPECT_TRUE(looksLike("video_page_upload_failed", true));
    ut::tap(*alert->buttonView(0));
    ut::wait(50);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(NgnFileUtils::isFileExist(videoDocuments("app/video/12-11-2026-83015.mov")));
    EXPECT_EQ(page_->uploadTableView()->numberOfRowsInSection(0), 2);
    EXPECT_FALSE(page_->uploadList().uploading());
}

TEST_F(VideoPageTest, EscapeStopsARecordingAndKeepsIt) {
    struct Restore {
        zavrel::av::CameraConfiguration previous = zavrel::av::CameraConfiguration::current();
        ~Restore() { zavrel::av::CameraConfiguration::setCurrent(previous); }
    } restore;
    zavrel::av::CameraConfiguration synthetic;
    synthetic.kind = zavrel::av::CameraKind::Synthetic;
    zavrel::av::CameraConfiguration::setCurrent(synthetic);
    show();
    ut::tap(*page_->recordButton());
    ASSERT_NE(page_->recorderView(), nullptr);
    // Waits for frames in the file before Escape, since the test expects the stopped recording to
    // turn up as a video.
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return page_->videoUtils().recordingFramesWritten() >= 3; }, 30000));
    ut::pressEscape(*page_->view());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return page_->videoInfo().size() == 1; }, 30000));
    EXPECT_EQ(page_->recorderView(), nullptr);
    EXPECT_EQ(nav_->topViewController(), page_.get()) << "Escape stopped the recording, not the page";
}

// Back while recording: the recording ends and is kept, and the screen below has its bar.
TEST_F(VideoPageTest, LeavingWhileRecordingKeepsTheVideoAndGivesTheBarBack) {
    struct Restore {
        zavrel::av::CameraConfiguration previous = zavrel::av::CameraConfiguration::current();
        ~Restore() { zavrel::av::CameraConfiguration::setCurrent(previous); }
    } restore;
    zavrel::av::CameraConfiguration synthetic;
    synthetic.kind = zavrel::av::CameraKind::Synthetic;
    zavrel::av::CameraConfiguration::setCurrent(synthetic);
    // show() is not used here, as it makes the page the root and leaves nothing to go back to. The
    // page is pushed over a plain controller instead, so popViewController() has a screen to
    // return to.
    auto settings = std::make_shared<ui::ViewController>();
    nav_ = std::make_shared<ui::NavigationController>(settings);
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    ut::ensureShown(*window_);
    page_ = std::make_shared<PageController>();
    nav_->pushViewController(page_, false);
    QApplication::processEvents();
    ut::tap(*page_->recordButton());
    ASSERT_NE(page_->recorderView(), nullptr);
    ASSERT_TRUE(nav_->isNavigationBarHidden());
    ASSERT_TRUE(
        zavrel::test::waitUntil([&] { return page_->videoUtils().recordingFramesWritten() >= 3; }, 30000));
    nav_->popViewController(false);
    QApplication::processEvents();
    EXPECT_EQ(nav_->topViewController(), settings.get());
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    // The folder is asked instead of the page, which is no longer on the stack. The bar is checked
    // again after the file has arrived, because the end of the recording comes later than the pop
    // and must not hide it on the screen below.
    ASSERT_TRUE(zavrel::test::waitUntil([] { return listVideoFolder("app/video/").size() == 1; }, 30000));
    EXPECT_FALSE(nav_->isNavigationBarHidden());
}
