// The dialer tab driven as a person does: keys tapped, pages dragged, the switch flipped; what the
// field, the strip and the host show afterwards.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/sip/NgnRegistrationEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/dialer/DialerLayout.h"
#include "screens/dialer/KeypadBadge.h"
#include "screens/dialer/NumpadViewController.h"
#include "tests/screens/dialer/fake_dialer_host.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace zavrel::dialer {
namespace {

namespace ut = ui::testing;
using testing::FakeDialerHost;
using testing::makeCall;

// Runs the dialer tab in a real window against a fake host that records tones, calls, chats and
// sign-outs. A test sets the fake's state, calls show to build the tab bar, navigation controller,
// dialer and badge, and then taps, types or drags. Results are read from two sides, the controls
// on screen and the fake's lists. Registration changes are posted as notifications, and the fake's
// registered flag has to be set before the post. Some effects come with a later event, which is
// why processEvents often stands between an action and its check.
class DialerScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        // The scale is global, so TearDown sets it back to 1 for tests that run later in the same
        // process.
        ui::setScale(2);
        ui::clearAlertLog();
        host = std::make_shared<FakeDialerHost>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    }
    void TearDown() override {
        // Open sheets are global as well and would stay for the next test. Closing them by their
        // cancel button picks none of their actions.
        for (const auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        // The badge's functions read host and nav through this, so it goes before the screens are
        // taken down.
        badge.reset();
        window->setRootViewController(nullptr);
        tabs.reset();
        window.reset();
        QApplication::processEvents();
        ui::setScale(1);
    }

    // The dialer in the Keypad tab beside a second tab, the badge kept as the application keeps it.
    std::shared_ptr<NumpadViewController> show(bool selectDialer = true) {
        // May be called again within a test: window stays, while dialer, nav, tabs and badge are
        // replaced. A test that wants a fresh host must set it before the call, because the dialer
        // keeps the one it is given here.
        auto dialer = std::make_shared<NumpadViewController>(host);
        nav = std::make_shared<ui::NavigationController>(dialer);
        nav->tabBarItem().setTitle("Keypad");
        auto other = std::make_shared<ui::ViewController>();
        other->setTitle("Contacts");
        other->tabBarItem().setTitle("Contacts");
        tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({other, nav});
        badge = std::make_unique<KeypadBadge>(
            [this] { return unsigned(host->unseenMissed()); },
            [this](const std::string& v) { nav->tabBarItem().setBadgeValue(v); });
        badge->update();
        // With false the test starts on Contacts, and selecting index 1 later counts as entering
        // the Keypad tab.
        tabs->setSelectedIndex(selectDialer ? 1 : 0);
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
        return dialer;
    }

    // Star and hash have tags of their own, while a digit's tag is its value. Events are processed
    // once after the last key, so the taps follow each other without a pause.
    void typeKeys(NumpadViewController& dialer, const std::string& keys) {
        for (char c : keys)
            ut::tap(*dialer.key(c == '*' ? kKeyStar : c == '#' ? kKeyHash : c - '0'));
        QApplication::processEvents();
    }

    // Changes nothing in the fake host. The type alone selects the reaction, as the other
    // arguments are the same for each post.
    static void postRegistration(int type) {
        foundation::NotificationCenter::defaultCenter().postNotificationName(
            engine::kNgnRegistrationEventArgs_Name,
            std::make_shared<engine::NgnRegistrationEventArgs>(1, type, 200, "OK"));
    }

    void expectSnapshot(const std::string& name) {
        // Static, so the snapshots of one run share a single directory. The names passed in must
        // differ, or a later picture would replace an earlier one.
        static const std::string dir = zavrel::test::makeTempDir("dialer-snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        // A failure here ends this helper but not the calling test, which goes on to its next
        // snapshot.
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, name));
    }

    std::shared_ptr<FakeDialerHost> host;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TabBarController> tabs;
    std::shared_ptr<ui::NavigationController> nav;
    std::unique_ptr<KeypadBadge> badge;
};

TEST_F(DialerScreenTest, DigitsStarAndHashPlayTheirToneOnTheLoudspeakerOtherKeysNone) {
    auto dialer = show();
    typeKeys(*dialer, "1*0#");
    EXPECT_EQ(dialer->labelNumber()->text(), "1*0#");
    // A digit's tone is its value, star is 10 and hash is 11, so 1*0# gives 1, 10, 0, 11.
    EXPECT_EQ(host->tones, (std::vector<int>{1, 10, 0, 11}));
    const int speaker = host->speakerRequests;
    // The order matters: backspace first cuts 1*0# to 1*0, and the message key then opens the chat
    // with the shortened number.
    for (int tag : {kKeyBackspace, kKeyMessage})
        ut::tap(*dialer->key(tag));
    EXPECT_EQ(host->tones.size(), 4u) << "backspace and message play no tone";
    EXPECT_EQ(host->speakerRequests, speaker);
    EXPECT_EQ(dialer->labelNumber()->text(), "1*0");
    EXPECT_EQ(host->chats, (std::vector<std::string>{"1*0"}));
}

