// A text that could not be delivered, sent again from its bubble: the application signed in at
// kamailio writes to a person who is not registered (kamailio refuses it), the text turns failed with
// its "!" marker, and once the person's baresip has registered "Try Again" on the marker's sheet
// delivers it, once (baresip's answer is the one delivery the engine hears of).
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "platform/ui/Alert.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatViewController.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/screens/chat/signed_in_app.h"
#include "tests/support/wait_until.h"

namespace {

using namespace zavrel;
using test::waitUntil;
namespace chat = zavrel::screens::chat;
namespace ut = ui::testing;

class ChatResend : public chat::test::SignedInApp {};

size_t answers(const sip_test::SipEvents& events, int type) {
    size_t n = 0;
    for (const auto& e : events.entries())
        if (auto m = std::dynamic_pointer_cast<const engine::NgnMessagingEventArgs>(e.args);
            m && e.name == engine::kNgnMessagingEventArgs_Name && m->eventType() == type)
            ++n;
    return n;
}

TEST_F(ChatResend, AFailedTextIsSentAgainFromItsMarkerOnceThePersonIsBack) {
    sip_test::SipEvents events;
    ASSERT_TRUE(signedIn("01001")) << kamailio_->output();
    auto screen = delegate_->showChatWindow("bob", false);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(waitUntil([&] { return settled(*screen); }, kWait));

    ut::tap(*screen->textView());
    ut::typeText(*screen->textView(), "are you there");
    ut::tap(*screen->buttonSend());
    // Nobody is registered as bob: the text fails and its marker shows.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* b = bubble(*screen, "are you there");
            return b && b->resendButton();
        },
        kWait))
        << bubbleText(*screen, "are you there");
    const auto history = engine::NgnEngine::getInstance()->getHistoryService();
    ASSERT_EQ(history->partyEvents("bob").size(), 1u);
    const auto event = history->partyEvents("bob").begin()->second;
    EXPECT_EQ(event->status(), engine::HistoryEventStatus_Failed);

    // The marker's sheet; "Cancel" leaves the text failed.
    ut::tap(*bubble(*screen, "are you there")->resendButton());
    ASSERT_EQ(ui::ActionSheet::visibleSheets().size(), 1u);
    EXPECT_EQ(ui::ActionSheet::visibleSheets().front()->tag(), 1000);
    EXPECT_EQ(ui::ActionSheet::visibleSheets().front()->title(),
              "Your message was not sent. Tap \"Try Again\" to send this message.");
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    QApplication::processEvents();
    EXPECT_EQ(history->eventWithId(event->id())->status(), engine::HistoryEventStatus_Failed);

    std::string error;
    auto bob = sip_test::startRegisteredBob(domain(), &error);
    ASSERT_TRUE(bob) << error;
    ut::tap(*bubble(*screen, "are you there")->resendButton());
    ASSERT_TRUE(ut::answerActionSheet("Try Again"));
    EXPECT_TRUE(events.waitFor<engine::NgnMessagingEventArgs>(
        engine::kNgnMessagingEventArgs_Name,
        [](const auto& e) { return e.eventType() == engine::MESSAGING_EVENT_SUCCESS; }, kWait))
        << bob->output();
    EXPECT_TRUE(bubbleShows(*screen, "are you there", false, "Delivered"))
        << bubbleText(*screen, "are you there");
    auto* shown = bubble(*screen, "are you there");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->resendButton(), nullptr);
    // One row, stored delivered; the person got it once.
    EXPECT_EQ(history->partyEvents("bob").size(), 1u);
    EXPECT_NE(history->eventWithId(event->id())->status(), engine::HistoryEventStatus_Failed);
    EXPECT_EQ(answers(events, engine::MESSAGING_EVENT_SUCCESS), 1u) << "delivered once";
    EXPECT_EQ(answers(events, engine::MESSAGING_EVENT_FAILURE), 1u) << "refused once, before bob was there";
}

} // namespace
