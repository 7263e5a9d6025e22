// The small XML tree, the PIDF presence value and the presence service with a recording SIP side.
#include <gtest/gtest.h>

#include "engine/services/NgnFriendPresence.h"
#include "engine/services/NgnPresenceEventArgs.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnPresenceTransport.h"
#include "engine/services/NgnXMLDocument.h"
#include "engine/sip/NgnOptionEventArgs.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;

TEST(XMLDocument, TreePathsAndWriting) {
    auto document = NgnXMLDocument::initWithXML(R"(<root><e uid="7" status="0"/></root>)");
    auto root = document->rootElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "root");
    ASSERT_EQ(root->childElements().size(), 1u);
    EXPECT_EQ(root->childElements()[0]->getAttribute("uid"), std::optional<std::string>("7"));
    EXPECT_EQ(document->asString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root><e uid=\"7\" status=\"0\"/></root>");

    document =
        NgnXMLDocument::initWithXML("<a><status><Basic>open</Basic></status>text&lt;&amp;<b/></a><c/>");
    root = document->rootElement();
    EXPECT_EQ(root->getChildElement("STATUS/basic")->value(), "open");
    EXPECT_FALSE(root->getChildElement("status/"));
    EXPECT_FALSE(root->getChildElement("/status"));
    EXPECT_FALSE(root->getChildElement(""));
    // Children first, then the element's own text, written back unescaped; a second top-level element.
    EXPECT_EQ(root->asString(), "<a><status><Basic>open</Basic></status><b/>text<&</a>");
    // The root stays whole; the element after it is a further top-level element.
    ASSERT_EQ(document->subElements().size(), 1u);
    EXPECT_EQ(document->subElements()[0]->name(), "c");

    // A parse error keeps what was read; before the root nothing is kept.
    document = NgnXMLDocument::initWithXML("<p><q>one</q><r>");
    ASSERT_TRUE(document->rootElement());
    EXPECT_EQ(document->rootElement()->getChildElement("q")->value(), "one");
    document = NgnXMLDocument::initWithXML("not xml");
    EXPECT_FALSE(document->rootElement());
    EXPECT_EQ(document->asString(), "");
}

