// The attachment menu as a person uses it: the items for each kind of chat (one to one or a room, in a
// call or not, in schedule mode or not), the footer's menu button switching the menu, the emoticon bar
// and typing, and what the items do.
#include <QApplication>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"
#include "screens/chat/ChatRoomController.h"
#include "screens/chat/ChatViewController.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/screens/chat/chat_test_host.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"

namespace chat = zavrel::screens::chat;
using Item = chat::AttachmentItem;

namespace {

// Each request becomes one line in a single list, so one comparison checks which actions ran, what
// each was given and in what order. returnToCall leaves no trace there.
struct RecordingCalls : chat::CallActionsHost {
    std::vector<std::string> done;
    // The "sip:" prefix shows in the recorded lines which actions were handed a URI and which the
    // bare party: an audio call reads "audio sip:1002", a video call "video 1002".
    std::string remotePartyUri(const std::string& party) override { return "sip:" + party; }
    void makeAudioCall(const std::string& uri) override { done.push_back("audio " + uri); }
    void makeVideoCall(const std::string& party) override { done.push_back("video " + party); }
    void showContactDetails(const std::string& party) override { done.push_back("details " + party); }
    void showAddUser(const std::string& party) override { done.push_back("add user " + party); }
    void returnToCall() override {}
};

class AttachmentMenuTest : public uitest::UiTest {
protected:
    // Each call replaces the screen with a new one. The hosts, the in-call flag and the media
    // handler are set before the party, and viewWillAppear is called by hand once the view is
    // under root.
    void open(const std::string& party, bool inCall = false) {
        screen = std::make_shared<chat::ChatViewController>(host);
        screen->setCallActions(&calls);
        screen->setShownInCall(inCall);
        screen->setMediaItemHandler([this](Item item) { media.push_back(item); });
        screen->setRemoteParty(party);
        root->addSubview(screen->viewPtr());
        screen->viewWillAppear(false);
        QApplication::processEvents();
    }
    // The null check covers a test that never opened a screen. The view leaves root and the screen
    // is released before the base class tears down.
    void TearDown() override {
        if (screen) screen->viewPtr()->removeFromSuperview();
        screen.reset();
        uitest::UiTest::TearDown();
    }
    // Only labels directly under the bar count, in subview order, which the tests read as the
    // menu's order.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& sub : screen->attachmentBar()->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(sub.get())) out.push_back(label->text());
        return out;
    }
    // The index is a place in the menu now shown, matched against the button's tag, so a number's
    // meaning depends on the chat: 4 is Name Card in a plain one-to-one chat but Audio Call in
    // schedule mode, where Location is missing.
    void tapItem(size_t index) {
        for (const auto& sub : screen->attachmentBar()->subviews())
            if (auto* b = dynamic_cast<ui::Button*>(sub.get()); b && b->tag() == int(index)) {
                ut::tap(*b);
                QApplication::processEvents();
                // Leaving here means the loop never resumes over subviews the tap may have
                // changed.
                return;
            }
        ADD_FAILURE() << "no item " << index;
    }
    void tapMenuButton() {
        ut::tap(*screen->menuButton());
        QApplication::processEvents();
    }

    chat::test::FakeChatHost host;
    RecordingCalls calls;
    std::vector<Item> media;
    // Declared last and so destroyed first, while the host, the recorder and the list its handler
    // writes to still exist.
    std::shared_ptr<chat::ChatViewController> screen;
};

using Titles = std::vector<std::string>;

} // namespace

