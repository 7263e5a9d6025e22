// A bubble's long-press menu, pressed and tapped as a person would: the items by kind and mode, copy,
// forward to one (its success said only once it went out) or to several (a new room), group and
// ungroup, delete, and saving media with its alert.
#include <QApplication>

#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/MessageMenu.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace chat = zavrel::screens::chat;
namespace kind = chat::body_kind;

namespace message_menu_screen_test {

// Message times are counted from this fixed afternoon and not from the clock, so the bubbles carry
// the same times on each run and the pictures can be compared.
constexpr double kNow = chat::test::kTestAfternoon;

// Stands in for whatever carries out the menu's choices: it notes the arguments of a call and
// answers with values the test sets beforehand. The screen gets only a pointer to it, so a test
// may change those values between two presses.
struct RecordingActions : chat::MessageActionsHost {
    bool groupDefault = false;
    // The answers of forwardMessage and saveMedia. A call is noted before its answer is given, so
    // a refused one leaves an entry too.
    bool forwards = true, saves = true;
    std::vector<chat::ForwardTarget> pick; // what the person chooses in the picker
    std::vector<std::string> copied, forwarded, deleted, saved;
    std::vector<std::vector<std::string>> rooms;
    void copyText(const std::string& text) override { copied.push_back(text); }
    // Answers at once, inside the call, so no picker has to be driven. An empty pick still reaches
    // the callback, as an empty list.
    void pickForwardTargets(ui::ViewController&,
                            std::function<void(const std::vector<chat::ForwardTarget>&)> chosen) override {
        chosen(pick);
    }
    // The entry joins message id and target id: message 1 sent to 1003 is noted as "1>1003".
    bool forwardMessage(const chat::ChatMessage& m, const std::string& id) override {
        forwarded.push_back(std::to_string(m.id) + ">" + id);
        return forwards;
    }
    // The message id comes first, then the people in the order they were picked: message 1 for
    // Carol and Dave gives {"1", "1003", "1004"}.
    void forwardIntoNewRoom(const chat::ChatMessage& m,
                            const std::vector<chat::ForwardTarget>& people) override {
        std::vector<std::string> ids{std::to_string(m.id)};
        for (const auto& p : people)
            ids.push_back(p.xtarnId);
        rooms.push_back(ids);
    }
    void deleteMessage(const chat::ChatMessage& m) override { deleted.push_back(std::to_string(m.id)); }
    bool saveMedia(const chat::ChatMessage& m) override {
        saved.push_back(std::to_string(m.id));
        return saves;
    }
    bool chatGroupMessage() override { return groupDefault; }
};

// An incoming message names the remote party as its sender and has status 2; an outgoing one has
// an empty sender and status 1.
chat::ChatMessage message(int64_t id, int bodyKind, const std::string& text, bool incoming = true) {
    chat::ChatMessage m;
    m.id = id;
    m.remoteParty = "1002";
    m.sender = incoming ? "1002" : "";
    // The id is added as seconds, so times rise with ids and agree with the order of the list: id
    // 1 starts at kNow - 599, id 3 at kNow - 597.
    m.start = kNow - 600 + double(id);
    m.text = text;
    m.kind = bodyKind;
    m.status = incoming ? 2 : 1;
    return m;
}

class MessageMenuTest : public uitest::UiTest {
protected:
    // Tests fill host.events before calling this. The actions and the remote party are set before
    // viewWillAppear, and the events are run so that pending layout is done when the first row is
    // looked up.
    void open() {
        screen = std::make_shared<chat::ChatViewController>(host);
        screen->setMessageActions(&actions);
        screen->setRemoteParty("1002");
        root->addSubview(screen->viewPtr());
        screen->viewWillAppear(false);
        QApplication::processEvents();
    }
    // The menu controller, the progress messages and the alerts are shared by the whole process,
    // so what one test leaves showing would be met by the next. They are cleared before the screen
    // goes, and the base class tears down last.
    void TearDown() override {
        ui::MenuController::sharedMenuController().setMenuVisible(false);
        ui::ProgressHUD::dismissAll();
        for (auto& alert : ut::shownAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // The screen is null when a test stopped before open().
        if (screen) screen->viewPtr()->removeFromSuperview();
        screen.reset();
        uitest::UiTest::TearDown();
    }
    chat::BaloonCell* bubble(int row) {
        return chat::test::bubbleAt(*screen, row, ui::TableViewScrollPosition::Middle);
    }
    // The desktop's long press (a right click) on the row's bubble; the titles then shown.
    std::vector<std::string> press(int row) {
        // Hides the menu of the row pressed before. Otherwise a row that opens no menu, such as
        // the command in row 6, could be credited with the titles still showing.
        ui::MenuController::sharedMenuController().setMenuVisible(false);
        chat::BaloonCell* cell = bubble(row);
        // A missing row gives a title that no menu has, so it can't be mistaken for a row whose
        // menu is rightly empty.
        if (!cell) return {"<no row>"};
        ut::rightClick(*cell, ui::Point{160, 30});
        QApplication::processEvents();
        return ui::MenuController::sharedMenuController().visibleTitles();
    }
    // Needs a menu opened by press(). A failed ASSERT leaves only this helper, not the test that
    // called it, so the checks that follow still run and may fail as well.
    void choose(const std::string& title) {
        ui::Button* button = ui::MenuController::sharedMenuController().buttonWithTitle(title);
        ASSERT_NE(button, nullptr) << title;
        ut::tap(*button);
        QApplication::processEvents();
    }
    int rows() { return screen->tableView()->numberOfRowsInSection(0); }

    chat::test::FakeChatHost host = chat::test::FakeChatHost::afternoon();
    RecordingActions actions;
    // Declared after host and actions, so it is destroyed before them; the screen was given both.
    std::shared_ptr<chat::ChatViewController> screen;
};

using Titles = std::vector<std::string>;

TEST_F(MessageMenuTest, ItemsFollowTheKindTheModeAndTheGroupDefault) {
    host.events = {message(1, 0, "hello"),        message(2, kind::image, ""), message(3, kind::video, ""),
                   message(4, kind::audio, ""),   message(5, kind::vcard, ""), message(6, kind::location, ""),
                   message(7, kind::command, "x")};
    open();
    // The row is the place in host.events, one less than the message id. The flag decides about
    // "Group" for the video: row 2 lacks it with false and has it with true. The picture in row 1
    // offers it even with false. The command in row 6 expects no menu at all.
    struct Case {
        int row;
        bool groupDefault;
        Titles titles;
    } cases[] = {
        {0, false, {"Copy", "Forward", "Share", "Delete"}}, // no dictionary on the desktop: no "Define"
        {1, false, {"Save", "Forward", "Group", "Share"}},
        {2, false, {"Save", "Forward", "Delete"}},
        {2, true, {"Save", "Forward", "Group", "Delete"}},
        {3, true, {"Save", "Forward", "Group", "Delete"}},
        {4, false, {"Save", "Forward", "Delete"}},
        {5, true, {"Forward", "Group", "Delete"}},
        {6, true, {}},
    };
    for (const Case& c : cases) {
        // Row 2 is pressed twice on the same screen with only this flag changed, so the menu has
        // to ask for the default anew when it opens.
        actions.groupDefault = c.groupDefault;
        EXPECT_EQ(press(c.row), c.titles) << "row " << c.row << " group default " << c.groupDefault;
    }
    EXPECT_EQ(chat::messageMenuTarget(true).x, 100);
    EXPECT_EQ(chat::messageMenuTarget(false).x, 230);
}

TEST_F(MessageMenuTest, GroupShowsOnlyThatKindAndUnGroupBringsAllBack) {
    host.events = {message(1, kind::image, ""), message(2, 0, "between"), message(3, kind::image, "")};
    open();
    ASSERT_EQ(rows(), 3);
    press(0);
    choose("Group");
    EXPECT_EQ(rows(), 2);
    // Row 0 is still the first picture, as only the text between the two has gone. This press also
    // opens the menu that "UnGroup" is then chosen from.
    EXPECT_EQ(press(0), (Titles{"Save", "Forward", "UnGroup", "Share"}));
    choose("UnGroup");
    EXPECT_EQ(rows(), 3);
}

TEST_F(MessageMenuTest, CopyAndDelete) {
    host.events = {message(1, 0, "first<sender>1002"), message(2, 0, "second")};
    open();
    press(0);
    choose("Copy");
    // The stored text is "first<sender>1002"; the marker and what follows it must not reach the
    // clipboard.
    EXPECT_EQ(actions.copied, Titles{"first"});
    press(1);
    choose("Delete");
    EXPECT_EQ(actions.deleted, Titles{"2"});
    // The recorder only notes the id and leaves host.events alone, so the fall from two rows to
    // one is the screen's own doing.
    EXPECT_EQ(rows(), 1);
}

TEST_F(MessageMenuTest, ForwardToOneSaysSoOnlyOnceItWentOutAndToSeveralMakesARoom) {
    host.events = {message(1, 0, "pass it on")};
    open();
    actions.pick = {{"1003", "Carol"}};
    // The refused forward comes first, so the success message further down has to replace an error
    // already showing.
    actions.forwards = false;
    press(0);
    choose("Forward");
    EXPECT_EQ(actions.forwarded, Titles{"1>1003"});
    EXPECT_EQ(ui::ProgressHUD::kindFor(*screen), ui::ProgressHUD::Kind::Error);
    EXPECT_EQ(ui::ProgressHUD::statusFor(*screen), "Forward failed");

    actions.forwards = true;
    press(0);
    choose("Forward");
    EXPECT_EQ(ui::ProgressHUD::kindFor(*screen), ui::ProgressHUD::Kind::Success);
    EXPECT_EQ(ui::ProgressHUD::statusFor(*screen), "Forward sucessfully to Carol");

    // Two people take the other path: one new room and no single forwards.
    actions.pick = {{"1003", "Carol"}, {"1004", "Dave"}};
    press(0);
    choose("Forward");
    EXPECT_EQ(actions.rooms, (std::vector<Titles>{{"1", "1003", "1004"}}));
    // The two entries are the refused and the successful forward to Carol; the room added none.
    EXPECT_EQ(actions.forwarded.size(), 2u);

    actions.pick = {};
    press(0);
    choose("Forward");
    EXPECT_EQ(actions.rooms.size(), 1u) << "nobody chosen: no room";
}

TEST_F(MessageMenuTest, SavingSaysHowItWent) {
    host.events = {message(1, kind::image, ""), message(2, kind::audio, ""), message(3, kind::vcard, "")};
    open();
    struct Case {
        int row;
        bool saves;
        std::string title, message;
    } cases[] = {{0, true, "Save image", "Successful to save image!"},
                 {0, false, "Save image", "Failed to save image!"},
                 {1, true, "Save audio", "Successful to save audio!"},
                 {1, false, "Save Audio", "Failed to save audio!"}};
    for (const Case& c : cases) {
        actions.saves = c.saves;
        press(c.row);
        choose("Save");
        // Stops the test before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(ut::shownAlerts().empty()) << c.title;
        EXPECT_EQ(ut::shownAlerts().back()->title(), c.title);
        EXPECT_EQ(ut::shownAlerts().back()->message(), c.message);
        ut::answerAlert("OK");
    }
    // Counted after the last alert was answered and compared with the count after the card. The
    // saves flag is still false from the last case, so even a refused card stays without an alert.
    const size_t alerts = ut::shownAlerts().size();
    press(2);
    choose("Save");
    EXPECT_EQ(actions.saved.back(), "3");
    EXPECT_EQ(ut::shownAlerts().size(), alerts) << "a card is saved without an alert";
}

TEST_F(MessageMenuTest, MenusLookLikeTheirReferences) {
    host.events = {message(1, 0, "See you at five"), message(2, kind::image, "", false),
                   message(3, kind::video, "")};
    // With the default on, the video's picture includes "Group" as well.
    actions.groupDefault = true;
    open();
    static const std::string dir = zavrel::test::makeTempDir("menus");
    struct Case {
        int row;
        const char* name;
    } cases[] = {{0, "message_menu_text"}, {1, "message_menu_picture"}, {2, "message_menu_video"}};
    for (const Case& c : cases) {
        const std::string path = dir + "/" + c.name + "@2x.png";
        // The menu is a window of its own over the chat: that window, drawn at 2x.
        ui::Button* first = ui::MenuController::sharedMenuController().buttonWithTitle(press(c.row).front());
        // A missing row makes press return "<no row>", for which there is no button, so the test
        // stops here. The call to front() needs at least one title, which these three kinds have.
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->window(), nullptr);
        ASSERT_TRUE(ui::snapshot(*first->window(), path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, c.name));
    }
}

} // namespace message_menu_screen_test
