// The chat screen's call side as a person uses it: inside a call "Return To Call" over the table and a
// "More Options" sheet with the contact only; outside, voice and video calls to the peer (the audio
// call to the URI, the video call to the plain party) and the contact details or the add-user screen.
#include <QApplication>
#include <algorithm>

#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Picker.h"
#include "platform/ui/PickerSheets.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "screens/chat/ChatCallController.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace chat = zavrel::screens::chat;

namespace chat_call_screen_test {

struct RecordingCalls : chat::CallActionsHost {
    std::vector<std::string> done;
    std::string remotePartyUri(const std::string& party) override { return "sip:" + party + "@127.0.0.1"; }
    void makeAudioCall(const std::string& uri) override { done.push_back("audio " + uri); }
    void makeVideoCall(const std::string& party) override { done.push_back("video " + party); }
    void showContactDetails(const std::string& party) override { done.push_back("details " + party); }
    void showAddUser(const std::string& party) override { done.push_back("add user " + party); }
    void returnToCall() override { done.push_back("return to call"); }
};

class ChatCallTest : public uitest::UiTest {
protected:
    void open(const std::string& party, bool inCall) {
        screen = std::make_shared<chat::ChatViewController>(host);
        screen->setCallActions(&calls);
        screen->setShownInCall(inCall);
        screen->setRemoteParty(party);
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    void TearDown() override {
        for (auto& sheet : ut::shownActionSheets())
            sheet->dismissWithClickedButtonIndex(0, false);
        window.reset();
        screen.reset();
        uitest::UiTest::TearDown();
    }
    std::vector<std::string> moreOptions() {
        screen->calls()->action();
        QApplication::processEvents();
        auto sheets = ut::shownActionSheets();
        if (sheets.empty()) return {"<no sheet>"};
        std::vector<std::string> titles;
        for (int i = 0; i < sheets.back()->numberOfButtons(); ++i)
            titles.push_back(sheets.back()->buttonTitleAtIndex(i));
        return titles;
    }

    chat::test::FakeChatHost host;
    RecordingCalls calls;
    std::shared_ptr<chat::ChatViewController> screen;
    std::shared_ptr<ui::Window> window;
};

using Titles = std::vector<std::string>;

TEST_F(ChatCallTest, InsideACallReturnToCallSitsOverTheTableAndTheSheetHasNoCalls) {
    open("1003", true);
    ui::Button* rtc = screen->calls()->buttonRTC();
    ASSERT_NE(rtc, nullptr);
    EXPECT_FALSE(rtc->isHidden());
    EXPECT_EQ(rtc->currentTitle(), "Return To Call");
    EXPECT_DOUBLE_EQ(rtc->alpha(), 0.6);
    EXPECT_GE(screen->tableView()->frame().y(), rtc->frame().y() + rtc->frame().height());
    ut::tap(*rtc);
    EXPECT_EQ(calls.done, Titles{"return to call"});

    EXPECT_EQ(moreOptions(), (Titles{"Add Contact", "Schedule", "Cancel"}));
    ASSERT_TRUE(ut::answerActionSheet("Add Contact"));
    EXPECT_EQ(calls.done.back(), "add user 1003");
    // Its control: the end of the "Return To Call" bar; the navigation bar has no More item here.
    ASSERT_NE(screen->calls()->buttonMore(), nullptr);
    EXPECT_EQ(screen->calls()->buttonMore()->superview(), rtc);
    ut::tap(*screen->calls()->buttonMore());
    ASSERT_FALSE(ut::shownActionSheets().empty());
    EXPECT_EQ(ut::shownActionSheets().back()->title(), "More Options");
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    const auto items = screen->navigationItem().rightBarButtonItems();
    EXPECT_EQ(std::count(items.begin(), items.end(), screen->calls()->moreItem()), 0);
}

TEST_F(ChatCallTest, OutsideACallTheSheetCallsThePeerAndShowsTheContact) {
    open("1002", false);
    // In a navigation controller the view is shorter than the screen: the footer stays in it.
    EXPECT_LT(screen->view()->bounds().height(), 568);
    EXPECT_EQ(screen->footer()->frame().y() + screen->footer()->frame().height(),
              screen->view()->bounds().height());
    EXPECT_TRUE(screen->calls()->buttonRTC()->isHidden());
    EXPECT_EQ(screen->tableView()->frame().y(), 0);
    const std::pair<const char*, std::string> cases[] = {
        {"Voice call", "audio sip:1002@127.0.0.1"}, // the audio call goes to the URI
        {"Video call", "video 1002"},               // the video call to the plain party
        {"Contact Information", "details 1002"},
    };
    // Its control: an item of the navigation bar.
    const auto items = screen->navigationItem().rightBarButtonItems();
    ASSERT_EQ(std::count(items.begin(), items.end(), screen->calls()->moreItem()), 1);
    screen->calls()->moreItem()->trigger();
    QApplication::processEvents();
    ASSERT_FALSE(ut::shownActionSheets().empty());
    EXPECT_EQ(ut::shownActionSheets().back()->title(), "More Options");
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    for (const auto& [button, call] : cases) {
        EXPECT_EQ(moreOptions(), (Titles{"Voice call", "Video call", "Contact Information", "Schedule",
                                         "Record Audio", "Cancel"}));
        ASSERT_TRUE(ut::answerActionSheet(button));
        EXPECT_EQ(calls.done.back(), call);
    }
    const size_t before = calls.done.size();
    moreOptions();
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    EXPECT_EQ(calls.done.size(), before);
}

// "Schedule" on More Options opens the date and time picker: four minutes from now to begin with,
// "Today" among its shortcuts; Done puts the chat in schedule mode at the chosen time, Cancel leaves it.
TEST_F(ChatCallTest, ScheduleOnMoreOptionsPicksATimeAndEntersScheduleMode) {
    host.clock = 1.7e9;
    open("1002", false);
    moreOptions();
    ASSERT_TRUE(ut::answerActionSheet("Schedule"));
    QApplication::processEvents();
    ui::ActionSheetDatePicker* picker = screen->schedulePicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isShowingPicker());
    EXPECT_DOUBLE_EQ(picker->selectedDate(), 1.7e9 + 240);
    EXPECT_NE(picker->itemTitled("Today"), nullptr);
    ASSERT_NE(picker->itemTitled("Cancel"), nullptr);
    picker->itemTitled("Cancel")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(screen->scheduleMode());

