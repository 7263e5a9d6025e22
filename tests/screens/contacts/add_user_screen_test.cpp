// Adding a person by id or by a scanned friend code, as a person does it on the screen.
#include <QApplication>
#include <gtest/gtest.h>
#include <mutex>

#include "platform/av/SyntheticCamera.h"
#include "platform/qr/QrCode.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/CodeScanner.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::contacts {
namespace {

namespace ut = ui::testing;

// Drives the AddUser screen in a window over a fake host and checks how an add ends: a request
// sent or not, a message shown, the screen closed or kept. A test calls show, then taps Done or
// hands in scanned text. The screen gets its services from the host and they are asked on another
// thread, so a test waits with waitAdded before it reads what was recorded. Messages are read from
// the alert log, the visible alerts or the toast. The scan line's steps are checked at the end
// without a screen.
class RecordingServices : public AddContactServices {
public:
    std::mutex mutex; // guards the fields below: the routine runs on its own thread
    std::vector<std::pair<std::string, std::string>> sent; // id, wire group
    std::vector<std::string> friends = {"01005"};
    bool refuse = false;

    bool isPrivateFriend(const std::string& id) override {
        std::lock_guard lock(mutex);
        return std::find(friends.begin(), friends.end(), id) != friends.end();
    }
    engine::NgnWebReply addContact(const std::string& id, const std::string& group) override {
        std::lock_guard lock(mutex);
        // Recorded before the refusal is decided, so a refused id still counts in sentCount.
        sent.emplace_back(id, group);
        if (refuse) return foundation::Dictionary{{"code", 0}, {"err", 3}, {"info", "No such user"}};
        return foundation::Dictionary{
            {"code", 1}, {"contacts", foundation::Array{foundation::Dictionary{{"user_id", id}}}}};
    }
    void storeFriend(const DirectoryRecord& record, const std::string&) override {
        std::lock_guard lock(mutex);
        // From here on isPrivateFriend finds this id, just as it finds the 01005 listed from the
        // start.
        friends.push_back(record.userId);
    }
    void sendFriendRequest(const std::string&) override {}
    size_t sentCount() {
        std::lock_guard lock(mutex);
        return sent.size();
    }
};

// Holds the services by shared pointer, so a test can set refuse before the add and read sent
// after it on the same object the screen uses.
class FakeAddUserHost : public AddUserHost {
public:
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::optional<std::string> ownId() override { return "0123456"; }
    // The empty name is the default group: the screen shows it as "My Contacts" but sends it as an
    // empty string.
    std::vector<std::string> groupNames() override { return {"", "Work"}; }
    std::shared_ptr<AddContactServices> addContactServices() override { return services; }
    std::optional<av::CameraDevice> camera; // none: no camera here
    std::optional<av::CameraDevice> scannerCamera() override { return camera; }
};

class AddUserScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::setScale(2);
        // The log outlives a test; cleared here, its last entry can only come from the test now
        // running.
        ui::clearAlertLog();
        host = std::make_shared<FakeAddUserHost>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    }
    void TearDown() override {
        // Alerts and sheets are listed globally, not per window, so one left open would be counted
        // by the next test's visibleAlerts or visibleSheets.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        // The window lets go of its root first, then the last references are dropped, and events
        // still queued are handled while the scale is still 2.
        window->setRootViewController(nullptr);
        nav.reset();
        window.reset();
        QApplication::processEvents();
        ui::setScale(1);
    }

    // Builds a new navigation controller on each call, so a test can call it again after a screen
    // has closed. The preset id is set before the push, as a caller of the screen would do. The
    // returned pointer keeps the screen alive after it is popped, which lets waitAdded and the
    // comparisons with topViewController still use it.
    std::shared_ptr<AddUser> show(std::string presetId = {}) {
        auto root = std::make_shared<ui::ViewController>();
        nav = std::make_shared<ui::NavigationController>(root);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto screen = std::make_shared<AddUser>(host);
        if (!presetId.empty()) screen->setUser_id(presetId);
        nav->pushViewController(screen, false);
        ut::ensureShown(*window);
        QApplication::processEvents();
        return screen;
    }

    // Empties the field first, because the own-id test may type several ids into one screen and
    // each must stand alone.
    void typeId(AddUser& screen, const std::string& id) {
        screen.idField()->setText("");
        ut::tap(*screen.idField());
        ut::typeText(*screen.idField(), id);
        QApplication::processEvents();
    }

    static void expectSnapshot(const std::string& name, ui::View& view) {
        // Made once and shared by later calls, so each snapshot needs its own name or it
        // overwrites an earlier file.
        static const std::string dir = zavrel::test::makeTempDir("add-user-snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(ui::snapshot(view, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }

    // Waits only for the add to end, not for it to succeed: a refusal and an existing friend also
    // end it. Callers check the recorded requests or the alert afterwards.
    bool waitAdded(AddUser& screen) {
        return zavrel::test::waitUntil([&] { return !screen.isAdding(); }, 10000);
    }

    std::shared_ptr<FakeAddUserHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(AddUserScreenTest, TheOwnIdIsRefusedInItsStoredForm) {
    auto screen = show();
    struct Case {
        std::string typed;
        bool own;
    };
    // The host's own id is 0123456. It is refused with its leading zero and without it, while
    // 012345 lacks the last digit and 23456 lacks the 1, so both are other people and are sent.
    const Case cases[] = {{"0123456", true}, {"123456", true}, {"012345", false}, {"23456", false}};
    size_t expectedSent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeId(*screen, c.typed);
        ut::tap(*screen->doneButton());
        QApplication::processEvents();
        if (c.own) {
            EXPECT_EQ(ui::Toast::text(), ui::localized("Contact is yourself, please add another."));
        } else {
            ++expectedSent;
            ASSERT_TRUE(waitAdded(*screen));
        }
        // Over the four cases the expected count runs 0, 0, 1, 2: a refused own id must not add a
        // request.
        EXPECT_EQ(host->services->sentCount(), expectedSent);
        // A successful add closes the screen, so the next case needs a fresh one; after a refused
        // own id the same screen is used again.
        if (nav->topViewController() != screen.get()) screen = show();
    }
}

// 01005 is in the recorder's friends from the start, so the add ends at the friend check and
// addContact is not reached.
TEST_F(AddUserScreenTest, APresetFriendGetsContactIsExistWithoutARequest) {
    auto screen = show("01005");
    EXPECT_EQ(screen->idField()->text(), "01005");
    ut::tap(*screen->doneButton());
    ASSERT_TRUE(waitAdded(*screen));
    QApplication::processEvents();
    EXPECT_EQ(host->services->sentCount(), 0u);
    const auto log = ui::alertLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().title, "Add Contact");
    EXPECT_EQ(log.back().message, ui::localized("Contact is exist!"));
    EXPECT_EQ(nav->topViewController(), screen.get()); // the screen stays
}