TEST(AttachmentMenu, ItemsByKindOfChat) {
    using V = std::vector<Item>;
    // Being in a call drops the call items, Contact Info and Push To Talk. Schedule mode drops
    // Location from a one-to-one chat, while a room in a call keeps it even with the flag set.
    struct Case {
        bool room, inCall, schedule;
        V items;
    } cases[] = {
        {false, true, false, {Item::Photos, Item::Video, Item::Emotion, Item::Location, Item::NameCard}},
        {false, true, true, {Item::Photos, Item::Video, Item::Emotion, Item::NameCard}},
        {true, true, true, {Item::Photos, Item::Video, Item::Emotion, Item::Location, Item::NameCard}},
        {false,
         false,
         false,
         {Item::Photos, Item::Video, Item::Emotion, Item::Location, Item::NameCard, Item::AudioCall,
          Item::VideoCall, Item::ContactInfo}},
        {false,
         false,
         true,
         {Item::Photos, Item::Video, Item::Emotion, Item::NameCard, Item::AudioCall, Item::VideoCall,
          Item::ContactInfo}},
        {true,
         false,
         false,
         {Item::Photos, Item::Video, Item::Emotion, Item::Location, Item::NameCard, Item::PushToTalk}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chat::attachmentMenuItems(c.room, c.inCall, c.schedule), c.items)
            << c.room << c.inCall << c.schedule;
    EXPECT_EQ(chat::attachmentItemTitle(Item::ContactInfo, true), "Contact Info");
    EXPECT_EQ(chat::attachmentItemTitle(Item::ContactInfo, false), "Add Contact");
    EXPECT_EQ(chat::attachmentItemImage(Item::VideoCall), "action_video_call.png.png");
}

TEST_F(AttachmentMenuTest, ScheduleModeTakesLocationAwayAndLeavingBringsItBackFourth) {
    open("1002");
    EXPECT_EQ(titles(), (Titles{"Photos", "Video", "Emotion", "Location", "Name Card", "Audio Call",
                                "Video Call", "Contact Info"}));
    screen->dateWasSelected(2e9);
    const Titles scheduled = titles();
    // The eight items above less Location.
    EXPECT_EQ(scheduled.size(), 7u);
    EXPECT_EQ(std::count(scheduled.begin(), scheduled.end(), "Location"), 0);
    // Called while schedule mode is on, this leaves it, so the titles are read afresh below.
    screen->showScheduleSMS();
    EXPECT_EQ(titles()[3], "Location");
}

TEST_F(AttachmentMenuTest, ARoomsChatInACallHasNoScheduleMode) {
    struct Case {
        const char* party;
        bool inCall, scheduled;
    } cases[] = {
        {"1001_abc@conference.sip", true, false},
        {"1002", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.party);
        open(c.party, c.inCall);
        screen->dateWasSelected(2e9);
        EXPECT_EQ(screen->scheduleMode(), c.scheduled);
        EXPECT_EQ(screen->scheduleBar()->isHidden(), !c.scheduled);
        const Titles items = titles();
        // An exact count also catches Location listed twice.
        EXPECT_EQ(std::count(items.begin(), items.end(), "Location"), c.scheduled ? 0 : 1);
        // Takes this case's view off root before the next open adds another.
        screen->viewPtr()->removeFromSuperview();
    }
}

TEST_F(AttachmentMenuTest, TheMenuButtonSwitchesMenuEmoticonsAndTyping) {
    open("1002");
    // The button toggles, so every step below depends on starting with the menu closed.
    ASSERT_TRUE(screen->attachmentBar()->isHidden());
    tapMenuButton();
    EXPECT_FALSE(screen->attachmentBar()->isHidden());
    EXPECT_EQ(screen->footer()->frame().y() + screen->footer()->frame().height(),
              screen->attachmentBar()->frame().y())
        << "the footer sits on the menu";
    tapMenuButton();
    EXPECT_TRUE(screen->attachmentBar()->isHidden()) << "back to typing";

    // With the emoticon bar open the button only closes it.
    tapMenuButton();
    tapItem(2); // Emotion
    EXPECT_TRUE(screen->attachmentBar()->isHidden());
    EXPECT_FALSE(screen->emoticonBar()->isHidden());
    // The press is spent on closing the emoticon bar, so the menu must stay hidden too.
    tapMenuButton();
    EXPECT_TRUE(screen->emoticonBar()->isHidden());
    EXPECT_TRUE(screen->attachmentBar()->isHidden());
}

TEST_F(AttachmentMenuTest, ItemsDoWhatTheySay) {
    open("1002");
    tapMenuButton();
    tapItem(5); // Audio Call
    tapItem(6); // Video Call
    tapItem(7); // Contact Info
    // Contact Info leads to the details, not to adding a user, in line with the title this party
    // gets.
    EXPECT_EQ(calls.done, (Titles{"audio sip:1002", "video 1002", "details 1002"}));
    tapItem(0);
    tapItem(4);
    // Photos and Name Card go to the media handler instead of the call host.
    EXPECT_EQ(media, (std::vector<Item>{Item::Photos, Item::NameCard}));

    open("1001_abc@conference.sip", false);
    EXPECT_EQ(titles().back(), "Push To Talk");
}

TEST_F(AttachmentMenuTest, MenusLookLikeTheirReferences) {
    // Static, so the directory is made once and later runs of this body in the same process reuse
    // it.
    static const std::string dir = zavrel::test::makeTempDir("attachment_menu");
    struct Case {
        std::string party;
        bool inCall, schedule;
        const char* name;
    } cases[] = {{"1002", false, false, "attachment_menu_one_to_one"},
                 {"1002", false, true, "attachment_menu_schedule"},
                 {"1002", true, false, "attachment_menu_in_call"},
                 {"1001_abc@conference.sip", false, false, "attachment_menu_room"}};
    for (const Case& c : cases) {
        open(c.party, c.inCall);
        // The date is chosen before the menu opens, so the picture shows the menu without
        // Location.
        if (c.schedule) screen->dateWasSelected(2e9);
        tapMenuButton();
        const std::string path = dir + "/" + c.name + "@2x.png";
        // With no picture written there is nothing to compare, so this ends the test, while a
        // mismatch below lets the remaining cases run.
        ASSERT_TRUE(ui::snapshot(*screen->view(), path, 2));
        EXPECT_TRUE(zavrel::test::matchesReference(path, c.name));
    }
}
