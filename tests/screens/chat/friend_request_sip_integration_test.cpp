// A friend request from another client, end to end: SIPp registers as 01002 at kamailio and sends the
// "friend" "invite" command to the application (01001); the window's router stores it and the chat
// screen shows the request with "Agree". Tapped, the requester goes to the default group at the
// web-API fake (x=3050) off the main thread, and the "accept" answer ("agree_contact") comes back to
// SIPp through kamailio. A refusal at the web API sends nothing and leaves "Agree".
#include <gtest/gtest.h>

#include <QApplication>
#include <fstream>
#include <sstream>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFriendService.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "messaging/iZavrelMessageManager.h"
#include "messaging/iZavrelMessageManagerEngineContext.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatEventRouter.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/EngineChatHost.h"
#include "screens/chat/HistoryChats.h"
#include "screens/wiring/ChatBubbleActions.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/engine/sip/sip_test_util.h"
#include "tests/fixtures/operator_directory.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/peers.h"
#include "tests/support/wait_until.h"

using namespace zavrel;
using namespace zavrel::engine;
using zavrel::test::PeerProcess;
namespace chat = zavrel::screens::chat;
namespace peers = zavrel::test::peers;

namespace {

// A file that is missing or empty gives an empty string and no error. The one use is SIPp's
// errors.log in a failure message, where a log that was not written simply adds nothing.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// kamailio as registrar and proxy whose answer to 01001's REGISTER names the web API and the account.
test::PeerOptions operatorKamailio(const std::string& webBase) {
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    // The lines go in directly after this one, ahead of the rest of the route, because
    // append_to_reply only adds headers to a reply that has not been sent yet. The config from
    // peers::kamailio() must contain exactly this line, as the position found here is used as it
    // is.
    const std::string route = "request_route {\n";
    // $fU is the user part of the From address, so the REGISTER of 01001 gets the two headers and
    // that of 01002 does not. The doubled backslashes leave \r\n as an escape in the config for
    // kamailio to expand, one line end after each header.
    cfg.insert(cfg.find(route) + route.size(), "    if (is_method(\"REGISTER\") && $fU==\"01001\") {\n"
                                               "        append_to_reply(\"X-Web: " +
                                                   webBase +
                                                   "\\r\\nX-ID: 01001\\r\\n\");\n"
                                                   "    }\n");
    return options;
}

// SIPp as the client of 01002: answers one MESSAGE to 01002, which must be the friend "accept".
std::string answererScenario() {
    // check_it="true" makes the SIPp call fail when the expression does not match the body, and
    // SIPp then exits with a code other than 0. That exit code is how the test learns that the
    // command, its value or the sender's id was wrong. The quotes of the body are written as
    // &quot; because the expression sits in an XML attribute.
    return peers::sippScenario(
        "  <recv request=\"MESSAGE\"><action><ereg "
        "regexp=\"cmd=&quot;friend&quot; value=&quot;accept&quot; mid=&quot;01001&quot;\" "
        "search_in=\"body\" check_it=\"true\" assign_to=\"accept\" /></action></recv>\n" +
        peers::sippReply("SIP/2.0 200 OK"));
}

// SIPp registering 01002 with the answerer's address, then sending the friend request to 01001.
std::string requesterScenario(int kamailioPort, int answererPort) {
    const std::string domain = "127.0.0.1:" + std::to_string(kamailioPort);
    // The body comes from the application's own command builder rather than from a literal, so the
    // request follows the builder's format if that changes.
    const std::string body = messaging::iZavrelMessageManager::commandSMS("friend", "invite", "01002");
    // The Contact names the answerer's port, not this client's, so kamailio sends whatever is
    // addressed to 01002 to the other SIPp process and this one only waits for its two replies.
    // REGISTER must have its 200 before MESSAGE goes out, otherwise an answer could come back
    // before 01002 has a route. Both requests share one Call-ID, which keeps them in a single SIPp
    // call, with CSeq 1 and then 2.
    return peers::sippScenario(
        "  <send><![CDATA[\nREGISTER sip:" + domain +
        " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:01002@" +
        domain + ">;tag=[pid]r[call_number]\nTo: <sip:01002@" + domain +
        ">\nCall-ID: [call_id]\nCSeq: 1 REGISTER\nMax-Forwards: 70\nContact: <sip:01002@127.0.0.1:" +
        std::to_string(answererPort) +
        ">\nExpires: 600\nContent-Length: 0\n\n]]></send>\n"
        "  <recv response=\"200\" />\n"
        "  <send><![CDATA[\nMESSAGE sip:01001@" +
        domain +
        " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From: <sip:01002@" +
        domain + ">;tag=[pid]m[call_number]\nTo: <sip:01001@" + domain +
        ">\nCall-ID: [call_id]\nCSeq: 2 MESSAGE\nMax-Forwards: 70\nContent-Type: application/cmd+xml\n"
        "Content-Length: [len]\n\n" +
        body + "]]></send>\n  <recv response=\"200\" />\n");
}

class FriendRequestOverSip : public uitest::UiTest {
protected:
    // Each step needs the one before: the web API's address goes into kamailio's config,
    // kamailio's port into the account, the storage into the history, and the history into the
    // message context that the manager is built from. A failed ASSERT here skips the test body but
    // still runs TearDown, which is why several members are tested for null there.
    void SetUp() override {
        uitest::UiTest::SetUp();
        web_ = std::make_unique<web_test::FakeOperatorSetup>(); // own id 01001
        directory_ = std::make_unique<test::OperatorDirectory>(
            web_->fake(), std::vector<test::DirectoryUser>{{"01001", "Alice Adams", "", "alice"},
                                                           {"01002", "Bob Brown", "bob@example.com", "bob"}});
        std::string error;
        kamailio_ = PeerProcess::start(operatorKamailio(web_->fake().base()), &error);
        ASSERT_TRUE(kamailio_) << error;
        port_ = kamailio_->port();
        sip_test::configureAccount("01001", port_);
        storage_ = std::make_shared<NgnStorageService>();
        // The running test's name is the profile, so the two tests do not read each other's stored
        // history.
        storage_->setProfile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        history_ = std::make_shared<NgnHistoryService>(storage_);
        ASSERT_TRUE(history_->start());
        context_ = messaging::makeEngineMessageContext(*NgnEngine::getInstance(), nullptr);
        // The engine's context gets this fixture's history before it is handed on, so the shared
        // manager, manager_, the chat host and the router all work on the same events.
        context_.history = history_;
        messaging::iZavrelMessageManager::sharedInstance().setContext(context_);
        manager_ = std::make_unique<messaging::iZavrelMessageManager>(context_);
        chat::EngineChatHost::Hooks hooks;
        hooks.ownDisplayName = [] { return std::string("Alice"); };
        hooks.ownId = [] { return std::string("01001"); };
        host_ = std::make_unique<chat::EngineChatHost>(history_, *manager_, hooks);
        screens::ChatEventRouter::Hooks routerHooks;
        routerHooks.history = history_;
        router_ = std::make_unique<screens::ChatEventRouter>(routerHooks);
        actions_ = screens::ChatBubbleActions::engineActions();
    }
    // Takes things down from the screen inwards. kamailio_ is not reset here and so still runs
    // while the application unregisters from it.
    void TearDown() override {
        if (screen_) {
            screen_->viewPtr()->removeFromSuperview();
            screen_.reset();
        }
        NgnEngine::getInstance()->getSipService()->unRegisterIdentity();
        // An EXPECT and not an ASSERT, so a registration that lingers past ten seconds fails the
        // test without skipping the rest of the cleanup.
        EXPECT_TRUE(test::waitUntil([] { return sip_test::registriesEmpty(); }, 10000));
        // The engine outlives the fixture. A contact left by the accepted request would stay in
        // its friend service, and a later test could no longer count on 01002 being unknown.
        NgnEngine::getInstance()->getFriendService()->DeleteContact("01002");
        // The shared manager outlives the fixture too, so it must let go of this history before
        // the history is stopped.
        messaging::iZavrelMessageManager::sharedInstance().setContext({});
        router_.reset();
        // The host was built on *manager_ and therefore goes before it.
        host_.reset();
        manager_.reset();
        if (web_) web_->fake().server().stop(); // before the directory it answers from
        directory_.reset();
        web_.reset();
        if (history_) history_->stop();
        if (storage_) storage_->stop();
        uitest::UiTest::TearDown();
    }