    moreOptions();
    ASSERT_TRUE(ut::answerActionSheet("Schedule"));
    QApplication::processEvents();
    picker = screen->schedulePicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->datePicker(), nullptr);
    picker->datePicker()->setDate(1.7e9 + 3600);
    ASSERT_NE(picker->itemTitled("Done"), nullptr);
    picker->itemTitled("Done")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(screen->scheduleMode());
    EXPECT_FALSE(screen->scheduleBar()->isHidden());
    EXPECT_EQ(screen->scheduleBar()->frame().y(), 0) << "under the navigation bar";
    EXPECT_NE(screen->scheduleBar()->currentTitle().find("Schedule mode ("), std::string::npos);

    // The time passes: opening the menu or the text says so, and "Schedule" picks again.
    host.clock = 1.7e9 + 7200;
    ut::tap(*screen->menuButton());
    ASSERT_FALSE(ut::shownActionSheets().empty());
    EXPECT_EQ(ut::shownActionSheets().back()->tag(), 1011);
    EXPECT_EQ(ut::shownActionSheets().back()->title(),
              "The appointment of time has passed. Tap \"Schedule \" to change the time.");
    ASSERT_TRUE(ut::answerActionSheet("Schedule"));
    QApplication::processEvents();
    ASSERT_NE(screen->schedulePicker(), nullptr);
    EXPECT_TRUE(screen->schedulePicker()->isShowingPicker());
    EXPECT_DOUBLE_EQ(screen->schedulePicker()->selectedDate(), 1.7e9 + 7200 + 240);
    screen->schedulePicker()->itemTitled("Cancel")->trigger();
}

// The send button records while the text is empty and sends otherwise; inside a call it only sends.
TEST_F(ChatCallTest, TheSendButtonRecordsOnlyWithoutTextAndOutsideACall) {
    open("1002", false);
    EXPECT_TRUE(screen->isRecordMode());
    EXPECT_EQ(screen->buttonSend()->currentTitle(), "");
    EXPECT_FALSE(screen->buttonSend()->currentImage().isNull());
    ut::tap(*screen->textView());
    ut::typeText(*screen->textView(), "hi");
    EXPECT_FALSE(screen->isRecordMode());
    EXPECT_EQ(screen->buttonSend()->currentTitle(), "Send");
    open("1002", true);
    EXPECT_FALSE(screen->isRecordMode());
    EXPECT_EQ(screen->buttonSend()->currentTitle(), "Send");
}