// Top-level elements after the root become the further elements, in order, with their own children;
// what cannot be read ends the reading and keeps what was read.
TEST(XMLDocument, SeveralTopLevelElements) {
    struct Case {
        const char* what;
        std::string xml;
        std::vector<std::string> further; // asString of each further element
        std::string written;              // the document written back, after the declaration line
    } cases[] = {
        {"three",
         "<?xml version=\"1.0\"?>\n<a x=\"1\"><b>t</b></a>\n<c/> <d><e/>é</d>",
         {"<c/>", "<d><e/>é</d>"},
         "<a x=\"1\"><b>t</b></a>\r\n<c/>\r\n<d><e/>é</d>"},
        {"text between stops", "<a/>junk<b/>", {}, "<a/>"},
        {"a broken second keeps what it read", "<a/><b><c/></x>", {"<b><c/></b>"}, "<a/>\r\n<b><c/></b>"},
        {"unclosed second", "<a/><b>", {"<b/>"}, "<a/>\r\n<b/>"},
        {"one", "<a/>", {}, "<a/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto document = NgnXMLDocument::initWithXML(c.xml);
        ASSERT_TRUE(document->rootElement());
        std::vector<std::string> further;
        for (const auto& element : document->subElements()) {
            EXPECT_FALSE(element->parent());
            further.push_back(element->asString());
        }
        EXPECT_EQ(further, c.further);
        EXPECT_EQ(document->asString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + c.written);
    }
    // Each further element costs a new reading of the rest: a hostile body's many are cut off.
    std::string many = "<a/>";
    for (int i = 0; i < 10000; ++i)
        many += "<c/>";
    EXPECT_EQ(NgnXMLDocument::initWithXML(many)->subElements().size(),
              size_t(NgnXMLDocument::kMaxTopLevelElements));
}

TEST(XMLDocument, HostileNestingEndsTheReading) {
    // A body of a SIP request may nest elements far deeper than any document of ours: the reading stops
    // at the limit, and writing and releasing the tree stay within the stack.
    const int levels = 200000;
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    auto document = NgnXMLDocument::initWithXML(text);
    int depth = 0;
    for (auto element = document->rootElement(); element; ++depth) {
        const auto children = element->childElements();
        element = children.empty() ? nullptr : children.front();
    }
    EXPECT_EQ(depth, NgnXMLDocument::kMaxDepth);
    EXPECT_EQ(document->asString().size(),
              std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n").size() +
                  (NgnXMLDocument::kMaxDepth - 1) * 7 + 4);
    // Up to the limit, a document reads whole.
    std::string opening, closing;
    for (int i = 1; i < NgnXMLDocument::kMaxDepth; ++i) {
        opening += "<b>";
        closing += "</b>";
    }
    EXPECT_EQ(NgnXMLDocument::initWithXML(opening + "<b></b>" + closing)->rootElement()->asString(),
              opening + "<b/>" + closing);
}

TEST(FriendPresence, PeerValuesSurviveARoundTrip) {
    // Documents that peers may send (line ends and tabs as references, quotes in ids): what we read
    // writes a document that reads back the same.
    const struct {
        const char* document;
        const char* note;
    } cases[] = {
        {"<presence entity='sip:a@b'><tuple id='t'/><dm:person "
         "id='p'><dm:note>line&#13;&#10;two&#9;x</dm:note>"
         "</dm:person></presence>",
         "line\r\ntwo\tx"},
        {"<presence entity='sip:a&#10;b@c'><tuple id='t&quot;1&lt;'/><dm:person id='&apos;p&amp;'><dm:note>n"
         "</dm:note></dm:person></presence>",
         "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const auto read = NgnFriendPresence::initWithXMLString(c.document);
        ASSERT_FALSE(read->entity().empty());
        EXPECT_EQ(read->note(), c.note);
        const auto back = NgnFriendPresence::initWithXMLString(read->getXML());
        EXPECT_EQ(back->entity(), read->entity());
        EXPECT_EQ(back->note(), read->note());
        EXPECT_EQ(back->tupleId(), read->tupleId());
        EXPECT_EQ(back->personId(), read->personId());
    }
}

TEST(FriendPresence, WritesAndReadsPidf) {
    const NgnFriendPresence available("pres:alice@example.test", 1, "at <desk> & ok");
    EXPECT_EQ(available.entity(), "sip:alice@example.test");
    EXPECT_EQ(available.user(), "alice");
    const std::string xml = available.getXML();
    EXPECT_NE(xml.find("<basic>open</basic>"), std::string::npos);
    EXPECT_EQ(xml.find("rpid:activities"), std::string::npos);
    EXPECT_NE(xml.find("<dm:note>at &lt;desk&gt; &amp; ok</dm:note>"), std::string::npos);
    auto back = NgnFriendPresence::initWithXMLString(xml);
    EXPECT_EQ(back->presenceStatus(), 1);
    EXPECT_EQ(back->note(), "at <desk> & ok");
    EXPECT_EQ(back->entity(), "sip:alice@example.test");
    EXPECT_TRUE(back->isSamePresence(available));

    EXPECT_NE(NgnFriendPresence("sip:b@x", 5, "")
                  .getXML()
                  .find("<rpid:activities><rpid:on-the-phone/></rpid:activities>"),
              std::string::npos);
    const std::string closed = NgnFriendPresence("sip:b@x", 7, "").getXML();
    EXPECT_NE(closed.find("<basic>closed</basic>"), std::string::npos);
    EXPECT_NE(closed.find("<rpid:closed/>"), std::string::npos);
    EXPECT_EQ(NgnFriendPresence::initWithXMLString(closed)->presenceStatus(), 0);
    EXPECT_EQ(NgnFriendPresence().getXML(), "");

    // Person ids count up in hexadecimal; parsing does not move the counter.
    NgnFriendPresence first;
    const std::string firstId = first.personId();
    NgnFriendPresence::initWithXMLString(closed);
    NgnFriendPresence second;
    EXPECT_EQ(std::stoul(second.personId().substr(2), nullptr, 16),
              std::stoul(firstId.substr(2), nullptr, 16) + 1);
    EXPECT_NE(first.tupleId(), second.tupleId());
}

TEST(FriendPresence, ReadingTable) {
    const std::string head = R"(<presence xmlns="urn:ietf:params:xml:ns:pidf" entity="sip:c@x">)";
    struct Case {
        std::string body;
        int status;
    };
    const Case cases[] = {
        {"<tuple "
         "id='t'><status/></tuple><dm:person><rpid:activities><rpid:busy/></rpid:activities></dm:person>",
         0},
        {"<dm:person><rpid:activities><rpid:Away/></rpid:activities></dm:person>", 3},
        {"<dm:person/>", 1},
        {"<tuple id='t'><status><basic>open</basic></status></tuple><dm:person><rpid:activities><rpid:lunch/>"
         "</rpid:activities></dm:person>",
         3},
        {"<dm:person><rpid:activities><rpid:busy/><rpid:onthephone/></rpid:activities></dm:person>", 5},
        {"<dm:person><rpid:activities><rpid:vacation/></rpid:activities></dm:person>", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NgnFriendPresence::initWithXMLString(head + c.body + "</presence>")->presenceStatus(),
                  c.status)
            << c.body;
    auto other = NgnFriendPresence::initWithXMLString("<other entity='sip:x@y'/>");
    EXPECT_EQ(other->presenceStatus(), 0);
    EXPECT_EQ(other->entity(), "");
}

namespace {

class RecordingTransport : public NgnPresenceTransport {
public:
    bool isRegistered() override { return state == 2; }
    int getRegistrationState() override { return state; }
    std::optional<std::string> getPreferredIdentity() override {
        std::lock_guard lock(mutex);
        return identity;
    }
    bool sendStatusOptions(const std::string& body) override {
        std::lock_guard lock(mutex);
        bodies.push_back(body);
        return true;
    }
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex);
        return bodies;
    }
    std::atomic<int> state{0};
    std::mutex mutex;
    std::string identity = "sip:0100@127.0.0.1";
    std::vector<std::string> bodies;
};

class PresenceServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        service_.setTransport(transport_);
        service_.start();
    }
    void TearDown() override { service_.stop(); }
    void registered() {
        transport_->state = 2;
        post(kNgnRegistrationEventArgs_Name,
             std::make_shared<NgnRegistrationEventArgs>(1, REGISTRATION_OK, 200, "OK"));
    }
    static void post(const std::string& name, zavrel::foundation::ObjectPtr object) {
        zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(name, std::move(object));
    }
    static void options(const std::string& body, bool input, const char* xStatus = "1") {
        zavrel::foundation::Data data(body.begin(), body.end());
        post(kNgnOptionEventArgs_Name,
             std::make_shared<NgnOptionEventArgs>(
                 data, xStatus ? std::optional<std::string>(xStatus) : std::nullopt, input));
    }
    std::shared_ptr<RecordingTransport> transport_ = std::make_shared<RecordingTransport>();
    NgnPresenceService service_;
};

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>";

} // namespace

