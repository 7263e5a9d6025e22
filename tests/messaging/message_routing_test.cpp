// Chat routing and the handling of incoming XMPP messages, over a real history database. The SIP
// side is a recording sender (the SIP service implements the same interface).
#include <gtest/gtest.h>

#include <thread>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipMessageSender.h"
#include "engine/services/NgnStorageService.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"
#include "tests/support/wait_until.h"

namespace zavrel::messaging {
namespace {

using engine::NgnHistoryEvent;
using engine::NgnHistorySMSEvent;

// Plays the SIP side: it records what it is asked to send and returns accept as the immediate
// result. No answer comes by itself; a test gives one by calling the recorded whenAnswered.
class RecordingSipSender : public engine::NgnSipMessageSender {
public:
    bool sendSipMessage(const std::string& user, const std::string& content, const std::string& type,
                        std::function<void(bool)> whenAnswered, const std::string& msgId) override {
        // The send is recorded even when accept is false, so the size of sent counts attempts and
        // not successes.
        sent.push_back({user, content, type, std::move(whenAnswered), msgId});
        return accept;
    }
    struct Sent {
        std::string user, content, type;
        std::function<void(bool)> whenAnswered; // what the SIP side runs on the peer's answer (or none)
        std::string msgId;
    };
    std::vector<Sent> sent;
    // False makes sendSipMessage refuse at once, which is different from a peer that refuses later
    // through whenAnswered(false).
    bool accept = true;
};

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in a
// function that returns one.
XMPPStanzaPtr stanza(const std::string& xml) {
    auto s = XMPPStanza::parse(xml);
    EXPECT_TRUE(s) << xml;
    return s;
}

// Sets up a manager over a real history, an XMPP service that no test here connects, and the
// recording SIP sender. What the manager posts is collected in chats and notes, in order of
// arrival.
class MessageRouting : public ::testing::Test {
protected:
    void SetUp() override {
        storage = std::make_shared<engine::NgnStorageService>();
        // The profile takes the name of the running test, which keeps the stored messages of
        // different tests apart.
        storage->setProfile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        history = std::make_shared<engine::NgnHistoryService>(storage);
        ASSERT_TRUE(history->start());
        iZavrelMessageManager::Context c;
        c.xmpp = &xmpp;
        c.history = history;
        c.sip = &sip;
        c.ownServiceId = [] { return std::string("1000"); };
        // Only 2000 counts as a private friend; the other users in these tests are not.
        c.isMyPrivateFriend = [](const std::string& uri) { return uri == "2000"; };
        c.postChatEvent = [this](std::shared_ptr<engine::NgnMessagingEventArgs> e) { chats.push_back(e); };
        c.postNotification = [this](const std::string& name, foundation::ObjectPtr) {
            notes.push_back(name);
        };
        // The context points at xmpp and sip without owning them. Both are declared before
        // manager, so they are destroyed after it.
        manager = std::make_unique<iZavrelMessageManager>(c);
    }
    void TearDown() override { storage->stop(); }

    // Stores an outgoing message in the history before returning it, so that replies can find it
    // by its id. It starts with status 1, and the receipt tests take a change from 1 as the sign
    // that a receipt was accepted.
    std::shared_ptr<NgnHistorySMSEvent> outgoing(const std::string& party, const std::string& body,
                                                 const std::string& type = "text/plain") {
        auto e = std::make_shared<NgnHistorySMSEvent>(engine::HistoryEventStatus_Outgoing, party, bytes(body),
                                                      type);
        // Ids made from the creation time repeat within 10 ms; each test message gets its own.
        e->setMsgId("t" + std::to_string(++serial));
        history->addEvent(e);
        return e;
    }
    // Uploads answered by the web API at http://web.example.
    void useWebApi() {
        // setContext receives a complete new context, so hooks left out here, such as
        // postChatEvent and ownServiceId, are unset in the tests that call this.
        iZavrelMessageManager::Context c;
        c.xmpp = &xmpp;
        c.history = history;
        c.sip = &sip;
        c.webUrl = [](const std::string& path) { return "http://web.example" + path; };
        manager->setContext(c);
    }
    // Uses at(), so a missing event throws and fails the test instead of reading past the end.
    std::string payload(size_t i) const {
        const auto& p = chats.at(i)->payload();
        return std::string(p.begin(), p.end());
    }

