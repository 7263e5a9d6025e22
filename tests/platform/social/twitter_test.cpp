// Twitter's followers list and tweet posting against the Twitter fake, which checks every OAuth 1.0a
// signature with its own code; the signature against the protocol's published example; replies read.
#include <gtest/gtest.h>

#include "platform/social/Twitter.h"
#include "tests/fixtures/twitter_fake.h"

namespace zavrel::social {
namespace {

// The worked example of Twitter's "Creating a signature" guide.
TEST(OAuthSignature, MatchesThePublishedExample) {
    // The map holds the request's own parameters and the oauth_ ones together, since the signature
    // covers both; oauth_signature is absent because it is the result. The fixed nonce and
    // timestamp make the outcome repeatable. A multimap allows one name to occur more than once.
    const std::multimap<std::string, std::string> parameters = {
        {"status", "Hello Ladies + Gentlemen, a signed OAuth request!"},
        {"include_entities", "true"},
        {"oauth_consumer_key", "xvz1evFS4wEEPTGEFPHBog"},
        {"oauth_nonce", "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg"},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "1318622958"},
        {"oauth_token", "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd"},
        {"oauth_version", "1.0"}};
    // The consumer secret comes before the token secret; both form the HMAC key, so swapping them
    // changes the result. The 20 bytes of the SHA-1 digest become 28 Base64 characters, the last
    // of them padding.
    EXPECT_EQ(oauthSignature("POST", "https://api.twitter.com/1.1/statuses/update.json", parameters,
                             "kAcSOqF21Fu85e7zjz7ZN2U4ZRhfV3WpwPAoE3Z7kBw",
                             "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE"),
              "hCtSmYh+iHYCEqBWrE7C7hYmtUk=");
    // OAuth needs strict percent-encoding: a space becomes %20 and not "+", the marks !*'() are
    // escaped, "~" is left alone, and é turns into its two UTF-8 bytes, %C3%A9. Both ends sign the
    // encoded text, so one character encoded differently makes the signature fail.
    EXPECT_EQ(oauthEncode("Ladies + Gentlemen!*'()~é"), "Ladies%20%2B%20Gentlemen%21%2A%27%28%29~%C3%A9");
}

// The two raw strings join into one body with four items. The one whose name is the number 5 and
// the bare 7 are skipped, leaving Ann at 0 and Bo at 1.
TEST(TwitterFollowersReply, ReadsUsersInOrder) {
    const auto good = readTwitterFollowers(
        R"({"users":[{"name":"Ann","screen_name":"abc","id":1},{"name":5,"screen_name":"x"},7,)"
        R"({"name":"Bo","screen_name":"bo_b"}],"next_cursor":123})");
    ASSERT_TRUE(good.ok()) << good.error;
    ASSERT_EQ(good.followers.size(), 2u);
    EXPECT_EQ(good.followers[0].name, "Ann");
    EXPECT_EQ(good.followers[0].screenName, "abc");
    EXPECT_EQ(good.followers[1].screenName, "bo_b");
    struct Row {
        const char* body;
        const char* error;
    } rows[] = {{"", "not JSON"},
                {"[]", "not a JSON object"},
                {R"({"errors":[{"code":88}]})", "no \"users\""},
                {R"({"users":{}})", "no \"users\""}};
    // The error is matched by a part of its text, so its wording may grow. An object with "errors"
    // in place of "users" is reported as lacking users.
    for (const auto& row : rows) {
        const auto r = readTwitterFollowers(row.body);
        EXPECT_NE(r.error.find(row.error), std::string::npos) << row.body << " -> " << r.error;
        EXPECT_TRUE(r.followers.empty());
    }
    // An empty list is a success: an account may have no followers.
    EXPECT_TRUE(readTwitterFollowers(R"({"users":[]})").ok());
}

// Each test gets a fixture of its own, and so a fresh fake: tweets and refused signatures are
// counted from zero.
class TwitterExchange : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a fake that did not start.
    void SetUp() override { ASSERT_TRUE(twitter.ok()); }
    // The credentials are returned by value, so a test can spoil one secret in its copy while the
    // fake keeps the right ones.
    TwitterCredentials credentials() const {
        return {twitter.consumerKey, twitter.consumerSecret, twitter.token, twitter.tokenSecret};
    }
    test::FakeTwitter twitter;
};

