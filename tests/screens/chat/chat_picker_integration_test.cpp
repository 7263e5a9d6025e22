// The Messages tab's Compose, as a person uses its contact picker in the application signed in at
// kamailio: an id in no list, typed into the picker's field, opens that person's chat and the text
// written there is delivered to the person's baresip; a name typed there searches the lists, and the person
// found is chosen from the result.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryService.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Label.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/ChatViewController.h"
#include "screens/contacts/BuddyCells.h"
#include "screens/contacts/BuddyListContact.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/screens/chat/signed_in_app.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using test::waitUntil;
namespace chat = zavrel::screens::chat;
namespace ut = ui::testing;

class ChatPicker : public chat::test::SignedInApp {
protected:
    // Messages → Compose: the picker over the window.
    contacts::BuddyListContact* compose() {
        auto* list = chatsList();
        if (!list || !list->navigationItem().rightBarButtonItem()) return nullptr;
        list->navigationItem().rightBarButtonItem()->trigger();
        QApplication::processEvents();
        return presented<contacts::BuddyListContact>();
    }
    // Typed into the picker's field as a person types, one key at a time.
    static void typeIntoField(contacts::BuddyListContact& picker, const std::string& text) {
        ut::tap(*picker.contactPickerView());
        ut::typeText(*picker.contactPickerView()->entry(), text);
        QApplication::processEvents();
    }
    static std::vector<std::string> shownNames(contacts::BuddyListContact& picker) {
        std::vector<std::string> names;
        auto& table = *picker.companyTable();
        for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
            const auto ip = ui::IndexPath::forRow(r, 0);
            table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
            QApplication::processEvents();
            if (auto* cell = dynamic_cast<contacts::SubCell*>(table.cellForRowAtIndexPath(ip)))
                names.push_back(cell->nameLabel()->text());
        }
        return names;
    }
    // The chat opened on the Messages tab, slid in and nothing over it.
    chat::ChatViewController* openedChat() {
        if (!waitUntil([&] { return topChat() != nullptr && settled(*topChat()); }, kWait)) return nullptr;
        return topChat();
    }
};

TEST_F(ChatPicker, AnIdTypedIntoComposesPickerOpensItsChatAndTheTextReachesThatPerson) {
    ASSERT_TRUE(signedIn("01001")) << kamailio_->output();
    std::string error;
    auto bob = sip_test::startRegisteredBob(domain(), &error);
    ASSERT_TRUE(bob) << error;

    auto* picker = compose();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isSingle());
    // The screen says what it is for.
    ASSERT_NE(picker->pickerTitleLabel(), nullptr);
    EXPECT_EQ(picker->pickerTitleLabel()->text(), "New Chat");
    EXPECT_FALSE(picker->pickerTitleLabel()->isHidden());
    ASSERT_NE(picker->contactPickerView(), nullptr);
    EXPECT_EQ(picker->contactPickerView()->placeholderLabel()->text(),
              ui::localized("Search or enter contact name"));
    // bob is in no list: the search finds nobody.
    typeIntoField(*picker, "bob");
    EXPECT_TRUE(picker->isUsingCUGTable());
    EXPECT_TRUE(shownNames(*picker).empty());
    // Return takes what was typed as the person's id.
    ut::pressReturn(*picker->contactPickerView()->entry());
    auto* screen = openedChat();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->remoteParty(), "bob");

    ut::tap(*screen->textView());
    ut::typeText(*screen->textView(), "found you by your id");
    ut::tap(*screen->buttonSend());
    // Delivered is baresip's answer: kamailio has no one else registered as bob.
    EXPECT_TRUE(bubbleShows(*screen, "found you by your id", false, "Delivered"))
        << bubbleText(*screen, "found you by your id") << bob->output();
    const auto history = engine::NgnEngine::getInstance()->getHistoryService();
    EXPECT_EQ(history->partyEvents("bob").size(), 1u);
}

TEST_F(ChatPicker, ANameTypedIntoComposesPickerSearchesAndTheOneFoundIsChosen) {
    ASSERT_TRUE(signedIn("01001")) << kamailio_->output();
    auto friends = engine::NgnEngine::getInstance()->getFriendService();
    friends->AddContact({"01007", "gina", "Gina", "", "", "My Contacts"});
    friends->AddContact({"01008", "gideon", "Gideon", "", "", "Colleagues"});
    friends->AddContact({"01009", "hana", "Hana", "", "", "My Contacts"});

    // Typing narrows the list down to those named so, from every group.
    auto* picker = compose();
    ASSERT_NE(picker, nullptr);
    const struct {
        std::string typed; // added to what is typed already
        std::vector<std::string> shown;
    } steps[] = {{"g", {"Gideon", "Gina"}}, {"in", {"Gina"}}, {"x", {}}};
    for (const auto& step : steps) {
        typeIntoField(*picker, step.typed);
        EXPECT_EQ(shownNames(*picker), step.shown) << picker->contactPickerView()->getText();
    }
    // Typed away again, the whole list is back.
    for (int i = 0; i < 4; ++i)
        ut::pressKey(*picker->contactPickerView()->entry(), Qt::Key_Backspace);
    QApplication::processEvents();
    EXPECT_FALSE(picker->isUsingCUGTable());

    // A name of the result, typed whole, chooses that person: her chat opens under her name.
    typeIntoField(*picker, "gina");
    ut::pressReturn(*picker->contactPickerView()->entry());
    auto* screen = openedChat();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->remoteParty(), "01007");
    EXPECT_EQ(screen->navigationItem().title(), "Gina (01007)");
    for (const char* id : {"01007", "01008", "01009"})
        friends->DeleteContact(id);
}

} // namespace