TEST_F(PresenceServiceTest, BodiesOnTheWire) {
    // Not registered: adding sends nothing.
    EXPECT_TRUE(service_.addContact("0200"));
    EXPECT_FALSE(service_.addContact("0200"));
    EXPECT_FALSE(service_.addContact(""));
    EXPECT_TRUE(transport_->sent().empty());
    registered();
    EXPECT_EQ(service_.getMyPresence(), 1);
    ASSERT_EQ(transport_->sent().size(), 1u);
    EXPECT_EQ(transport_->sent()[0],
              kHead + R"(<e type="broadcast" status="0" status_string="" uid="0100">0200,</e>)" +
                  R"(<e type="get">0200,</e></root>)");
    service_.addContacts({"sip:0300@127.0.0.1", "0200"});
    EXPECT_EQ(service_.contacts(), (std::vector<std::string>{"0200", "sip:0300@127.0.0.1"}));
    service_.setMyPresence(2, "in a meeting");
    service_.EnterConference();
    EXPECT_EQ(transport_->sent().back(),
              kHead + R"(<e type="broadcast" status="7" status_string="in a meeting" uid="0100">)" +
                  "0200,0300,</e></root>");
    service_.setMyPresence(7);
    EXPECT_NE(transport_->sent().back().find("status=\"255\""), std::string::npos);
    // A note with markup and line ends stays one attribute: escaped on the wire, read back as typed.
    service_.setMyPresence(1, "say \"hi\" <b> & go\r\nnext\tline");
    const auto sent = NgnXMLDocument::initWithXML(transport_->sent().back());
    EXPECT_EQ(sent->rootElement()->childElements()[0]->getAttribute("status_string"),
              std::optional<std::string>("say \"hi\" <b> & go\r\nnext\tline"));
    service_.LeaveConference();
    service_.queryAllContactsPresence();
    EXPECT_EQ(transport_->sent().back(), kHead + R"(<e type="get">0200,0300,</e></root>)");
    // Nothing watched: the periodic query sends nothing.
    service_.removeContacts({"0200", "sip:0300@127.0.0.1"});
    const size_t count = transport_->sent().size();
    service_.onlyqueryAllContactsPresence();
    EXPECT_EQ(transport_->sent().size(), count);
}

TEST(PresenceWire, StatusTables) {
    const std::pair<int, const char*> sent[] = {{1, "0"}, {2, "1"},   {3, "3"},   {4, "4"},
                                                {5, "7"}, {0, "255"}, {7, "255"}, {8, "255"}};
    for (const auto& [status, wire] : sent)
        EXPECT_EQ(NgnPresenceService::wireStatus(status, false), wire);
    EXPECT_EQ(NgnPresenceService::wireStatus(2, true), "7");
    EXPECT_EQ(NgnPresenceService::wireStatus(7, true), "255");
    EXPECT_EQ(NgnPresenceService::wireStatus(0, true), "255");
    const std::pair<const char*, int> received[] = {{"0", 1}, {"1", 2}, {"2", 5},   {"3", 3},  {"4", 4},
                                                    {"5", 3}, {"7", 5}, {"253", 8}, {"abc", 0}};
    for (const auto& [wire, status] : received)
        EXPECT_EQ(NgnPresenceService::statusFromWire(wire), status) << wire;
    EXPECT_EQ(NgnPresenceService::statusFromWire(std::nullopt), 0);
}