TEST_F(DialerScreenTest, TheCallKeysCallTheWholeNumberAndEmptyTheFieldOnlyWhenTheCallStarted) {
    auto dialer = show();
    // These 24 digits and the 99 make 26. The backspace further down takes one 9 away, so the
    // video call must get the other 25.
    const std::string number = "100200300400500600700800";
    typeKeys(*dialer, number + "99");
    // The field has the keyboard from the start: edited, it holds the whole number (Return shortens it).
    EXPECT_EQ(dialer->labelNumber()->text(), number + "99");
    host->refuseCalls = true;
    ut::tap(*dialer->key(kKeyAudioCall));
    EXPECT_TRUE(host->audioCalls.empty());
    EXPECT_EQ(dialer->longText(), number + "99") << "a refused call keeps the number";
    host->refuseCalls = false;
    ut::tap(*dialer->key(kKeyBackspace));
    ut::tap(*dialer->key(kKeyVideoCall));
    EXPECT_EQ(host->videoCalls, (std::vector<std::string>{number + "9"}));
    EXPECT_EQ(dialer->labelNumber()->text(), "");
    // The video call has just emptied the field, so audioCalls still being empty shows that no
    // empty number reached the host.
    ut::tap(*dialer->key(kKeyAudioCall));
    EXPECT_TRUE(host->audioCalls.empty()) << "an empty number is refused";
    ut::tap(*dialer->key(kKeyMessage));
    EXPECT_TRUE(host->chats.empty()) << "the message key with an empty field opens nothing";
    typeKeys(*dialer, "1002");
    ut::tap(*dialer->key(kKeyAudioCall));
    EXPECT_EQ(host->audioCalls, (std::vector<std::string>{"1002"}));
}

TEST_F(DialerScreenTest, ANumberTypedIntoTheFieldIsShortenedOnReturnAndTheKeysGoOnFromIt) {
    auto dialer = show();
    ui::TextField& field = *dialer->labelNumber();
    ut::tap(field);
    const std::string typed = "123456789012345678901234567";
    ut::typeText(field, typed);
    ut::pressReturn(field);
    QApplication::processEvents();
    EXPECT_FALSE(field.isEditing());
    EXPECT_EQ(dialer->longText(), typed);
    // The 27 digits become three dots and the last 23 digits, 26 characters in all. longText still
    // holds all 27, and that is what the keys work on.
    EXPECT_EQ(field.text(), "..." + typed.substr(4));
    ut::tap(*dialer->key(kKeyBackspace));
    // Backspace removes the last digit of the whole number, not of the shortened text; had it used
    // the field, the dots would be part of the number.
    EXPECT_EQ(dialer->longText(), typed.substr(0, 26));
    ut::tap(*dialer->key(kKeyMessage));
    EXPECT_EQ(host->chats, (std::vector<std::string>{typed.substr(0, 26)}))
        << "the chat gets the whole number";
    // Editing again shows the whole number.
    ut::tap(field);
    QApplication::processEvents();
    EXPECT_EQ(field.text(), typed.substr(0, 26));
}

