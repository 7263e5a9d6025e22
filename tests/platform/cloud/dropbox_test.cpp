// Dropbox's three calls against a local fake of the service: a folder listed across its pages, a file
// downloaded whole (or not at all), a shareable link made or the existing one taken; refusals and an
// expired token say so. The reply readers as tables of what the service writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <thread>

#include "platform/cloud/Dropbox.h"
#include "platform/cloud/OAuthSession.h"
#include "platform/foundation/URLRequest.h"
#include "tests/fixtures/dropbox_fake.h"
#include "tests/fixtures/oauth_provider_fake.h"
#include "tests/support/test_home.h"

namespace {

using namespace zavrel::cloud;

// Tests the Dropbox client at two levels: the reply readers get literal JSON bodies, and the
// client's calls go over HTTP to a fake service. The reader tests need no server. The fixture
// fills a fake with files and hands out clients that differ only in their token, which is how the
// expired case is produced. The last test gets its token from a browser sign-in at the fake's own
// OAuth provider and lists with it, then signs out and in again once that token is refused.
struct ListingCase {
    const char* name;
    const char* body;
    const char* entries; // "path:name:d|f;..." or "error"
    // Compared only for rows that parse; in an "error" row the value is never looked at.
    bool hasMore;
};

class DropboxListingReplies : public ::testing::TestWithParam<ListingCase> {};

TEST_P(DropboxListingReplies, AreReadOrRefused) {
    const auto& c = GetParam();
    std::string error;
    const auto listing = readDropboxListing(c.body, &error);
    // Wrapped in std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(c.entries) == "error") {
        EXPECT_FALSE(listing);
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(listing) << error;
    // Flattening the entries into one string lets a single comparison check their count, order and
    // all three fields: a folder Decks at /Decks adds "/Decks:Decks:d;".
    std::string got;
    for (const auto& e : listing->entries)
        got += e.path + ":" + e.filename + ":" + (e.isDirectory ? "d" : "f") + ";";
    EXPECT_EQ(got, c.entries);
    EXPECT_EQ(listing->hasMore, c.hasMore);
}

// The rows also fix the fallbacks. An entry with only path_lower uses that as its path, one
// without a .tag counts as a file, and a bare 7 among the entries is skipped without failing the
// listing. A missing has_more reads as false, and then no cursor is needed; has_more without a
// cursor is an error, since the next page could not be asked for.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DropboxListingReplies,
    ::testing::Values(
        ListingCase{"FilesAndFolders",
                    R"({"entries":[{".tag":"folder","name":"Decks","path_display":"/Decks"},)"
                    R"({".tag":"file","name":"a.pdf","path_lower":"/a.pdf"}],"cursor":"c","has_more":false})",
                    "/Decks:Decks:d;/a.pdf:a.pdf:f;", false},
        ListingCase{"MoreToCome", R"({"entries":[],"cursor":"c1","has_more":true})", "", true},
        ListingCase{"EntriesWithoutNameOrPathLeftOut",
                    R"({"entries":[{"name":"x"},{"path_display":"/y"},7,{"name":"z","path_display":"/z"}]})",
                    "/z:z:f;", false},
        ListingCase{"MoreWithoutCursor", R"({"entries":[],"has_more":true})", "error", false},
        ListingCase{"NoEntries", R"({"cursor":"c"})", "error", false},
        ListingCase{"NotJson", "<html>", "error", false},
        ListingCase{"NotAnObject", "[1,2]", "error", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DropboxLinkReplies, NewOrExistingLinkElseARefusal) {
    std::string error;
    EXPECT_EQ(readDropboxSharedLink(R"({"url":"https://l/1"})", &error),
              std::optional<std::string>("https://l/1"));
    // An error reply still counts as success when it carries the existing link's metadata, so the
    // reader has to look inside the error before refusing.
    EXPECT_EQ(
        readDropboxSharedLink(R"({"error_summary":"shared_link_already_exists/",)"
                              R"("error":{".tag":"shared_link_already_exists","shared_link_already_exists":)"
                              R"({".tag":"metadata","metadata":{"url":"https://l/old"}}}})",
                              &error),
        std::optional<std::string>("https://l/old"));
    // In turn: an error of another kind, a url that is not a string, text that is not JSON, and an
    // error that is a string where an object is expected.
    for (const char* bad : {R"({"error":{".tag":"path"}})", R"({"url":7})", "nope", R"({"error":"x"})"}) {
        // Cleared each round, so a message left by the previous body cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(readDropboxSharedLink(bad, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

// GoogleTest builds a new fixture object for each test, so failures, links and tokens set on the
// fake do not reach the next one.
class DropboxWithFake : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake.ok());
        fake.addFolder("/Decks");
        fake.addFile("/a.pdf", "%PDF-a");
        fake.addFile("/notes.txt", "notes");
        fake.addFile("/b.pdf", std::string(100000, 'b'));
        fake.addFile("/Decks/inner.pdf", "inner");
        dir = zavrel::test::makeTempDir("dropbox");
    }
    // Both endpoints point at the one fake, which therefore answers the listing, link and download
    // calls alike.
    DropboxClient client(const std::string& token = "sl.test-dropbox-token") {
        return DropboxClient(fake.endpoint(), fake.endpoint(), token, 10);
    }
    zavrel::test::FakeDropbox fake;
    std::string dir;
};

TEST_F(DropboxWithFake, ListsTheFolderAcrossItsPages) {
    std::vector<DropboxEntry> entries;
    const auto result = client().listFolder("", &entries);
    ASSERT_TRUE(result.ok()) << result.error;
    std::string got;
    for (const auto& e : entries)
        got += e.filename + (e.isDirectory ? "/" : "") + " ";
    EXPECT_EQ(got, "Decks/ a.pdf notes.txt b.pdf ") << "two pages of two, then one";
    // The vector still holds the root's four entries; a size of one afterwards shows that
    // listFolder replaces its contents and does not append.
    ASSERT_TRUE(client().listFolder("/Decks", &entries).ok());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "/Decks/inner.pdf");
}

TEST_F(DropboxWithFake, AFailedListingSaysSoAndListsNothing) {
    // Only the continuation call fails, so the first page has already arrived when the error
    // comes; the empty vector below shows that page was dropped.
    fake.setFailure("/2/files/list_folder/continue", 500);
    std::vector<DropboxEntry> entries;
    auto result = client().listFolder("", &entries);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status, 500);
    EXPECT_TRUE(entries.empty()) << "half a folder is not shown as the folder";
    fake.setFailure("/2/files/list_folder/continue", 0);
    result = client("sl.expired").listFolder("", &entries);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.expiredToken);
}