TEST_F(AddUserScreenTest, TheDefaultGroupIsSentEmptyAndSuccessCloses) {
    auto screen = show("01002");
    expectSnapshot("contacts_add_by_id", *window);
    // The chooser offers the groups, the default one as "My Contacts".
    ut::tap(*screen->groupField());
    screen->GroupDetail();
    QApplication::processEvents();
    auto sheets = ui::ActionSheet::visibleSheets();
    // The field was tapped and GroupDetail called as well, yet only one sheet may be open.
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets[0]->numberOfButtons(), 3);
    EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), ui::localized("My Contacts"));
    ut::tap(*sheets[0]->buttonView(1));
    QApplication::processEvents();
    EXPECT_EQ(screen->groupField()->text(), "Work");
    // Goes from "Work" back to the default, so the request below proves that the shown label is
    // turned back into the empty name.
    screen->GroupDetail();
    QApplication::processEvents();
    ut::tap(*ui::ActionSheet::visibleSheets()[0]->buttonView(0));
    QApplication::processEvents();
    EXPECT_EQ(screen->groupField()->text(), ui::localized("My Contacts"));

    ut::tap(*screen->doneButton());
    ASSERT_TRUE(waitAdded(*screen));
    QApplication::processEvents();
    ASSERT_EQ(host->services->sentCount(), 1u);
    // Neither the label "My Contacts" nor the earlier choice "Work" may reach the server.
    EXPECT_EQ(host->services->sent[0], (std::pair<std::string, std::string>{"01002", ""}));
    EXPECT_NE(nav->topViewController(), screen.get());
}

TEST_F(AddUserScreenTest, AScannedFriendCodeAsksAndAdds) {
    auto screen = show();
    // Hands in the text as if the scanner had read it. In the Friend line the id stands between
    // the first and second ">", here 01007, and the name follows.
    screen->captureResult("Zavrel\nFriend>01007>Petr");
    QApplication::processEvents();
    EXPECT_FALSE(vibrate()); // the missing vibration is said once, by the first code read
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    std::string question = ui::localized("Do you want to add %@ as your friend?");
    // The localized text must contain %@; without it find returns npos and replace throws
    // std::out_of_range.
    question.replace(question.find("%@"), 2, "01007");
    EXPECT_EQ(alerts[0]->message(), question);
    ut::answerAlert(ui::localized("OK"));
    ASSERT_TRUE(waitAdded(*screen));
    QApplication::processEvents();
    ASSERT_EQ(host->services->sentCount(), 1u);
    EXPECT_EQ(host->services->sent[0].first, "01007");
}