TEST_F(DialerScreenTest, TheKeysActOnANumberTypedIntoTheFieldWhileItIsStillBeingEdited) {
    struct Case {
        int key;
        std::string field, audio, video, chat;
    };
    // Each row starts from 1002 typed but not confirmed with Return. Call keys empty the field,
    // the message key leaves it, and 5 or backspace edit it.
    const Case cases[] = {
        {5, "10025", "", "", ""},
        {kKeyBackspace, "100", "", "", ""},
        {kKeyAudioCall, "", "1002", "", ""},
        {kKeyVideoCall, "", "", "1002", ""},
        {kKeyMessage, "1002", "", "", "1002"},
    };
    // Turns an empty expectation into an empty list, so each case also checks that the other two
    // kinds of contact were not made.
    auto only = [](const std::string& s) {
        return s.empty() ? std::vector<std::string>{} : std::vector<std::string>{s};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key));
        host = std::make_shared<FakeDialerHost>();
        auto dialer = show();
        ui::TextField& field = *dialer->labelNumber();
        ut::tap(field);
        ut::typeText(field, "1002");
        // Guards the point of the test: if the field had already stopped editing, the key would
        // find a confirmed number.
        ASSERT_TRUE(field.isEditing());
        ut::tap(*dialer->key(c.key));
        // The message key acts when released.
        QApplication::processEvents();
        EXPECT_EQ(field.text(), c.field);
        EXPECT_EQ(host->audioCalls, only(c.audio));
        EXPECT_EQ(host->videoCalls, only(c.video));
        EXPECT_EQ(host->chats, only(c.chat));
    }
    // Keys, then typing, then keys: the typed digits stay between the others.
    host = std::make_shared<FakeDialerHost>();
    auto dialer = show();
    typeKeys(*dialer, "10");
    ut::tap(*dialer->labelNumber());
    // The keys give 10, the keyboard 0 and the last key 2. A key that used a number remembered
    // from before the typing would lose the 0 and give 102.
    ut::typeText(*dialer->labelNumber(), "0");
    typeKeys(*dialer, "2");
    EXPECT_EQ(dialer->labelNumber()->text(), "1002");
    ut::tap(*dialer->key(kKeyAudioCall));
    EXPECT_EQ(host->audioCalls, (std::vector<std::string>{"1002"}));
}

// Keys clicked at a normal pace: a quick second click of the same key is a second digit.
TEST_F(DialerScreenTest, AQuickSecondClickOfAKeyIsASecondDigit) {
    auto dialer = show();
    // The single taps give 01002, the double tap on 0 adds 00 and the one on 2 adds 22, which
    // makes 010020022.
    for (const char digit : std::string("01002"))
        ut::tap(*dialer->key(digit - '0'));
    ut::doubleTap(*dialer->key(0), dialer->key(0)->bounds().center());
    ut::doubleTap(*dialer->key(2), dialer->key(2)->bounds().center());
    EXPECT_EQ(dialer->labelNumber()->text(), "010020022");
    ut::tap(*dialer->key(kKeyAudioCall));
    EXPECT_EQ(host->audioCalls, (std::vector<std::string>{"010020022"}));
}

TEST_F(DialerScreenTest, TheStripFollowsTheRegistrationAndTheSwitchOnlySignsOut) {
    // Set before show, since the strip takes its first state from the host without waiting for a
    // notification.
    host->registered = false;
    auto dialer = show();
    EXPECT_FALSE(dialer->loginStatus()->isOn());
    EXPECT_EQ(dialer->viewStatus()->backgroundColor(), ui::Color::gray());
    EXPECT_EQ(dialer->labelStatus()->text(), "");
    postRegistration(2);
    EXPECT_TRUE(dialer->activityIndicator()->isAnimating());
    // The flag goes first: the strip asks the host for the registration when the notification
    // arrives.
    host->registered = true;
    postRegistration(0);
    EXPECT_FALSE(dialer->activityIndicator()->isAnimating());
    EXPECT_TRUE(dialer->loginStatus()->isOn());
    EXPECT_EQ(dialer->labelStatus()->text(), "01001");
    EXPECT_NE(dialer->viewStatus()->backgroundColor(), ui::Color::gray());
    // Replaced elsewhere: neither the indicator nor the strip change.
    host->registered = false;
    postRegistration(6);
    // The host already says it is not registered, yet the switch stays on, so this type has to be
    // passed over before the host is asked.
    EXPECT_TRUE(dialer->loginStatus()->isOn());
    host->registered = true;

    ut::tap(*dialer->loginStatus());
    EXPECT_EQ(host->signOuts, 1);
    host->registered = false;
    // The tap itself has just asked the host to sign out. Progress shows with this notification,
    // and the switch is checked as off after the next one.
    postRegistration(5);
    EXPECT_TRUE(dialer->activityIndicator()->isAnimating());
    postRegistration(3);
    EXPECT_FALSE(dialer->loginStatus()->isOn());
    EXPECT_EQ(dialer->labelStatus()->text(), "01001") << "the label keeps its text";
    // The tap would turn the switch on, but it follows the registration and therefore falls back
    // to off.
    ut::tap(*dialer->loginStatus());
    EXPECT_EQ(host->signOuts, 1) << "turning the switch on never signs out";
    EXPECT_FALSE(dialer->loginStatus()->isOn());
}