    foundation::NotificationCenter center;
    // Takes center by reference at construction, so center has to be declared first.
    XMPPService xmpp{center};
    RecordingSipSender sip;
    std::shared_ptr<engine::NgnStorageService> storage;
    std::shared_ptr<engine::NgnHistoryService> history;
    std::unique_ptr<iZavrelMessageManager> manager;
    std::vector<std::shared_ptr<engine::NgnMessagingEventArgs>> chats;
    std::vector<std::string> notes;
    // Counts up within one test and gives ids t1, t2 and so on.
    int serial = 0;
};

TEST_F(MessageRouting, APersonGoesOverSipAndARoomThroughTheRoom) {
    auto person = outgoing("sip:42@realm", "hello");
    manager->sendMessage(person);
    ASSERT_EQ(sip.sent.size(), 1u);
    // The SIP side gets the bare user name: sip:42@realm becomes 42.
    EXPECT_EQ(sip.sent[0].user, "42");
    EXPECT_EQ(sip.sent[0].content, "hello");
    EXPECT_EQ(sip.sent[0].type, "text/plain");
    EXPECT_EQ(sip.sent[0].msgId, person->msgId()) << "the peer stores the id its receipts will name";
    // Being sent until the peer answers.
    EXPECT_EQ(person->status(), 1);
    EXPECT_EQ(person->messageStatus(), 4);

    sip.accept = false; // a refused SIP send is a failure, not "sent"
    auto refused = outgoing("43", "hello");
    manager->sendMessage(refused);
    // A refused SIP send sets status 8 and messageStatus 3 as soon as sendMessage returns, with no
    // answer to wait for.
    EXPECT_EQ(refused->status(), 8);
    EXPECT_EQ(refused->messageStatus(), 3);

    // The same body to a room that is not joined: nothing over SIP, and the message fails visibly.
    auto room = outgoing("g1@conference.sip", "hello");
    manager->sendMessage(room);
    // The two entries are the accepted and the refused send to persons; the room message added
    // none.
    EXPECT_EQ(sip.sent.size(), 2u);
    // The room message ends with status 8 but messageStatus 4, unlike the refused SIP send with
    // its 8 and 3.
    EXPECT_EQ(room->messageStatus(), 4);
    EXPECT_EQ(room->sender(), "Me");
    EXPECT_EQ(room->status(), 8);
}

// A person's scheduled message is for the chat service to send at its time: never a SIP MESSAGE, which
// would arrive at once; without the service it fails visibly (the connected road is tested from the
// application against prosody).
TEST_F(MessageRouting, APersonsScheduledMessageNeverGoesOverSip) {
    auto later = outgoing("sip:42@realm", "see you at five");
    // The schedule is what sets this message apart: the same kind of message to the same person
    // without one goes out over SIP.
    later->setSchedule(2e9);
    manager->sendMessage(later);
    EXPECT_TRUE(sip.sent.empty());
    EXPECT_EQ(later->status(), 8);
    EXPECT_EQ(later->messageStatus(), 4);
}

TEST_F(MessageRouting, TextEntryStoresTheEventAndFailsForARoomWhileDisconnected) {
    // The two send methods create and store the history event themselves, so this test passes in
    // plain text and looks the events up afterwards.
    manager->sendTextMessage("to the room", "g2@conference.sip");
    manager->sendSipMessage("plain", "sip:55@realm");
    manager->sendSipMessage("", "55");                 // refused: empty
    manager->sendSipMessage("x", "g2@conference.sip"); // refused: a room
    // One event for the room shows that the refused calls stored nothing: a stored message to g2
    // from sendSipMessage would make it two.
    const auto roomEvents = history->partyEvents("g2@conference.sip");
    ASSERT_EQ(roomEvents.size(), 1u);
    EXPECT_EQ(roomEvents.begin()->second->status(), 8);
    // The text sent to sip:55@realm is found under the bare name 55, and the empty text left no
    // second event.
    const auto personEvents = history->partyEvents("55");
    ASSERT_EQ(personEvents.size(), 1u);
    EXPECT_EQ(personEvents.begin()->second->status(), 1);
    // Of the four calls only the plain text to 55 reached the SIP side.
    EXPECT_EQ(sip.sent.size(), 1u);
}

// A person's message reads as the peer's answer says (answers come from the SIP side's thread): being
// sent until then, delivered on its 2xx, failed on a refusal or no answer at all. Until the answer the
// history file holds it as failed, so a program ended meanwhile shows it not sent after its restart;
// the answer then writes what it said. A seen receipt that came first keeps its word.
TEST_F(MessageRouting, APersonsMessageReadsAsThePeersAnswerSays) {
    // status and messageStatus are expected in the live event, stored in the history file. The two
    // differ while an answer is outstanding: the live event has status 1, the file has 8.
    struct Case {
        const char* what;
        std::optional<bool> delivered; // none: no answer yet
        bool seenFirst;
        int status, messageStatus, stored;
    } cases[] = {
        {"no answer yet", std::nullopt, false, 1, 4, 8},
        {"2xx", true, false, 32, 6, 32},
        {"refused or timed out", false, false, 8, 3, 8},
        {"seen receipt before the 2xx", true, true, 128, 6, 128},
    };
    // A second service over the same storage. Each start() below reads the file again, as a
    // restarted program would, so the result does not come from the live event.
    engine::NgnHistoryService reloaded(storage);
    for (const auto& c : cases) {
        auto person = outgoing("42", c.what);
        manager->sendMessage(person);
        ASSERT_TRUE(sip.sent.back().whenAnswered) << c.what;
        // The seen receipt arrives while the answer is still outstanding. The 2xx that follows
        // must not lower 128 to 32.
        if (c.seenFirst)
            manager->xmppChatMessageIncoming(
                stanza(R"(<message from="42@sip/r"><x xmlns="jabber:x:event"><id>)" + person->msgId() +
                       "</id><displayed/></x></message>"));
        if (c.delivered) {
            // Calls back from another thread, as the SIP side does. After join() the callback has
            // returned, but the event may be updated later, hence the wait on awaitingAnswer().
            std::thread([&] { sip.sent.back().whenAnswered(*c.delivered); }).join();
            ASSERT_TRUE(test::waitUntil([&] { return !person->awaitingAnswer(); })) << c.what;
        }
        EXPECT_EQ(person->status(), c.status) << c.what;
        EXPECT_EQ(person->messageStatus(), c.messageStatus) << c.what;
        ASSERT_TRUE(reloaded.start());
        ASSERT_TRUE(reloaded.eventWithId(person->id())) << c.what;
        EXPECT_EQ(reloaded.eventWithId(person->id())->status(), c.stored) << c.what;
    }

    // Texts typed to a person and commands: the texts are stored before they go and follow their
    // answers the same way; commands have no chat message to mark.
    sip.sent.clear();
    // The list has just been emptied, so indexes 0, 1 and 2 stand for the text to 55, the text to
    // 56 and the command.
    manager->sendSipMessage("plain", "55");
    manager->sendTextMessage("typed", "sip:56@realm");
    manager->sendContactMessage("add_contact", "3000");
    ASSERT_EQ(sip.sent.size(), 3u);
    // A command has no history event whose state an answer could change, so it is sent without a
    // callback.
    EXPECT_FALSE(sip.sent[2].whenAnswered);
    for (const char* party : {"55", "56"}) {
        const auto events = history->partyEvents(party);
        ASSERT_EQ(events.size(), 1u) << party;
        const auto event = events.begin()->second;
        // Comparing with a std::string compares the text and not the pointers: 55 picks entry 0,
        // 56 picks entry 1. The id sent to the peer must equal the stored one, or later receipts
        // would not find the message.
        EXPECT_EQ(event->msgId(), sip.sent[party == std::string("55") ? 0 : 1].msgId) << party;
        ASSERT_TRUE(reloaded.start());
        EXPECT_EQ(reloaded.eventWithId(event->id())->status(), 8) << party << ": not answered yet";
    }
    sip.sent[0].whenAnswered(true);
    sip.sent[1].whenAnswered(false);
    // The answers are applied after the callbacks return, so this waits: 55 was delivered and goes
    // to 32, 56 was refused and goes to 8.
    ASSERT_TRUE(test::waitUntil([&] {
        return history->partyEvents("55").begin()->second->status() == 32 &&
               history->partyEvents("56").begin()->second->status() == 8;
    }));
}

TEST_F(MessageRouting, ReceiptsOnlyMoveForward) {
    // Each case puts a message at startStatus, feeds in the receipts in the given order and checks
    // the final state. In these cases the order of strength is 16 for the server, 32 for delivered
    // and 128 for seen.
    struct Case {
        const char* what;
        int startStatus;
        std::vector<const char*> receipts; // S server, D delivered, Y seen
        int status, messageStatus;
    } cases[] = {
        {"server", 1, {"S"}, 16, 5},
        {"server then delivered", 1, {"S", "D"}, 32, 6},
        {"seen before delivered", 1, {"Y", "D"}, 128, 6},
        {"server after delivered", 1, {"D", "S"}, 32, 6},
        // Failed is this side's guess (the answer was lost): the server's word leaves it, the person's
        // receipt outweighs it, and being read wins over being delivered again.
        {"failed stays failed on the server's word", 8, {"S"}, 8, 0},
        {"failed, then delivered", 8, {"D"}, 32, 6},
        {"failed, then seen", 8, {"Y"}, 128, 6},
        {"failed, seen, then delivered again", 8, {"Y", "D"}, 128, 6},
    };
    // The receipts of a room message come from a member of the room.
    XMPPRoomRecords::addParticipantReplaceOld("g3@conference.sip", "7");
    for (const auto& c : cases) {
        auto e = outgoing("g3@conference.sip", c.what);
        e->setStatus(c.startStatus);
        // Writes the start state to the history too, so that the event and its stored record agree
        // before the first receipt.
        history->updateEvent(e);
        const std::string id = e->msgId();
        for (const char* r : c.receipts) {
            std::string xml;
            // The two kinds of receipt carry the message id in different places: the server's as
            // the id attribute of the message, a person's in an id element inside the x element.
            if (r[0] == 'S')
                xml = R"(<message from="service.sip" id=")" + id +
                      R"("><x xmlns="jabber:x:sevent"><sent/></x></message>)";
            if (r[0] == 'D')
                xml = R"(<message from="7@sip/r"><x xmlns="jabber:x:event"><id>)" + id +
                      "</id><delivered/></x></message>";
            if (r[0] == 'Y')
                xml = R"(<message from="7@sip/r"><x xmlns="jabber:x:event"><id>)" + id +
                      "</id><displayed/></x></message>";
            manager->xmppChatMessageIncoming(stanza(xml));
        }
        // For seen before delivered, Y lifts the status from 1 to 128 and the later D leaves it
        // there; messageStatus is 6 either way.
        EXPECT_EQ(e->status(), c.status) << c.what;
        EXPECT_EQ(e->messageStatus(), c.messageStatus) << c.what;
        // Looks the message up again by its id, so the history has to show the same state as the
        // event held by the test.
        EXPECT_EQ(history->eventWithMsgId(id)->status(), c.status) << c.what;
    }
    // A receipt for an unknown id changes nothing and does not fail.
    manager->xmppChatMessageIncoming(
        stanza(R"(<message><x xmlns="jabber:x:event"><id>nope</id><delivered/></x></message>)"));
}

