// Facebook's Graph calls against a fake Graph on loopback: the user's name, the granted permissions,
// a status update and a photo upload with the token, and every way a reply can refuse.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/social/FacebookGraph.h"
#include "tests/fixtures/graph_fake.h"
#include "tests/support/test_home.h"

using namespace zavrel;
using social::FacebookGraphClient;
using social::readGraphReply;

// Each row pairs a body with an HTTP status and names all five result fields, so it also proves
// that fields the reply does not fill stay empty or 0. An error may sit beside an id: the 500 row
// keeps id "1" and still reports the status. A numeric id becomes text, 12345 to "12345". The
// twenty-digit code is larger than a long long can hold (about 9.2e18), and the row expects 0
// rather than a wrapped or clamped value.
TEST(FacebookGraph, RepliesReadWhateverTheyHold) {
    struct Case {
        const char* body;
        int status;
        std::string id, postId, error, userMessage;
        long long code;
    } cases[] = {
        {R"({"id":"100001_7"})", 200, "100001_7", "", "", "", 0},
        {R"({"postId":"100001_8"})", 200, "", "100001_8", "", "", 0},
        {R"({"id":"901","post_id":"100001_9"})", 200, "901", "", "", "", 0},
        {R"({"id":12345})", 200, "12345", "", "", "", 0},
        {R"({"error":{"message":"(#200) no","type":"OAuthException","code":200}})", 403, "", "", "(#200) no",
         "", 200},
        {R"({"error":{"message":"m","code":368,"error_user_msg":"Slow down"}})", 400, "", "", "m",
         "Slow down", 368},
        {R"({"error":{"code":99999999999999999999}})", 400, "", "", "the Graph refused the request", "", 0},
        {R"({"error":"text"})", 400, "", "", "the Graph refused the request", "", 0},
        {R"({"id":"1"})", 500, "1", "", "the Graph answered 500", "", 0},
        {R"({})", 200, "", "", "the Graph reply names no post", "", 0},
        {"not json", 200, "", "", "the Graph reply is not a JSON object", "", 0},
        {"[1,2]", 200, "", "", "the Graph reply is not a JSON object", "", 0},
    };
    for (const Case& c : cases) {
        const auto r = readGraphReply(c.body, c.status);
        EXPECT_EQ(r.id, c.id) << c.body;
        EXPECT_EQ(r.postId, c.postId) << c.body;
        EXPECT_EQ(r.error, c.error) << c.body;
        EXPECT_EQ(r.userMessage, c.userMessage) << c.body;
        EXPECT_EQ(r.errorCode, c.code) << c.body;
    }
    // Of the three entries only the one with status "granted" comes back: the declined one and the
    // bare 7 are passed over without spoiling the rest.
    EXPECT_EQ(
        social::readGrantedPermissions(
            R"({"data":[{"permission":"publish_actions","status":"granted"},{"permission":"email","status":"declined"},7]})"),
        std::vector<std::string>{"publish_actions"});
    EXPECT_TRUE(social::readGrantedPermissions("{}").empty());
    // The two names are joined with one space; with the last name absent the result must carry no
    // trailing space.
    EXPECT_EQ(social::readGraphUserName(R"({"first_name":"Alice","last_name":"Novak"})"), "Alice Novak");
    EXPECT_EQ(social::readGraphUserName(R"({"first_name":"Alice"})"), "Alice");
    // "null" is valid JSON but not an object, so the reader must check the type before it looks up
    // a name.
    EXPECT_EQ(social::readGraphUserName("null"), "");
}

TEST(FacebookGraph, PostsReachTheGraphWithTheToken) {
    test::FakeGraph graph;
    ASSERT_TRUE(graph.ok());
    FacebookGraphClient client(graph.endpoint(), graph.token, 10);
    EXPECT_EQ(client.userName(), "Alice Novak");
    EXPECT_EQ(client.grantedPermissions(), (std::vector<std::string>{"public_profile", "publish_actions"}));

    // The text holds characters with a meaning of their own in a form body: a bare "&" would end
    // the value after "Jiří ", and a bare "%" would start an escape. The fake's stored copy,
    // compared below, shows that they survive the trip.
    const auto status = client.postStatus("Jiří & co: 100% = ok?");
    EXPECT_TRUE(status.ok()) << status.error;
    EXPECT_EQ(status.id, "100001_1");
    EXPECT_EQ(graph.statuses(), std::vector<std::string>{"Jiří & co: 100% = ok?"});

    const std::string dir = test::makeTempDir("graph");
    // The zero bytes in the middle and the "end" behind them catch any step that treats the file
    // as a C string: such a step would stop after the first 8 of the 3011 bytes.
    const std::string picture(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\0') + "end");
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before postPhoto opens it. Binary mode keeps the line-end bytes of the signature as they
    // are.
    std::ofstream(dir + "/p.png", std::ios::binary) << picture;
    const auto photo = client.postPhoto(dir + "/p.png");
    EXPECT_TRUE(photo.ok()) << photo.error;
    EXPECT_FALSE(photo.id.empty());
    EXPECT_EQ(graph.photos(), std::vector<std::string>{picture});
    EXPECT_FALSE(client.postPhoto(dir + "/missing.png").ok());
}

// The fake's switches are turned between calls on one client, so each refusal has a single cause.
// The order matters: a switch left on from the step before would mix two causes.
TEST(FacebookGraph, RefusalsSayWhy) {
    test::FakeGraph graph;
    ASSERT_TRUE(graph.ok());
    const auto wrongToken = FacebookGraphClient(graph.endpoint(), "stale", 10).postStatus("x");
    // Two numbers describe one refusal: errorCode comes from the error object in the body, status
    // from the HTTP answer.
    EXPECT_EQ(wrongToken.errorCode, 190);
    EXPECT_EQ(wrongToken.status, 400);
    // userName returns only a string, so a refusal shows as an empty name with no reason attached.
    EXPECT_TRUE(FacebookGraphClient(graph.endpoint(), "stale", 10).userName().empty());

    FacebookGraphClient client(graph.endpoint(), graph.token, 10);
    graph.publishGranted = false;
    EXPECT_EQ(client.grantedPermissions(), std::vector<std::string>{"public_profile"});
    // This 200 is the Graph's own error code for a missing permission, not an HTTP success.
    EXPECT_EQ(client.postStatus("x").errorCode, 200);
    // The permission is given back first, so that the next failure can come only from failPosts.
    graph.publishGranted = true;
    graph.failPosts = true;
    const auto failed = client.postStatus("x");
    EXPECT_FALSE(failed.ok());
    // The Graph did answer, if only to refuse, so this must not count as a failed connection.
    EXPECT_FALSE(failed.connectionFailed);
    // Covers every post tried on this fake so far: the stale token, the missing permission and the
    // failing Graph all left nothing behind.
    EXPECT_TRUE(graph.statuses().empty());

    // Nobody listening: a connection failure.
    const auto away = FacebookGraphClient("http://127.0.0.1:9", graph.token, 5).postStatus("x");
    EXPECT_TRUE(away.connectionFailed);
    EXPECT_FALSE(away.ok());
}

TEST(FacebookGraph, ListsKeepTheEntriesThatNameSomething) {
    struct Case {
        const char* body;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {R"({"data":[{"id":"1","name":"Ann"},{"id":2,"name":"Bo"}]})", {{"1", "Ann"}, {"2", "Bo"}}},
        // A nameless entry stays (the picker shows every user it is given); an empty or odd one goes.
        {R"({"data":[{"id":"3"},{},7,"x",{"name":"Cy"}]})", {{"3", ""}, {"", "Cy"}}},
        {R"({"data":{"id":"1"}})", {}},
        {R"({"error":{"message":"no"}})", {}},
        {"[]", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Entries are copied into id and name pairs so that one comparison checks the number, the
        // order and both fields. In the mixed row five items shrink to two: "3" without a name and
        // "Cy" without an id.
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& e : social::readGraphEntries(c.body))
            got.emplace_back(e.id, e.name);
        EXPECT_EQ(got, c.entries) << c.body;
    }
    const auto user = social::readGraphUser(R"({"id":"100001","first_name":"Alice","last_name":"Novak"})");
    EXPECT_EQ(user.id, "100001");
    EXPECT_EQ(user.firstName, "Alice");
    EXPECT_EQ(user.lastName, "Novak");
    // A body cut off after its first brace gives an empty user, not an exception.
    EXPECT_EQ(social::readGraphUser("{").id, "");
}

TEST(FacebookGraph, FriendsAndPlacesNearAPoint) {
    test::FakeGraph graph;
    ASSERT_TRUE(graph.ok());
    // The second friend has no name on purpose: the client must still return it, as the size and
    // id checks below show.
    graph.setFriends({{"201", "Bob Brown"}, {"209", ""}});
    FacebookGraphClient client(graph.endpoint(), graph.token, 10);
    const auto me = client.me();
    // The result is tested before it is dereferenced, because a failed call yields no value at
    // all; the lists below follow the same rule.
    ASSERT_TRUE(me);
    EXPECT_EQ(me->id, "100001");
    EXPECT_EQ(me->firstName + " " + me->lastName, "Alice Novak");
    const auto friends = client.friends();
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->size(), 2u);
    EXPECT_EQ((*friends)[1].id, "209");
    const auto places = client.placesNear(47.608013, -122.335167, 1000);
    ASSERT_TRUE(places);
    ASSERT_EQ(places->size(), 2u);
    EXPECT_EQ((*places)[0].name, "Pike Place Market");
    // The point goes out in the C locale's form with six decimals.
    EXPECT_EQ(graph.lastPlaceSearch(), "center=47.608013,-122.335167&distance=1000");

    // A wrong token, a failing Graph or none at all: no list (not an empty one).
    EXPECT_FALSE(FacebookGraphClient(graph.endpoint(), "wrong", 10).friends());
    EXPECT_FALSE(FacebookGraphClient(graph.endpoint(), "wrong", 10).me());
    // One switch fails both the friends and the places request, while the token stays right, so
    // the refusal here is not about authorization.
    graph.failLists = true;
    EXPECT_FALSE(client.friends());
    EXPECT_FALSE(client.placesNear(0, 0, 10));
    EXPECT_FALSE(FacebookGraphClient("http://127.0.0.1:1", graph.token, 5).placesNear(0, 0, 10));
}