TEST_F(DialerScreenTest, DraggingHalfAPageSwitchesPagesAndTellsTheRecentsPageOnce) {
    auto dialer = show();
    ui::View& root = *dialer->view();
    // 100 points of a 320 point page is below the half, 160, so the page moves back. The next drag
    // covers 230 and goes over.
    ut::drag(root, {200, 16}, {100, 16});
    QApplication::processEvents();
    EXPECT_EQ(dialer->pageController()->currentPage(), 0) << "less than half a page";
    EXPECT_EQ(host->seenMarks, 0);
    ut::drag(root, {250, 16}, {20, 16});
    QApplication::processEvents();
    EXPECT_EQ(dialer->pageController()->currentPage(), 1);
    EXPECT_DOUBLE_EQ(dialer->scrollView()->contentOffset().x, 320);
    // Opening the recents page marks nothing; the mark is made on the way out, so the rows can
    // still be seen as new.
    EXPECT_EQ(host->seenMarks, 0);
    ut::drag(root, {20, 16}, {250, 16});
    QApplication::processEvents();
    EXPECT_EQ(dialer->pageController()->currentPage(), 0);
    EXPECT_EQ(host->seenMarks, 1) << "leaving the recents page marks the calls seen once";
    ut::tap(*dialer->btnRecent());
    EXPECT_EQ(dialer->pageController()->currentPage(), 1);
    ut::tap(*dialer->backNumpadBtn());
    EXPECT_EQ(dialer->pageController()->currentPage(), 0);
}

TEST_F(DialerScreenTest, UnseenMissedCallsOpenTheRecentsPageAndLeavingItClearsTheBadge) {
    host->events = {makeCall(1, "1002", 4, 1000), makeCall(2, "1002", 4, 2000),
                    makeCall(3, "1003", 2, 3000, 30)};
    auto dialer = show(false);
    // The two calls with status 4 count, while the answered one with status 2 does not.
    EXPECT_EQ(nav->tabBarItem().badgeValue(), "2");
    tabs->setSelectedIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(dialer->pageController()->currentPage(), 1);
    EXPECT_DOUBLE_EQ(dialer->scrollView()->contentOffset().x, 320);
    ut::tap(*dialer->backNumpadBtn());
    ut::drag(*dialer->view(), {20, 16}, {250, 16});
    QApplication::processEvents();
    EXPECT_EQ(nav->tabBarItem().badgeValue(), "");
    EXPECT_EQ(host->unseenMissed(), 0);
    // A new missed call brings the badge back; leaving the tab from the recents page clears it.
    host->addCall(makeCall(4, "1004", 4, 4000));
    // No update call is needed here: the badge follows the added call by itself.
    EXPECT_EQ(nav->tabBarItem().badgeValue(), "1");
    // Out and in again from the keypad page. The call is still unseen after that, so entering the
    // tab opens the recents page.
    tabs->setSelectedIndex(0);
    tabs->setSelectedIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(dialer->pageController()->currentPage(), 1);
    // This time the recents page is showing, so leaving the tab counts as leaving the page.
    tabs->setSelectedIndex(0);
    QApplication::processEvents();
    EXPECT_EQ(nav->tabBarItem().badgeValue(), "");
}

TEST_F(DialerScreenTest, Snapshots) {
    host->registered = true;
    auto dialer = show();
    // 27 characters with star and hash, enough to fill the number field in the picture.
    typeKeys(*dialer, "0100200300400500600700800*#");
    expectSnapshot("dialer_keypad_registered_long_number");
    host->registered = false;
    postRegistration(3);
    // The field is not cleared in between, so 1002 goes behind the long number already there.
    typeKeys(*dialer, "1002");
    expectSnapshot("dialer_keypad_not_registered");
}

TEST(DialerLayoutTest, KeysFitThePageWithoutOverlapping) {
    // Three page heights at the one width of 320. The lowest is where the keys are most crowded.
    for (double height : {455.0, 475.0, 504.0}) {
        SCOPED_TRACE(height);
        const NumpadLayout l = numpadLayout({320, height});
        // All areas go into one list, keys first, then actions, then the four single controls. The
        // indexes in a failure message refer to this order.
        std::vector<ui::Rect> all(l.keys.begin(), l.keys.end());
        all.insert(all.end(), l.actions.begin(), l.actions.end());
        all.push_back(l.labelNumber);
        all.push_back(l.btnRecent);
        all.push_back(l.viewStatus);
        all.push_back(l.pageControl);
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_GE(all[i].x(), 0);
            EXPECT_LE(all[i].maxX(), 320);
            EXPECT_GE(all[i].y(), 0);
            EXPECT_LE(all[i].maxY(), height);
            EXPECT_GE(all[i].height(), 20);
            // Starts behind i, so each pair is compared once and no area is compared with itself.
            for (size_t j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE(all[i].intersects(all[j])) << i << " and " << j;
        }
    }
}

} // namespace
} // namespace zavrel::dialer