TEST_F(DropboxWithFake, DownloadsWholeOrNotAtAll) {
    const std::string target = dir + "/b.pdf";
    auto result = client().download("/b.pdf", target);
    ASSERT_TRUE(result.ok()) << result.error;
    std::ifstream in(target, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string(100000, 'b'));
    result = client().download("/missing.pdf", dir + "/missing.pdf");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status, 409) << result.error;
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing.pdf"));
    result = client("sl.expired").download("/a.pdf", dir + "/a.pdf");
    EXPECT_TRUE(result.expiredToken);
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.pdf"));
}

TEST_F(DropboxWithFake, SharedLinksNewAndExisting) {
    std::string url;
    auto result = client().sharedLink("/a.pdf", &url);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(url, fake.endpoint() + "/s/1/a.pdf");
    fake.setExistingLink("/b.pdf", "https://dropbox.example.com/s/old/b.pdf");
    url.clear();
    result = client().sharedLink("/b.pdf", &url);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(url, "https://dropbox.example.com/s/old/b.pdf");
    // Still one, from /a.pdf: the link for /b.pdf was taken over, not created.
    EXPECT_EQ(fake.createdLinks().size(), 1u);
    url.clear();
    result = client().sharedLink("/missing", &url);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(url.empty());
    result = client("sl.expired").sharedLink("/a.pdf", &url);
    EXPECT_TRUE(result.expiredToken);
}

} // namespace

namespace {

// Signing in to Dropbox through the browser (the test is the browser), listing with that token; when
// the service later refuses it, relinking signs in again and the listing works with the new token.
TEST(DropboxSignIn, TheBrowsersTokenListsAndARelinkReplacesARefusedOne) {
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    // Dropbox's own sign-in: the app key is a public client, PKCE and no secret.
    zavrel::test::FakeDropbox dropbox;
    ASSERT_TRUE(dropbox.ok());
    dropbox.addFile("/a.pdf", "%PDF");
    auto& provider = dropbox.oauth();
    const OAuthClient client{provider.authorizationEndpoint(), provider.tokenEndpoint(),
                             "zavrel-dropbox-app-key", "", ""};
    std::vector<std::thread> browsers;
    // The request blocks until its reply arrives, so it runs on its own thread while the session
    // waits for the redirect. The address is captured by value because the thread may outlive the
    // call.
    auto openBrowser = [&](const std::string& url) {
        browsers.emplace_back([url] {
            zavrel::foundation::URLRequest request;
            request.url = url;
            request.timeoutSeconds = 20;
            zavrel::foundation::sendSynchronousRequest(request);
        });
    };
    // A failed ASSERT returns early, and destroying a std::thread that is still joinable ends the
    // process. Declared after the vector, this is destroyed before it and joins what is left.
    struct Joiner {
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (auto& t : threads)
                if (t.joinable()) t.join();
        }
    } joiner{browsers};
    OAuthSession session(client, "KT_ZAVREL_DROPBOX_TEST", openBrowser);
    // Drops tokens an earlier run may have left under this keychain item, which would otherwise be
    // returned without a sign-in.
    session.signOut();
    auto token = session.accessToken(20);
    ASSERT_TRUE(token);
    EXPECT_FALSE(provider.lastCodeChallenge().empty());
    std::vector<DropboxEntry> entries;
    ASSERT_TRUE(
        DropboxClient(dropbox.endpoint(), dropbox.endpoint(), *token, 10).listFolder("", &entries).ok());
    EXPECT_EQ(entries.size(), 1u);

    // From here the first token is refused, but the session still holds it and would hand it out
    // again until signed out.
    dropbox.setAccessToken("sl.revoked");
    auto refused = DropboxClient(dropbox.endpoint(), dropbox.endpoint(), *token, 10).listFolder("", &entries);
    ASSERT_TRUE(refused.expiredToken);
    session.signOut(); // "Relink"
    auto again = session.accessToken(20);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *token);
    EXPECT_TRUE(
        DropboxClient(dropbox.endpoint(), dropbox.endpoint(), *again, 10).listFolder("", &entries).ok());
    // Threads joined here are no longer joinable, so the Joiner passes over them.
    for (auto& b : browsers)
        b.join();
}

} // namespace