// Receipts and server replies move a message only when they come from whom they may: the server's
// from the service component, delivery and seen receipts from the message's party (a member of the
// room for a room message). Anything else is dropped.
TEST_F(MessageRouting, ReceiptsFromStrangersAreDropped) {
    // Makes 7 a member of g8, while 8 stays a stranger. Membership decides whether a seen receipt
    // counts for a room message.
    XMPPRoomRecords::addParticipantReplaceOld("g8@conference.sip", "7");
    // moves tells whether the receipt may change the message. User and host both have to match the
    // party: 42@sip/phone is accepted for 42, while 43@sip/phone and 42@ptt/x are not.
    struct Case {
        const char* what;
        const char* party;
        const char* kind; // sent, delivered, displayed, schedule
        const char* from;
        bool moves;
    } cases[] = {
        {"delivered from the person", "42", "delivered", "42@sip/phone", true},
        {"delivered from the person, sip uri party", "sip:42@realm", "delivered", "42@sip", true},
        {"delivered from another user", "42", "delivered", "43@sip/phone", false},
        {"delivered from the same name on another host", "42", "delivered", "42@ptt/x", false},
        {"delivered without sender", "42", "delivered", "", false},
        {"seen from another user", "42", "displayed", "43@sip/phone", false},
        {"seen from a room member", "g8@conference.sip", "displayed", "7@sip/r", true},
        {"seen from a stranger to the room", "g8@conference.sip", "displayed", "8@sip/r", false},
        {"seen from the room itself", "g8@conference.sip", "displayed", "g8@conference.sip/7", false},
        {"server receipt from the component", "42", "sent", "service.sip", true},
        {"server receipt from a user", "42", "sent", "43@sip/phone", false},
        {"schedule reply from a user", "g8@conference.sip", "schedule", "43@sip/phone", false},
    };
    for (const auto& c : cases) {
        auto e = outgoing(c.party, c.what);
        const std::string id = e->msgId();
        // An empty from leaves the attribute out altogether, which tests a message with no sender
        // and not one with an empty sender.
        const std::string from = *c.from ? std::string(" from=\"") + c.from + "\"" : std::string();
        std::string xml;
        // string_view compares the text; comparing the char pointers directly would compare
        // addresses.
        if (std::string_view(c.kind) == "sent")
            xml = "<message" + from + " id=\"" + id + R"("><x xmlns="jabber:x:sevent"><sent/></x></message>)";
        else if (std::string_view(c.kind) == "schedule")
            xml = "<message" + from + " id=\"" + id +
                  R"("><body>{"code":1}</body><x xmlns="jabber:x:schedule_event"/></message>)";
        else
            xml = "<message" + from + R"(><x xmlns="jabber:x:event"><id>)" + id + "</id><" + c.kind +
                  "/></x></message>";
        manager->xmppChatMessageIncoming(stanza(xml));
        // The message starts at 1, so another value means the receipt was accepted. Which value it
        // becomes is checked in ReceiptsOnlyMoveForward.
        EXPECT_EQ(e->status() != 1, c.moves) << c.what;
        EXPECT_EQ(history->eventWithMsgId(id)->status() != 1, c.moves) << c.what;
    }
}