    // 01002's two SIPp clients: the answerer first (its address is the one registered), then the requester;
    // the request is stored through the router and shown on 01002's chat screen.
    void receiveRequest() {
        std::string error;
        // "-m 1" ends SIPp after a single call, so a process that has stopped means the exchange
        // is over and its exit code is the verdict.
        answerer_ = PeerProcess::start(peers::sipp("", answererScenario(), "", {"-m", "1"}), &error);
        ASSERT_TRUE(answerer_) << error;
        requester_ = PeerProcess::start(peers::sipp("", requesterScenario(port_, answerer_->port()),
                                                    "127.0.0.1:" + std::to_string(port_), {"-m", "1"}),
                                        &error);
        ASSERT_TRUE(requester_) << error;
        const auto in =
            events_.waitFor<NgnMessagingEventArgs>(kNgnMessagingEventArgs_Name, [](const auto& e) {
                return e.eventType() == MESSAGING_EVENT_INCOMING;
            });
        ASSERT_TRUE(in) << requester_->output() << fileText(requester_->dir() + "/errors.log");
        EXPECT_EQ(in->getExtraStringWithKey("username"), "01002");
        // The event is handed to the router by the test itself, once it has been seen, so the
        // store happens at a known point before the history is checked.
        router_->onMessagingEvent(*in);
        // The requester ends when it has the 200 to its MESSAGE; exit code 0 therefore covers both
        // the registration and the delivery to the application.
        ASSERT_TRUE(test::waitUntil([&] { return !requester_->running(); }, 15000)) << requester_->output();
        EXPECT_EQ(requester_->exitCode(), 0) << requester_->output();
        // Exactly one event means that the request was neither lost nor stored twice.
        ASSERT_EQ(history_->partyEvents("01002").size(), 1u) << "the router did not store the request";

        host_->setParty("01002");
        screen_ = std::make_shared<chat::ChatViewController>(*host_);
        screen_->setBubbleActions(actions_.get());
        screen_->setRemoteParty("01002");
        root->addSubview(screen_->viewPtr());
        screen_->viewWillAppear(false);
        QApplication::processEvents();
    }
    // The last row is scrolled into view before its cell is asked for. Gives null for an empty
    // table or when the row's cell is not a BaloonCell. The tests ask again after each change
    // instead of keeping an old pointer, as the table may have replaced the cell.
    chat::BaloonCell* lastBubble() {
        const int rows = screen_->tableView()->numberOfRowsInSection(0);
        if (rows == 0) return nullptr;
        screen_->tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, rows - 1},
                                                     ui::TableViewScrollPosition::Bottom, false);
        QApplication::processEvents();
        return dynamic_cast<chat::BaloonCell*>(
            screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, rows - 1}));
    }

    std::unique_ptr<web_test::FakeOperatorSetup> web_;
    std::unique_ptr<test::OperatorDirectory> directory_;
    std::unique_ptr<PeerProcess> kamailio_, answerer_, requester_;
    int port_ = 0;
    sip_test::SipEvents events_;
    std::shared_ptr<NgnStorageService> storage_;
    std::shared_ptr<NgnHistoryService> history_;
    messaging::iZavrelMessageManager::Context context_;
    std::unique_ptr<messaging::iZavrelMessageManager> manager_;
    std::unique_ptr<chat::EngineChatHost> host_;
    std::unique_ptr<screens::ChatEventRouter> router_;
    std::unique_ptr<screens::ChatBubbleActions> actions_;
    std::shared_ptr<chat::ChatViewController> screen_;
};

} // namespace