TEST_F(TwitterExchange, FollowersOfEachAccountAndTweets) {
    twitter.setFollowers("alice", {{"Ann Example", "abc"}, {"Bob", "bob_1"}});
    twitter.setFollowers("carol & co", {{"Dé", "de"}});
    TwitterClient client(twitter.endpoint(), credentials(), 20);
    const auto alice = client.followers("alice");
    ASSERT_TRUE(alice.ok()) << alice.error;
    ASSERT_EQ(alice.followers.size(), 2u);
    EXPECT_EQ(alice.followers[0].screenName, "abc");
    EXPECT_EQ(alice.followers[1].name, "Bob");
    const auto carol = client.followers("carol & co"); // encoded in the query and in the signature
    ASSERT_TRUE(carol.ok()) << carol.error;
    ASSERT_EQ(carol.followers.size(), 1u);
    EXPECT_EQ(carol.followers[0].name, "Dé");
    // An account the fake was never given yields no followers; whether that is an error is left
    // open here.
    EXPECT_TRUE(client.followers("nobody").followers.empty());

    const std::string text = "@abc Ladies + Gentlemen, 100% signed! é&=?";
    const auto tweet = client.postTweet(text);
    ASSERT_TRUE(tweet.ok()) << tweet.error;
    EXPECT_EQ(tweet.id, "1001");
    EXPECT_EQ(twitter.tweets(), std::vector<std::string>{text});
    // Checked last, so it covers the three follower reads and the tweet, including the names and
    // text that need encoding.
    EXPECT_EQ(twitter.refusedSignatures(), 0);
}

TEST_F(TwitterExchange, WrongKeysAreRefused) {
    auto wrong = credentials();
    // OAuth never sends a secret, only the signature made with it. The fake therefore still sees a
    // known key and token, and the refusal can come only from the signature.
    wrong.tokenSecret = "not-the-secret";
    TwitterClient client(twitter.endpoint(), wrong, 20);
    const auto followers = client.followers("alice");
    EXPECT_FALSE(followers.ok());
    // For followers the HTTP status is looked for in the error text; for a tweet it is read from a
    // field of its own.
    EXPECT_NE(followers.error.find("401"), std::string::npos);
    const auto tweet = client.postTweet("hello");
    EXPECT_FALSE(tweet.ok());
    EXPECT_EQ(tweet.status, 401);
    EXPECT_TRUE(twitter.tweets().empty());
    // One refusal for the followers and one for the tweet. The count is read before the calls
    // below, which use the right keys.
    EXPECT_EQ(twitter.refusedSignatures(), 2);
    // An empty tweet is refused by the service, not sent as a success.
    EXPECT_FALSE(TwitterClient(twitter.endpoint(), credentials(), 20).postTweet("").ok());
    // Nothing listening: an error, not a crash.
    EXPECT_FALSE(TwitterClient("http://127.0.0.1:1", credentials(), 5).followers("a").ok());
}

// A picture goes up first and the tweet names it; the bytes arrive whole, whatever they hold.
TEST_F(TwitterExchange, ATweetWithAPicture) {
    TwitterClient client(twitter.endpoint(), credentials(), 20);
    // The first picture needs its explicit length: built from the bare literal, the string would
    // end at the first zero byte, after 8 of the 16 bytes. The second is 70000 bytes that are not
    // valid UTF-8, the third a single byte.
    const struct {
        std::string picture;
    } rows[] = {{std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}, {std::string(70000, '\xff')}, {"a"}};
    for (const auto& row : rows) {
        const auto tweet = client.postTweet("Scan the QRCode to add me on Zavrel", row.picture);
        ASSERT_TRUE(tweet.ok()) << tweet.error;
        EXPECT_FALSE(tweet.id.empty());
        ASSERT_FALSE(twitter.tweetPictures().empty());
        // Compared inside EXPECT_TRUE so that a failure prints the picture's size and not up to
        // 70000 raw bytes.
        EXPECT_TRUE(twitter.tweetPictures().back() == row.picture) << row.picture.size() << " bytes";
    }
    EXPECT_EQ(twitter.tweets().size(), 3u);
    EXPECT_EQ(twitter.refusedSignatures(), 0);
    // Wrong keys: the picture is refused and no tweet goes without it.
    auto wrong = credentials();
    wrong.consumerSecret = "not-the-secret";
    const auto refused = TwitterClient(twitter.endpoint(), wrong, 20).postTweet("hello", "picture");
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.status, 401);
    // Still the three from the loop, so the refused upload added none.
    EXPECT_EQ(twitter.tweets().size(), 3u);
}

} // namespace
} // namespace zavrel::social