TEST_F(AddUserScreenTest, CodesThatAreNotFriendCodesSendNothing) {
    auto screen = show("01002"); // a preset id is not offered for a foreign code
    // Three ways to fail: no Friend line at all, a Friend line without ">", and a ">" with no id
    // after it.
    for (const char* text : {"https://example.com", "Friend 01007", "Friend>"}) {
        SCOPED_TRACE(text);
        screen->captureResult(text);
        QApplication::processEvents();
        const auto log = ui::alertLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().message, ui::localized("This code is not a friend code."));
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
    }
    EXPECT_EQ(host->services->sentCount(), 0u);
    EXPECT_EQ(screen->idField()->text(), "01002");
}

TEST_F(AddUserScreenTest, ScanningWithoutACameraSaysSo) {
    auto screen = show();
    EXPECT_FALSE(screen->scanQRCode());
    EXPECT_FALSE(screen->isScanning());
    const auto log = ui::alertLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, ui::localized("Camera Not Available"));
}

TEST_F(AddUserScreenTest, ARefusalShowsTheServersReason) {
    // Set before any add starts, so no other thread can be reading it yet and the lock is not
    // needed.
    host->services->refuse = true;
    auto screen = show("01002");
    ut::tap(*screen->doneButton());
    ASSERT_TRUE(waitAdded(*screen));
    QApplication::processEvents();
    const auto log = ui::alertLog();
    ASSERT_FALSE(log.empty());
    // The server's info text follows the localized sentence after an empty line.
    EXPECT_EQ(log.back().message, ui::localized("Failed to add contact!") + "\r\n\r\nNo such user");
    EXPECT_EQ(nav->topViewController(), screen.get());
    // Open for another try, with the group it had.
    EXPECT_EQ(screen->groupField()->text(), ui::localized("My Contacts"));
}

// A friend code held up to the camera: the scanner covers the screen with Cancel in the bar, reads the
// code, gives the bar back and asks to add the friend.
TEST_F(AddUserScreenTest, AFriendCodeHeldUpToTheCameraAsksToAddHim) {
    const auto code = qr::encodeQrPicture("Zavrel\nFriend>01007>Petr", 4);
    ASSERT_GT(code.width, 0);
    av::setSyntheticStillPicture({code.width, code.height, code.pixels});
    // The still picture is global to the synthetic camera; the destructor clears it even when an
    // ASSERT ends the test early.
    struct PutDown {
        ~PutDown() { av::setSyntheticStillPicture({}); }
    } putDown;
    av::CameraConfiguration config;
    config.kind = av::CameraKind::Synthetic;
    // Must be set before scanQRCode, which otherwise finds no camera and returns false.
    host->camera = av::cameraDevices(config).back();
    auto screen = show();
    ASSERT_TRUE(screen->scanQRCode());
    ASSERT_NE(screen->scannerView(), nullptr);
    ASSERT_EQ(screen->navigationItem().leftBarButtonItems().size(), 1u);
    EXPECT_EQ(screen->navigationItem().leftBarButtonItems()[0]->title(), ui::localized("Cancel"));
    // The question is the sign that a frame was decoded; by then the scanner view and its Cancel
    // button must already be gone.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }, 20000));
    EXPECT_FALSE(screen->isScanning());
    EXPECT_EQ(screen->scannerView(), nullptr);
    EXPECT_TRUE(screen->navigationItem().leftBarButtonItems().empty());
    std::string question = ui::localized("Do you want to add %@ as your friend?");
    question.replace(question.find("%@"), 2, "01007");
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->message(), question);
}

// In the checked values y is 10 + 2 * num, and num moves by 5 a tick. From 0, tick 26 (index 25)
// reaches num 130 and y 270; another 26 ticks lead back to num 0 and y 10 at index 51. Sixty ticks
// therefore cover one full sweep and the start of the next.
TEST(AddUserScanLineTest, StepsOfFiveBetweenTenAndTwoHundredSeventy) {
    ScanLine line;
    std::vector<double> ys;
    for (int i = 0; i < 60; ++i) {
        line = nextAddUserScanLine(line);
        ys.push_back(line.y);
    }
    EXPECT_EQ(ys[0], 20);   // num 5
    EXPECT_EQ(ys[25], 270); // num 130: turns
    EXPECT_EQ(ys[26], 260);
    EXPECT_EQ(ys[51], 10); // num 0: turns
    EXPECT_EQ(ys[52], 20);
}

} // namespace
} // namespace zavrel::contacts
