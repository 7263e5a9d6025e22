// The crawl's chat server and its push-to-talk room: prosody with the account's chat user and Bob's,
// Bob's chat engine that makes the room, names it and asks the account in, the floor server sitting in
// it, and baresip registered at the registrar as the room's voice server. The registrar names the
// push-to-talk server in its REGISTER answer (kRegistrarTag in its X-Tag). Once the application has
// joined the room and Bob has written in it, the Messages list shows the room: its bar "Tap to join
// Push To Talk" opens the push-to-talk screen, its settings button the room's panel.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "tests/support/peer_process.h"

namespace ui {
class View;
class ViewController;
} // namespace ui

namespace zavrel::wiring {
class ZavrelApplication;
}

namespace zavrel::test {
class PttFloorServer;
struct XmppEngine;
} // namespace zavrel::test

namespace zavrel::test::crawl {

class Crawler;

class CrawlChatRoom {
public:
    // The push-to-talk server is the registrar itself (an X-Tag value).
    static constexpr const char* kRegistrarTag = "ptt=127.0.0.1";

    // The chat server for the account (whose chat password is its SIP one) and for Bob; null with the
    // error when it did not start.
    static std::unique_ptr<CrawlChatRoom> start(const std::string& account, const std::string& password,
                                                const std::string& bob, std::string* error);
    ~CrawlChatRoom();
    CrawlChatRoom(const CrawlChatRoom&) = delete;
    CrawlChatRoom& operator=(const CrawlChatRoom&) = delete;

    // The deployment's settings with the chat server's added.
    std::map<std::string, foundation::Value>
    withChatServer(std::map<std::string, foundation::Value> settings) const;

    // Once the application signed in at the registrar (on 127.0.0.1:registrarPort): the room made,
    // the voice server registered as it, the floor server in it, the application in it and its
    // message from Bob in the list. Empty when all is ready, else what is missing.
    std::string open(wiring::ZavrelApplication& app, int registrarPort);

    // The room's subject, which the Messages list shows as its row.
    static constexpr const char* kSubject = "Crew";

    // The push-to-talk screen's picture buttons, named as a person tells them ("Hold to talk", "Hide",
    // and "End" for the one that leaves the session); empty for any other button.
    static std::string pictureName(const ui::View& button);
    // The taps that show the push-to-talk screen again: joined from the room's bar, hidden, and shown
    // from the bar, which counts the people in the session.
    static std::vector<std::string> pushToTalkAgain();
    // Whether the crawl showed the push-to-talk screen again by those taps.
    static bool reachedAgain(const Crawler& crawler);
    // A room's chat and its panel are screens of their own, apart from a person's ("room"); so are
    // details that offer nothing to do (the user's own, "no actions"), apart from a participant's.
    static std::string screenKind(const ui::ViewController& screen);
    // True while the push-to-talk screen still works on a tap: its call connecting, or the screen
    // closing after the call has ended.
    static bool busy();
    // Part of the crawl's way home: ends the push-to-talk session, shown or hidden, and waits until its
    // screen has let go of it; and takes the chats list out of its editing mode (its Done), where a
    // tap on a row would not open the chat. False when the session did not end.
    static bool rest(wiring::ZavrelApplication& app);

private:
    CrawlChatRoom() = default;

    std::string account_, password_, bob_, room_;
    std::unique_ptr<PeerProcess> prosody_, voice_;
    std::unique_ptr<PttFloorServer> floor_;
    std::unique_ptr<XmppEngine> bobsChat_;
};

} // namespace zavrel::test::crawl