TEST_F(PresenceServiceTest, ReceivedPresenceAndEvents) {
    registered();
    engine_test::NotificationCounter events(kNgnPresenceEventArgs_Name);
    const std::string three =
        R"(<root><e uid="0200" status="0" status_string="a"/><e uid="0300" status="1"/>)"
        R"(<e uid="0400" status="3"/></root>)";
    // The answer to our own query: one refresh event, no per-contact events.
    options(three, false);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return events.count() == 1; }));
    zavrel::test::processEventsFor(50);
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(events.received()[0].objectAs<NgnPresenceEventArgs>()->eventType(), PRESENCE_REFRESHED);
    EXPECT_EQ(service_.getPresence("sip:0300@127.0.0.1")->presenceStatus(), 2);

    // A request from the service side: events only for what changed; a note alone is no change.
    options(
        R"(<root><e uid="0200" status="0" status_string="b"/><e uid="0300" status="2"/><x uid="0400"/></root>)",
        true);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return events.count() == 2; }));
    zavrel::test::processEventsFor(50);
    EXPECT_EQ(events.count(), 2);
    const auto changed = events.received()[1].objectAs<NgnPresenceEventArgs>();
    EXPECT_EQ(changed->eventType(), PRESENCE_CHANGED);
    EXPECT_EQ(changed->presence()->user(), "0300");
    EXPECT_EQ(service_.getPresence("0200")->note(), "a");

    // Not ours, or not parseable: nothing changes, not even on a full refresh.
    options(three, false, "0");
    options("<root", false);
    zavrel::test::processEventsFor(50);
    EXPECT_EQ(events.count(), 2);
    EXPECT_EQ(service_.getPresence("0300")->presenceStatus(), 5);

    // The own account with nothing stored: own status under the conference rule.
    service_.setMyPresence(3, "back soon");
    service_.EnterConference();
    auto mine = service_.getPresence("sip:0100@127.0.0.1");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->presenceStatus(), 5);
    EXPECT_EQ(mine->note(), "back soon");

    // The registration ends: everything learned goes.
    transport_->state = 4;
    post(kNgnRegistrationEventArgs_Name,
         std::make_shared<NgnRegistrationEventArgs>(1, UNREGISTRATION_OK, 200, "OK"));
    EXPECT_TRUE(service_.contacts().empty());
    EXPECT_FALSE(service_.getPresence("0300"));
    EXPECT_EQ(service_.getMyPresence(), 0);
}

TEST_F(PresenceServiceTest, OwnStatusWaitsForTheAccount) {
    // While nothing is registered, no account is known: nothing goes out under a made-up uid.
    service_.setMyPresence(2, "early");
    service_.EnterConference();
    service_.LeaveConference();
    transport_->state = 1;
    service_.setMyPresence(3, "still early");
    EXPECT_TRUE(transport_->sent().empty());
    EXPECT_EQ(service_.getMyPresence(), 3);
    // Registered, the event still on its way: the stack names the account.
    transport_->state = 2;
    service_.setMyPresence(3, "now");
    ASSERT_EQ(transport_->sent().size(), 1u);
    EXPECT_EQ(
        transport_->sent()[0],
        kHead +
            R"(<e type="broadcast" status="3" status_string="now" uid="0100"></e><e type="get"></e></root>)");
    registered();
    ASSERT_EQ(transport_->sent().size(), 2u);
    EXPECT_NE(transport_->sent()[1].find(R"(status="0" status_string="now" uid="0100")"), std::string::npos)
        << transport_->sent()[1];

    // Another account signs in: a status set in between does not speak for the previous one.
    transport_->state = 4;
    post(kNgnRegistrationEventArgs_Name,
         std::make_shared<NgnRegistrationEventArgs>(1, UNREGISTRATION_OK, 200, "OK"));
    {
        std::lock_guard lock(transport_->mutex);
        transport_->identity = "sip:0500@127.0.0.1";
    }
    transport_->state = 1;
    service_.setMyPresence(4);
    EXPECT_EQ(transport_->sent().size(), 2u);
    registered();
    ASSERT_EQ(transport_->sent().size(), 3u);
    EXPECT_NE(transport_->sent()[2].find(R"(uid="0500")"), std::string::npos) << transport_->sent()[2];
    // Queries name no account and go out as before.
    service_.addContact("0200");
    service_.queryAllContactsPresence();
    EXPECT_EQ(transport_->sent().back(), kHead + R"(<e type="get">0200,</e></root>)");
}