TEST_F(FriendRequestOverSip, AgreeAddsTheRequesterAtTheWebApiAndTheAcceptReachesHim) {
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    // An ASSERT inside receiveRequest only leaves that method; this wrapper also ends the test,
    // which would otherwise go on with a null screen_.
    ASSERT_NO_FATAL_FAILURE(receiveRequest());
    // 01002 is no contact yet: the bubble names him by his id.
    chat::BaloonCell* request = lastBubble();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->layout().text, "01002 request as your friend. ");
    ASSERT_NE(request->agreeButton(), nullptr);

    ut::tap(*request->agreeButton());
    // The answerer stops after its one MESSAGE, so this waits for the web API's answer and the way
    // back through kamailio together.
    ASSERT_TRUE(test::waitUntil([&] { return !answerer_->running(); }, 20000)) << answerer_->output();
    EXPECT_EQ(answerer_->exitCode(), 0) << "the accept did not reach 01002 as sent: " << answerer_->output();
    const auto forms = web_->fake().forms(3050);
    ASSERT_EQ(forms.size(), 1u);
    // The count comes first because at() throws on a missing key; a form without "contact" then
    // fails as a plain mismatch with "".
    EXPECT_EQ(forms[0].count("contact") ? forms[0].at("contact") : "", "01002");
    const auto friends = directory_->friendsOf("01001");
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].first, "01002");
    // Polled, since the accept reaching 01002 does not mean that the row has been redrawn. A null
    // bubble counts as not ready yet.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            chat::BaloonCell* b = lastBubble();
            return b && !b->agreeButton();
        },
        10000));
    EXPECT_EQ(lastBubble()->layout().text, "You have added 01002 as your friend. Start chatting!");
}

TEST_F(FriendRequestOverSip, RefusedAtTheWebApiNothingGoesBackAndAgreeStays) {
    // Set before the tap, so the single request to 3050 already meets the refusal.
    web_->fake().setReply(3050, R"({"code":0,"err":5,"info":"refused"})");
    ASSERT_TRUE(sip_test::registerAndWait(events_)) << kamailio_->output();
    ASSERT_NO_FATAL_FAILURE(receiveRequest());
    chat::BaloonCell* request = lastBubble();
    ASSERT_NE(request, nullptr);
    ASSERT_NE(request->agreeButton(), nullptr);

    ut::tap(*request->agreeButton());
    // The form has to have arrived first; without this wait the checks below would hold even if
    // the tap had done nothing.
    ASSERT_TRUE(test::waitUntil([&] { return web_->fake().forms(3050).size() == 1; }, 10000));
    EXPECT_TRUE(directory_->friendsOf("01001").empty());
    chat::BaloonCell* after = lastBubble();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after->agreeButton(), nullptr);
}
