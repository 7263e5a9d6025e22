// The invitation typed into the Invite alert goes out through the message manager as a chat message
// over SIP and is found in the history; a send the SIP side refuses is stored as failed and the user
// is told.
#include <gtest/gtest.h>

#include "engine/services/DataApp.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnStorageService.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/support/wait_until.h"
#include "tests/whiteboard/recording_target.h"
#include "whiteboard/transport/WbChatMessenger.h"

using namespace zavrel;
using namespace zavrel::whiteboard;

namespace {

// Stands in for the SIP side and answers at once through its return value. The callback it
// receives is never called, so the statuses checked below rest on that return value alone.
class RecordingSipSender : public engine::NgnSipMessageSender {
public:
    bool sendSipMessage(const std::string& user, const std::string& content, const std::string& type,
                        std::function<void(bool)>, const std::string&) override {
        // Recipient, content type and body are joined into one string, so a single comparison
        // covers all three.
        sent.push_back(user + "|" + type + "|" + content);
        return accept;
    }
    std::vector<std::string> sent;
    bool accept = true;
};

class AlertHost : public WbSessionHost {
public:
    std::vector<std::string> alerts; // main thread
    void showProgress(const std::string&) override {}
    void hideProgress() override {}
    void setInviteEnabled(bool) override {}
    void setConnectTitle(const std::string&) override {}
    void showAlert(const std::string& title, const std::string& m) override {
        alerts.push_back(title + ": " + m);
    }
    void returnToCall() override {}
};

TEST(WbInvitation, GoesOutAsChatOverSipAndIsFoundInTheHistory) {
    auto storage = std::make_shared<engine::NgnStorageService>();
    // Repeating the test within one process raises the counter, giving the profiles
    // wb_invitation_1, wb_invitation_2 and so on. With a shared profile, events of an earlier run
    // could upset the counts below.
    static int run = 0; // a history of its own for each repetition
    storage->setProfile("wb_invitation_" + std::to_string(++run));
    auto history = std::make_shared<engine::NgnHistoryService>(storage);
    ASSERT_TRUE(history->start());
    foundation::NotificationCenter center;
    messaging::XMPPService xmpp{center};
    RecordingSipSender sip;
    messaging::iZavrelMessageManager::Context c;
    // The context takes plain addresses of xmpp and sip. Both are declared before the manager and
    // so are destroyed after it.
    c.xmpp = &xmpp;
    c.history = history;
    c.sip = &sip;
    c.ownServiceId = [] { return std::string("901"); };
    c.postChatEvent = [](auto) {};
    c.postNotification = [](auto&, auto) {};
    messaging::iZavrelMessageManager manager(c);

    engine::DataApp::getInstance().getUsername("901");
    wbtest::RecordingTarget target;
    AlertHost host;
    WbSessionConfig config;
    config.server = "10.1.2.3";
    config.port = 7000;
    config.group = "g1";
    config.groupPass = "gpw";
    config.exHost = "relay.example.com";
    config.user = "901";
    WhiteBoardSession session(config, target, &host);
    const WbMessenger messenger = wbChatMessenger(manager);

    session.sendInvitation("902", messenger);
    // The value lists server, port, group, group password and exHost from the config, in that
    // order and separated by commas. The line break inside the XML is part of the expected text.
    const std::string invitation = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n <conference "
                                   "value=\"10.1.2.3,7000,g1,gpw,relay.example.com\"/>";
    ASSERT_EQ(sip.sent, std::vector<std::string>{"902|text/plain|" + invitation});
    auto events = history->partyEvents("902");
    ASSERT_EQ(events.size(), 1u);
    // The history hands out events by their base type. The cast gives null for any other kind,
    // which the next line catches before the content is read.
    auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(events.begin()->second);
    ASSERT_TRUE(sms);
    EXPECT_EQ(sms->getContentAsString().value_or(""), invitation);
    EXPECT_EQ(sms->status(), engine::HistoryEventStatus_Outgoing);

    // The SIP side refuses: stored as failed, and the user hears of it.
    sip.accept = false;
    // A different recipient keeps the refused message apart from the first, so exactly one event
    // is expected for 903.
    session.sendInvitation("903", messenger);
    // The alert need not have arrived when sendInvitation returns, so the test waits for it before
    // reading the first entry.
    ASSERT_TRUE(test::waitUntil([&] { return !host.alerts.empty(); }));
    EXPECT_EQ(host.alerts[0], "Invite: The invitation could not be sent.");
    auto failed = history->partyEvents("903");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.begin()->second->status(), engine::HistoryEventStatus_Failed);
    // The session lets go of the host while both still exist, and the storage is stopped only
    // after the last read of the history.
    session.detachHost();
    storage->stop();
}

} // namespace
