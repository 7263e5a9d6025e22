// What the running application (signed in as 01001 at kamailio) answers to a SIP MESSAGE another client
// (SIPp) sends: a 2xx only for what it stored and shows; what it cannot read is refused with a status
// that says why, and nothing of it is kept.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "tests/screens/chat/signed_in_app.h"
#include "tests/screens/chat/sipp_chat_message.h"

namespace {

using namespace zavrel;
using test::PeerProcess;
using test::waitUntil;
namespace chat = zavrel::screens::chat;

class IncomingBodies : public chat::test::SignedInApp {};

TEST_F(IncomingBodies, AMessageIsAcknowledgedOnlyWhenStoredAndShown) {
    ASSERT_TRUE(signedIn("01001")) << kamailio_->output();
    struct Case {
        const char* what;
        const char* sender;
        std::string contentType; // empty: no Content-Type header
        std::string body;
        int answer;
        const char* shown; // the bubble's text, or null when nothing is kept
    } cases[] = {
        {"typed text", "carol", "text/plain", "typed hello", 200, "typed hello"},
        // MIME's default type: a body without one is plain text.
        {"text without a type", "dave", "", "hello without a type", 200, "hello without a type"},
        {"text without a type, not ASCII", "erin", "", "gr\xC3\xBC\xC3\x9F dich", 200,
         "gr\xC3\xBC\xC3\x9F dich"},
        // Latin-1 bytes, not UTF-8: nobody could read it as text.
        {"bytes without a type", "frank", "", "\xE9t\xE9 \xFF", 400, nullptr},
    };
    const auto history = engine::NgnEngine::getInstance()->getHistoryService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto sipp = PeerProcess::start(
            chat::test::sippSendingMessage(std::string("sip:") + c.sender + "@example.net", "01001", domain(),
                                           c.contentType, c.body, c.answer),
            &error);
        ASSERT_TRUE(sipp) << error;
        ASSERT_TRUE(waitUntil([&] { return !sipp->running(); }, kWait)) << sipp->output();
        EXPECT_EQ(sipp->exitCode(), 0) << "not answered " << c.answer << ": " << sipp->output();
        QApplication::processEvents();

        const auto kept = history->partyEvents(c.sender);
        if (!c.shown) {
            EXPECT_TRUE(kept.empty()) << "a refused message was stored";
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept.begin()->second->status(), engine::HistoryEventStatus_Incoming);
        auto screen = delegate_->showChatWindow(c.sender, false);
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([&] { return settled(*screen); }, kWait));
        EXPECT_TRUE(bubbleShows(*screen, c.shown, true, "")) << bubbleText(*screen, c.shown);
        if (auto* nav = screen->navigationController()) nav->popToRootViewController(false);
        QApplication::processEvents();
    }
}

} // namespace
