/*
 * Sets up a push-to-talk room for the application under test and gives the crawl the names, tap
 * paths and resets it needs there. An object from start() holds the running chat server;
 * withChatServer() points the application at it, and open(), called once the application has
 * signed in, brings Bob, the voice server and the floor server into one room. The static functions
 * need no such object: they read the screens, mostly the one shared push-to-talk screen, to name
 * its buttons, tell when it is still working and end its session.
 */
#include "tests/app/crawler/crawl_chat_room.h"

#include <QApplication>
#include <algorithm>

#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryService.h"
#include "messaging/XMPPService.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/GroupChatSetting.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/ptt/PushToTalkViewController.h"
#include "screens/wiring/ZavrelApplication.h"
#include "screens/wiring/iZavrelAppDelegate.h"
#include "tests/app/crawler/screen_crawler.h"
#include "tests/fixtures/ptt_floor_server.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/screens/ptt/ptt_voice_peers.h"
#include "tests/support/wait_until.h"

namespace zavrel::test::crawl {

namespace {

// The limit holds for each wait by itself, so open(), which waits many times in a row, can take
// several times as long before it reports a failure.
constexpr int kWait = 30000;

using ptt::PushToTalkViewController;

// Waits with the main loop running: the chat service and the floor server live on it.
bool waitFor(const std::function<bool()>& ready) {
    return waitUntil(
        [&] {
            // Events are handled before the check, so that ready() sees what they have just
            // changed.
            QApplication::processEvents();
            return ready();
        },
        kWait);
}

} // namespace

std::unique_ptr<CrawlChatRoom> CrawlChatRoom::start(const std::string& account, const std::string& password,
                                                    const std::string& bob, std::string* error) {
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<CrawlChatRoom> chat(new CrawlChatRoom);
    chat->account_ = account;
    chat->password_ = password;
    chat->bob_ = bob;
    chat->prosody_ = fixtures::startXmppOperator({bob}, error);
    if (!chat->prosody_) return nullptr;
    // Returning null here also destroys the half-built object, and with it the server process it
    // already holds.
    if (!fixtures::addXmppUser(*chat->prosody_, account, "sip", password, error)) return nullptr;
    return chat;
}

// The parties leave while the chat server is still held: prosody_ is declared first of the owning
// pointers, so it is destroyed last. After a failed start() or open() some of these are null,
// hence the checks.
CrawlChatRoom::~CrawlChatRoom() {
    if (bobsChat_) bobsChat_->xmpp.disconnect();
    floor_.reset();
    if (voice_) voice_->stop();
}

std::map<std::string, foundation::Value>
CrawlChatRoom::withChatServer(std::map<std::string, foundation::Value> settings) const {
    // The port comes from the running server, so start() must have succeeded. The map is a copy:
    // an entry already under one of these keys is replaced there, and the caller's own map stays
    // as it was.
    settings["NETWORK_XMPP_SERVER"] = foundation::Value("127.0.0.1");
    settings["NETWORK_XMPP_SERVER_PORT"] = foundation::Value(int64_t(prosody_->port()));
    // The test server has no TLS.
    settings["NETWORK_XMPP_ALLOW_PLAIN"] = foundation::Value(true);
    return settings;
}

// Each step relies on the one before it, so the first wait that runs out ends the set-up and its
// text names the step that failed.
std::string CrawlChatRoom::open(wiring::ZavrelApplication& app, int registrarPort) {
    messaging::XMPPService* own = app.delegate()->xmppService();
    if (!own || !waitFor([&] { return own->connected(); }))
        return "the application's chat service never connected";
    bobsChat_ = std::make_unique<XmppEngine>("crawl_bob");
    bobsChat_->login(prosody_->port(), bob_);
    messaging::XMPPService& bobs = bobsChat_->xmpp;
    if (!waitFor([&] { return bobs.connected(); })) return "Bob's chat engine never connected";

    // Bob makes the room and asks the account in; the application joins the room the invitation names.
    room_ = messaging::XMPPService::genRandGroupId(bob_);
    // Handed over before the room is created, as no later call here names the account to the room.
    // With bob_ "bob" and account_ "alice" the last argument reads "bob,Bob;alice,Alice".
    bobs.addWillInviteList(room_, {account_ + "@sip"}, bob_ + ",Bob;" + account_ + ",Alice");
    bobs.xmppCreateOrJoinRoom(room_);
    // The subject is set on the room object, which the lookup returns as null until the room
    // exists. pushToTalkAgain() later finds the row by this subject.
    if (!waitFor([&] { return bobs.searchRoomFromId(room_) != nullptr; })) return "Bob's room was never made";
    bobs.setGroupSubject(bobs.searchRoomFromId(room_), kSubject);

    // Its voice server at the registrar, and the floor server among its occupants: the room holds a
    // push-to-talk session.
    std::string error;
    voice_ = startPttVoiceServer(messaging::XMPPService::getUserFromUri(room_),
                                 "127.0.0.1:" + std::to_string(registrarPort), "", &error);
    if (!voice_) return error;
    floor_ = std::make_unique<PttFloorServer>(prosody_->port());
    if (!floor_->waitConnected(kWait)) return "the floor server never connected";
    floor_->joinRoom(room_);

    if (!waitFor([&] { return own->searchRoomFromId(room_) != nullptr; }))
        return "the application never joined Bob's room";
    if (!waitFor([&] { return own->getRoomPTTFlag(room_); }))
        return "the application never saw the floor server in the room";
    // Sent only after the application is seen in the room. The wait below ends on any event in the
    // room's history, not on this text in particular.
    bobsChat_->manager->sendTextMessage("Hello crew", room_);
    auto history = engine::NgnEngine::getInstance()->getHistoryService();
    if (!waitFor([&] { return !history->partyEvents(room_).empty(); }))
        return "Bob's message never reached the application";
    // Its banner lies over the top of every window until it fades: the walk starts without it.
    if (!waitFor([] { return !ui::Banner::isVisible(); })) return "the banner of Bob's message never faded";
    return {};
}

// Buttons are told apart by address. An empty answer lets the test fall back on its fixture's own
// names.
std::string CrawlChatRoom::pictureName(const ui::View& button) {
    if (!PushToTalkViewController::isSharedOnScreen()) return {};
    const auto screen = PushToTalkViewController::shared();
    if (&button == &screen->tor()) return "Hold to talk";
    if (&button == &screen->audioButton()) return "Hide";
    if (&button == &screen->backbnt()) return "End";
    return {};
}

// These strings must match the crawler's own step texts exactly, since reachedAgain() compares
// whole paths. "Hide" is the name pictureName() gives, and the count of 1 holds only while nobody
// else is in the session.
std::vector<std::string> CrawlChatRoom::pushToTalkAgain() {
    return {"tab “" + ui::localized("Messages") + "”", "cell “" + std::string(kSubject) + "”",
            "button “" + ui::localized("Tap to join Push To Talk") + "”", "button “Hide”",
            // Only the user is in the session: the floor server names no other member.
            "button “1" + ui::localized(" people in the session") + "”"};
}

bool CrawlChatRoom::reachedAgain(const Crawler& crawler) {
    const std::vector<std::string> again = pushToTalkAgain();
    return std::any_of(crawler.screens().begin(), crawler.screens().end(), [&](const ScreenRecord& r) {
        return r.path == again && unqualified(r.name) == PushToTalkViewController::kInterfaceName;
    });
}

std::string CrawlChatRoom::screenKind(const ui::ViewController& screen) {
    if (auto* chat = dynamic_cast<const screens::chat::ChatViewController*>(&screen))
        return messaging::XMPPService::isMUCChat(chat->remoteParty()) ? "room" : "";
    if (auto* panel = dynamic_cast<const screens::chat::GroupChatSetting*>(&screen))
        return panel->isGroupChat() ? "room" : "";
    // The user's own details (the panel's own row) offer nothing to do; a participant's offer calls,
    // messages and a favourite.
    if (auto* details = dynamic_cast<const contacts::ContactDetailsController*>(&screen))
        return details->buttons().right.empty() && !details->buttons().footerEnabled ? "no actions" : "";
    // Empty means the class alone tells the screen apart.
    return {};
}

bool CrawlChatRoom::busy() {
    const auto screen = PushToTalkViewController::shared();
    if (screen->isCloseTimerRunning()) return true;
    const auto& call = screen->avSession();
    // Call states are compared by order: anything before in-call counts as still connecting, while
    // no call at all, or one answered or ended, does not.
    return call && call->getState() < call::kCallInCall;
}

bool CrawlChatRoom::rest(wiring::ZavrelApplication& app) {
    for (const auto& tab : app.delegate()->tabBarController()->viewControllers()) {
        auto* nav = dynamic_cast<ui::NavigationController*>(tab.get());
        auto* list =
            nav && !nav->viewControllers().empty()
                ? dynamic_cast<screens::chat::MessagesViewController*>(nav->viewControllers().front().get())
                : nullptr;
        if (!list) continue;
        // Only a Done item is triggered, so a list that is not being edited keeps whatever other
        // button stands there.
        if (auto done = list->navigationItem().leftBarButtonItem();
            done && done->systemItem() == ui::BarButtonSystemItem::Done)
            done->trigger();
    }
    const auto screen = PushToTalkViewController::shared();
    // A call already terminating is left to finish by itself; back() is only for one still
    // connecting or going on.
    if (const auto& call = screen->avSession(); call && call->getState() < call::kCallTerminating)
        screen->back();
    // All three must hold: the call released, the closing timer stopped and the screen gone.
    // Otherwise the next path would start on a screen still closing.
    return waitFor(
        [&] { return !screen->avSession() && !screen->isCloseTimerRunning() && !screen->isOnScreen(); });
}

} // namespace zavrel::test::crawl