TEST_F(MessageRouting, ScheduleRepliesFindTheMessageByItsId) {
    auto accepted = outgoing("g4@conference.sip", "later");
    auto refused = outgoing("g4@conference.sip", "never");
    // "id" is the first attribute here: the reply is matched by name, not by position.
    manager->xmppChatMessageIncoming(
        stanza(R"(<message id=")" + accepted->msgId() +
               R"(" from="service.sip" to="me@sip/r" type="chat"><body>{"code":1,"id":"srv-9"}</body>)"
               R"(<x xmlns="jabber:x:schedule_event"/></message>)"));
    // Code 1 with an id means the server took the message. The message gives up its own id for
    // srv-9, and the next reply finds it by that id.
    EXPECT_EQ(accepted->messageStatus(), 4);
    EXPECT_EQ(accepted->msgId(), "srv-9");
    // The same code 1 but no id in the body: the message is marked as failed, with status 8 and
    // messageStatus 8.
    manager->xmppChatMessageIncoming(stanza(
        R"(<message id=")" + refused->msgId() +
        R"(" from="service.sip"><body>{"code":1}</body><x xmlns="jabber:x:schedule_event"/></message>)"));
    EXPECT_EQ(refused->status(), 8);
    EXPECT_EQ(refused->messageStatus(), 8);

    // Here the message element has no id attribute; the id in the JSON body leads to the message.
    // Code 2 marks it as delivered.
    manager->xmppChatMessageIncoming(
        stanza(R"(<message from="service.sip"><body>{"code":2,"id":"srv-9"}</body>)"
               R"(<x xmlns="jabber:x:schedule_event"/></message>)"));
    EXPECT_EQ(accepted->status(), 32);
    EXPECT_EQ(accepted->messageStatus(), 6);
    // Three replies were handled but just one notification was posted, so a schedule list is not
    // refreshed for every reply.
    EXPECT_EQ(notes, (std::vector<std::string>{kREFESHSCHEDULELIST}));
    // Bodies that are not JSON objects change nothing.
    for (const char* body : {"", "not json", "[1,2]", R"({"code":7})"})
        manager->xmppChatMessageIncoming(stanza(std::string(R"(<message from="service.sip"><body>)") + body +
                                                R"(</body><x xmlns="jabber:x:schedule_event"/></message>)"));
    // Empty text, broken JSON, an array and the unknown code 7 have all been handled by now, and
    // the delivered message is unchanged.
    EXPECT_EQ(accepted->status(), 32);
}