TEST_F(ChatCallTest, ARoomsCallsGoThroughTheParticipantChooser) {
    open("1001_abc@conference.sip", false);
    screen->calls()->onVideoCall();
    QApplication::processEvents();
    ASSERT_NE(screen->room()->panel(), nullptr);
    EXPECT_EQ(screen->room()->panel()->mSettingType(), 2);
    EXPECT_TRUE(calls.done.empty());
}

TEST_F(ChatCallTest, LooksLikeItsReferences) {
    static const std::string dir = zavrel::test::makeTempDir("chat_call");
    open("1002", true);
    std::string path = dir + "/chat_return_to_call@2x.png";
    ASSERT_TRUE(ui::snapshot(*window, path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chat_return_to_call"));
    open("1002", false);
    moreOptions();
    // The sheet is a window of its own over the chat.
    ASSERT_FALSE(ut::shownActionSheets().empty());
    ui::View* button = ut::shownActionSheets().back()->buttonView(0);
    ASSERT_TRUE(button && button->window());
    path = dir + "/chat_more_options@2x.png";
    ASSERT_TRUE(ui::snapshot(*button->window(), path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chat_more_options"));
}

TEST_F(ChatCallTest, EditDeletesRowsAndClearAllOnlyEndsEditing) {
    for (int64_t id = 1; id <= 3; ++id) {
        chat::ChatMessage m;
        m.id = id;
        m.remoteParty = m.sender = "1002";
        m.start = chat::test::kTestDay + double(id) * 60;
        m.text = "message " + std::to_string(id);
        m.status = id == 3 ? 1 : 2; // the last one the user's own
        host.events.push_back(m);
    }
    // The chat over the chats list, as the Messages tab shows it.
    screen = std::make_shared<chat::ChatViewController>(host);
    screen->setCallActions(&calls);
    screen->setRemoteParty("1002");
    auto list = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(list);
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    nav->pushViewController(screen, false);
    ut::ensureShown(*window);
    QApplication::processEvents();
    ui::BarButtonItem* edit = screen->editBtn();
    ui::BarButtonItem* clear = screen->barBtnMessagesOrClear();
    ASSERT_TRUE(edit && clear);
    EXPECT_EQ(edit->title(), "Edit");
    EXPECT_EQ(clear->title(), "Messages");
    const auto right = screen->navigationItem().rightBarButtonItems();
    ASSERT_EQ(right.size(), 3u);
    EXPECT_EQ(right[1].get(), edit) << "beside the settings button, which stays first";
    EXPECT_EQ(right[2], screen->calls()->moreItem()) << "More Options last";
    EXPECT_EQ(screen->navigationItem().leftBarButtonItem().get(), clear);

    edit->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(screen->tableView()->isEditing());
    EXPECT_EQ(edit->title(), "Done");
    EXPECT_EQ(clear->title(), "Clear All");
    static const std::string dir = zavrel::test::makeTempDir("chat_editing");
    const std::string path = dir + "/chat_editing@2x.png";
    ASSERT_TRUE(ui::snapshot(*window, path, 2));
    EXPECT_TRUE(zavrel::test::matchesReference(path, "chat_editing"));
    // The middle row deleted with its editing control: its message alone goes.
    auto* cell = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, 1});
    ASSERT_TRUE(cell && cell->editingControl());
    ut::tap(*cell->editingControl());
    QApplication::processEvents();
    ASSERT_TRUE(cell->deleteConfirmationButton());
    ut::tap(*cell->deleteConfirmationButton());
    QApplication::processEvents();
    ASSERT_EQ(screen->list().visible().size(), 2u);
    EXPECT_EQ(screen->list().visible()[0].text, "message 1");
    EXPECT_EQ(screen->list().visible()[1].text, "message 3");

    // "Clear All" ends editing and clears nothing.
    clear->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(screen->tableView()->isEditing());
    EXPECT_EQ(edit->title(), "Edit");
    EXPECT_EQ(clear->title(), "Messages");
    EXPECT_EQ(screen->list().visible().size(), 2u);

    // In share mode Edit reads "Cancel" and leaves share mode without editing.
    screen->enableShareMode(true);
    EXPECT_EQ(edit->title(), "Cancel");
    edit->trigger();
    EXPECT_FALSE(screen->isShareModeAnable());
    EXPECT_FALSE(screen->tableView()->isEditing());
    EXPECT_EQ(edit->title(), "Edit");

    // Not editing, "Messages" goes back to the chats list.
    clear->trigger();
    QApplication::processEvents();
    EXPECT_EQ(nav->topViewController(), list.get());
}

} // namespace chat_call_screen_test