TEST_F(MessageRouting, IncomingChatBecomesTheSipChatEvent) {
    manager->xmppChatMessageIncoming(
        stanza(R"(<message type="chat" from="77@sip/phone" id="m1"><body>hi</body>)"
               R"(<timestamp>123</timestamp><delay xmlns="urn:xmpp:delay"/></message>)"));
    ASSERT_EQ(chats.size(), 1u);
    // The XMPP message is handed on as the event type that SIP chat uses, with fixed values for
    // session, type and phrase, so the receiving code needs no second path.
    EXPECT_EQ(chats[0]->sessionId(), 100);
    EXPECT_EQ(chats[0]->eventType(), 4);
    EXPECT_EQ(chats[0]->sipPhrase(), "Incoming Request.");
    EXPECT_EQ(payload(0), "hi");
    // Two forms of the sender 77@sip/phone: username is the bare user, from keeps the host. The
    // resource is dropped in both.
    EXPECT_EQ(chats[0]->getExtraStringWithKey("username"), "77");
    EXPECT_EQ(chats[0]->getExtraStringWithKey("from"), "77@sip");
    EXPECT_EQ(chats[0]->getExtraStringWithKey("time"), "123");
    EXPECT_EQ(chats[0]->getExtraStringWithKey("msgId"), "m1");
    EXPECT_EQ(chats[0]->getExtraStringWithKey("contentType"), "text/plain");

    // A message already in the history from the same sender is a duplicate; the same id from another
    // sender, or on one of our own messages, is another message.
    auto stored = outgoing("g5@conference.sip", "x");
    // outgoing() is used to store the record, which is then turned into a received one. In a room
    // the party is the room itself, so the sender has to be set separately.
    stored->setStatus(engine::HistoryEventStatus_Incoming);
    stored->setSender("77");
    history->updateEvent(stored);
    // Stays outgoing: its id in a message from another member must not make that message a
    // duplicate.
    auto mine = outgoing("g5@conference.sip", "mine");
    auto personal = outgoing("78", "from 78");
    // No sender is set here; in a one-to-one chat the party, 78, already identifies who sent the
    // message.
    personal->setStatus(engine::HistoryEventStatus_Incoming);
    history->updateEvent(personal);
    // Received pictures whose download failed: a rejoin delivers them again.
    auto roomPicture = outgoing("g5@conference.sip", "<photo src=\"http://127.0.0.1:9/a.jpg\"/>");
    // A failed download still counts as received. Without that, a redelivered picture would appear
    // a second time in the chat.
    roomPicture->setStatus(engine::HistoryEventStatus_DownloadFailed);
    roomPicture->setSender("77");
    history->updateEvent(roomPicture);
    auto picture = outgoing("78", "<photo src=\"http://127.0.0.1:9/b.jpg\"/>");
    picture->setStatus(engine::HistoryEventStatus_DownloadFailed);
    history->updateEvent(picture);
    // Each xml is just the opening tag with sender and id; the loop adds the same body and the
    // closing tag, so the cases differ in nothing but sender, id and chat type.
    struct Case {
        const char* what;
        std::string xml;
        bool duplicate;
    } cases[] = {
        {"same room sender",
         R"(<message type="groupchat" from="g5@conference.sip/77" id=")" + stored->msgId() + "\">", true},
        {"another room member",
         R"(<message type="groupchat" from="g5@conference.sip/79" id=")" + stored->msgId() + "\">", false},
        {"our own message's id",
         R"(<message type="groupchat" from="g5@conference.sip/79" id=")" + mine->msgId() + "\">", false},
        {"same person", R"(<message type="chat" from="78@sip/p" id=")" + personal->msgId() + "\">", true},
        {"another person", R"(<message type="chat" from="80@sip/p" id=")" + personal->msgId() + "\">", false},
        {"same room sender, download failed",
         R"(<message type="groupchat" from="g5@conference.sip/77" id=")" + roomPicture->msgId() + "\">",
         true},
        {"same person, download failed",
         R"(<message type="chat" from="78@sip/p" id=")" + picture->msgId() + "\">", true},
    };
    for (const auto& c : cases) {
        // The events add up over the cases, so each case is judged by growth: 0 for a duplicate, 1
        // for a new message.
        const size_t before = chats.size();
        manager->xmppChatMessageIncoming(stanza(c.xml + "<body>again</body></message>"));
        EXPECT_EQ(chats.size(), before + (c.duplicate ? 0 : 1)) << c.what;
    }
}

TEST_F(MessageRouting, MediaBodiesAreBuiltFromTheLinkAndCaption) {
    // file goes inside the file element of the stanza, body is the caption, and expected is the
    // resulting markup without its XML header line.
    struct Case {
        const char* file;
        const char* body;
        const char* expected;
    } cases[] = {
        {"<type>photo</type><src>http:\\/\\/h\\/a.jpg</src>", "", "<img src=\"http://h/a.jpg\" />"},
        {"<type>video</type><src>http://h/v.mp4</src>", "look &amp; see",
         "<video src=\"http://h/v.mp4\" >look &amp; see</video>"},
        {"<type>location</type><src>http://h/m.png</src><location>48.1,11.5</location>", "",
         "<location value=\"48.1,11.5\" img=\"http://h/m.png\" />"},
        {"<type>location</type><src>http://h/m.png</src><location>48.1</location>", "here",
         "<location value=\"48.1,\" img=\"http://h/m.png\" >here</location>"},
    };
    for (const auto& c : cases) {
        // Emptied per case so that payload(0) belongs to the case being tested.
        chats.clear();
        manager->xmppChatMessageIncoming(
            stanza(std::string(R"(<message type="groupchat" from="g6@conference.sip/9"><body>)") + c.body +
                   "</body><extension><type>media</type></extension><file>" + c.file + "</file></message>"));
        ASSERT_EQ(chats.size(), 1u) << c.file;
        // Without a caption the element closes itself; with one, the caption becomes its content
        // and stays escaped, as in look &amp; see. Escaped slashes in the link become plain ones,
        // and a location with one number, 48.1, keeps its comma with nothing after it.
        EXPECT_EQ(payload(0), std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n") + c.expected);
        EXPECT_EQ(chats[0]->getExtraStringWithKey("contentType"), "text/html");
        // In a room, username holds the room's address, so the message is filed under the room,
        // and from holds the member: 9, taken from the resource.
        EXPECT_EQ(chats[0]->getExtraStringWithKey("username"), "g6@conference.sip");
        EXPECT_EQ(chats[0]->getExtraStringWithKey("from"), "9");
    }
}

TEST_F(MessageRouting, ServerMessagesFriendRequestsSubjectsAndChatStates) {
    manager->xmppChatMessageIncoming(
        stanza(R"(<message type="chat" from="service.sip"><body/><x xmlns="jabber:x:delay"/>)"
               R"(<timestamp>1700000000000000</timestamp></message>)"));
    // A message from the service with the delay element sets the offline point from its timestamp
    // and does not show up as chat.
    EXPECT_EQ(xmpp.offlinePoint(), 1700000000000000.0);
    EXPECT_TRUE(chats.empty());

    manager->xmppChatMessageIncoming(
        stanza(R"(<message type="chat" from="3000@sip/a" to="1000@sip" id="f1">)"
               R"(<x xmlns="jabber:x:zavrel:command"><add_contact>-1</add_contact></x></message>)"));
    manager->xmppChatMessageIncoming(
        stanza(R"(<message type="chat" from="3000@sip/a" to="1000@sip" id="f2">)"
               R"(<x xmlns="jabber:x:zavrel:command"><add_contact>1</add_contact></x></message>)"));
    manager->xmppChatMessageIncoming(
        stanza(R"(<message type="chat" from="3000@sip/a" to="1000@sip" id="f3">)"
               R"(<x xmlns="jabber:x:zavrel:command"><add_contact>5</add_contact></x></message>)"));
    // Three requests give two events: -1 becomes an invite and 1 an accept, while the value 5 is
    // dropped.
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(payload(0), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<command cmd=\"friend\" "
                          "value=\"invite\" mid=\"1000\" />");
    EXPECT_EQ(payload(1), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<command cmd=\"friend\" "
                          "value=\"accept\" mid=\"1000\" />");
    // username is the person who asked, 3000. from is the user the request was addressed to, 1000,
    // which is also the mid in the command.
    EXPECT_EQ(chats[0]->getExtraStringWithKey("username"), "3000");
    EXPECT_EQ(chats[0]->getExtraStringWithKey("from"), "1000");

    manager->xmppChatMessageIncoming(
        stanza(R"(<message type="groupchat" from="g7@conference.sip/5"><subject>New</subject></message>)"));
    // The subject goes into the room records, so later lookups find it without another message
    // from the room.
    EXPECT_EQ(XMPPRoomRecords::getStoredRoomSubject("g7@conference.sip"), "New");
    manager->xmppChatMessageIncoming(stanza(
        R"(<message type="chat" from="5@sip"><composing xmlns="http://jabber.org/protocol/chatstates"/></message>)"));
    manager->xmppChatMessageIncoming(stanza(
        R"(<message type="chat" from="5@sip"><gone xmlns="http://jabber.org/protocol/chatstates"/></message>)"));
    // The subject change posts one notification, and the two chat state messages together post a
    // single kChatStateChanged.
    EXPECT_EQ(notes, (std::vector<std::string>{kXMPP_ROOM_DID_SUBJECT_CHANGE, kChatStateChanged}));

    sip.sent.clear();
    // The outgoing counterpart of the requests above: add_contact is sent over SIP as an invite
    // command with its own content type.
    manager->sendContactMessage("add_contact", "3000");
    ASSERT_EQ(sip.sent.size(), 1u);
    EXPECT_EQ(sip.sent[0].type, "application/cmd+xml");
    EXPECT_NE(sip.sent[0].content.find("value=\"invite\""), std::string::npos);
}

TEST_F(MessageRouting, ForwardingSendsACopyOrUploadsAFailedMediumAgain) {
    auto text = outgoing("42", "forward me");
    manager->forwardMessage(text, "sip:43@realm");
    ASSERT_EQ(sip.sent.size(), 1u);
    // The copy goes to the new person, 43, with the body unchanged.
    EXPECT_EQ(sip.sent[0].user, "43");
    EXPECT_EQ(sip.sent[0].content, "forward me");
    // The copy is a history event of its own, found under the address passed to forwardMessage.
    EXPECT_EQ(history->partyEvents("sip:43@realm").size(), 1u);

    std::vector<std::shared_ptr<NgnHistorySMSEvent>> uploads;
    iZavrelMessageManager::Context c;
    c.history = history;
    c.sip = &sip;
    // Records the request and reports that the upload was accepted. Nothing finishes it, so the
    // message stays in the state before sending.
    c.upload = [&](const std::shared_ptr<NgnHistorySMSEvent>& e) {
        uploads.push_back(e);
        return true;
    };
    manager->setContext(c);
    auto failed = outgoing(
        "42", "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<img src=\"http://h/a.jpg\" />", "text/html");
    // Status 8 together with a local address makes this a medium whose upload can be repeated. Its
    // link may never have worked, so a plain copy of the body would be of no use to the receiver.
    failed->setStatus(8);
    failed->getSMSParser()->setUrlLocal("file:///tmp/a.jpg");
    manager->forwardMessage(failed, "44");
    ASSERT_EQ(uploads.size(), 1u);
    // The copy starts with messageStatus 1, and it keeps the local address so that the upload can
    // find the file.
    EXPECT_EQ(uploads[0]->messageStatus(), 1);
    EXPECT_EQ(uploads[0]->sender(), "Me");
    EXPECT_EQ(uploads[0]->getSMSParser()->urlLocal(), "file:///tmp/a.jpg");
    EXPECT_EQ(sip.sent.size(), 1u); // sent only once the upload finishes
}

TEST_F(MessageRouting, UploadRepliesDecideWhetherTheMessageGoesOut) {
    useWebApi();
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<img src=\"file:///tmp/x.jpg\" />";
    // result tells whether the transfer worked and reply is the server's text. Both must be good:
    // Done with an id in f sends the message, while a failed transfer outweighs a good reply.
    struct Case {
        bool result;
        const char* reply;
        int status, messageStatus;
    } cases[] = {
        {true, R"({"i":"Done","f":"42"})", 1, 4}, // sent: being sent until the peer answers
        {true, R"({"i":"Fail"})", 8, 3},
        {true, "not json", 8, 3},
        {false, R"({"i":"Done","f":"42"})", 8, 3},
    };
    for (const auto& k : cases) {
        sip.sent.clear();
        auto e = outgoing("88", body, "text/html");
        // The same address as in the body: it is the one to be replaced by the download address.
        e->getSMSParser()->setUrlLocal("file:///tmp/x.jpg");
        manager->finishUpload(e, k.result, k.reply);
        // The bad cases end at 8 and 3, the same pair a refused SIP send gives.
        EXPECT_EQ(e->status(), k.status) << k.reply;
        EXPECT_EQ(e->messageStatus(), k.messageStatus) << k.reply;
        if (k.status == 1) {
            ASSERT_EQ(sip.sent.size(), 1u);
            // The download address is put together from webUrl for /m2/x.php, the id 42 from the
            // reply and the file name x.jpg from the local address.
            EXPECT_NE(sip.sent[0].content.find("http://web.example/m2/x.php?f=42&filename=x.jpg"),
                      std::string::npos)
                << sip.sent[0].content;
            EXPECT_EQ(sip.sent[0].type, "text/html");
        } else {
            // Nothing may go out after a failed upload, as the body still names a file on this
            // device.
            EXPECT_TRUE(sip.sent.empty());
        }
    }
}

// A message read back from the history (Try Again after a restart) knows no local address: its body's
// address before the upload, whatever it was, gives way to the one the upload produced.
TEST_F(MessageRouting, AnUploadOfAStoredMessageSendsTheAddressItProduced) {
    useWebApi();
    const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
    const std::string produced = "http://web.example/m2/x.php?f=42&filename=x.png";
    // before is a piece of the old address that must be gone from the sent body. In the second
    // case old and new address share the path /m2/x.php, so the old id f=7& is what tells them
    // apart.
    struct Case {
        std::string body, before;
    } cases[] = {
        {head + "<img src=\"http://web.example/m/x.png\" />", "/m/x.png"},
        {head + "<img src=\"http://web.example/m2/x.php?f=7&filename=x.png\" />", "f=7&"},
        {head + "<video src=\"http://web.example/m/x.png\" caption=\"clip\" />", "/m/x.png"},
    };
    for (const auto& k : cases) {
        sip.sent.clear();
        auto e = outgoing("88", k.body, "text/html");
        // As the history hands it out after a restart.
        ASSERT_TRUE(history->load());
        // Looked up again after the reload, because the event held in e was not built from the
        // stored record. The cast is needed to reach the message's parser and address.
        auto stored = std::dynamic_pointer_cast<NgnHistorySMSEvent>(history->eventWithId(e->id()));
        ASSERT_TRUE(stored);
        // Confirms the precondition of the test: with no local address, finishUpload has to find
        // the address to replace in the body itself.
        ASSERT_TRUE(stored->getSMSParser()->urlLocal().empty());
        manager->finishUpload(stored, true, R"({"i":"Done","f":"42"})");
        ASSERT_EQ(sip.sent.size(), 1u) << k.body;
        EXPECT_NE(sip.sent[0].content.find(produced), std::string::npos) << sip.sent[0].content;
        // Finding the new address is not enough: the old one must be gone as well, or the receiver
        // would get both.
        EXPECT_EQ(sip.sent[0].content.find(k.before), std::string::npos) << sip.sent[0].content;
        // The event itself takes the new address too, so the sender's own view and the sent
        // message point to the same medium.
        EXPECT_EQ(stored->getMediaUrl(), produced);
    }
}

} // namespace
} // namespace zavrel::messaging
