// The URL connection on its private thread, the web API client and the login exchange, against the
// fake operator over HTTP and HTTPS (test CA made at run time).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <QBuffer>
#include <QImage>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnCryptorHelper.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnURLConnection.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "engine/services/OAuthHelper.h"
#include "platform/foundation/Json.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::engine;
using zavrel::test::FakeOperator;
using zavrel::test::HttpReply;
using zavrel::test::HttpRequest;
using zavrel::test::HttpServer;

namespace {

// Records the events of a connection (on its private thread).
struct Recorder : NgnURLConnectionDelegate {
    // Guards only the event list, which the connection's thread fills while the test thread reads
    // it; the two counters are atomic and need no lock.
    std::mutex mutex;
    std::vector<std::string> events;
    std::atomic<int64_t> bytes{0};
    std::atomic<int64_t> lastWritten{0};
    void add(const std::string& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    void didReceiveResponse(NgnURLConnection&, const NgnURLResponse& r) override {
        add("response " + std::to_string(r.status));
    }
    // Adds up the sizes and leaves no entry in the event list, since the number of pieces a body
    // arrives in is not fixed.
    void didReceiveData(NgnURLConnection&, const char*, size_t size) override { bytes += int64_t(size); }
    // The written count is already a running total, so the latest value replaces the earlier one
    // instead of being added.
    void didSendBodyData(NgnURLConnection&, int64_t, int64_t written, int64_t) override {
        lastWritten = written;
    }
    void connectionDidFinishLoading(NgnURLConnection&) override { add("finish"); }
    void didFailWithError(NgnURLConnection&, const NgnURLError&) override { add("fail"); }
    // Hands out a copy made under the lock, so the comparison in a test works on a list that no
    // longer changes.
    std::vector<std::string> copy() {
        std::lock_guard lock(mutex);
        return events;
    }
};

} // namespace

TEST(URLConnection, BlockingRequestTable) {
    HttpServer server;
    server.route("/missing", [](const HttpRequest&) { return HttpReply{404, {}, "gone"}; });
    NgnURLRequest request;
    NgnURLResponse response;
    NgnURLError error;
    // A 404 with a body is a loaded request: the caller judges the status.
    request.url = server.url("/missing");
    auto body = NgnURLConnection::sendSynchronousRequest(request, &response, &error);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, "gone");
    EXPECT_EQ(response.status, 404);
    // Nothing listens on a port of a stopped server.
    const std::string closed = server.url("/ok");
    // The address was built while the server still ran, so it names a port that was just in use
    // and now refuses connections.
    server.stop();
    request.url = closed;
    body = NgnURLConnection::sendSynchronousRequest(request, &response, &error);
    EXPECT_FALSE(body);
    EXPECT_EQ(error.kind, zavrel::foundation::URLErrorKind::Connection);
    // The same response object still held 404 from the first request; a failed request has to
    // reset it, or the caller would judge a stale status.
    EXPECT_EQ(response.status, 0);
}

TEST(URLConnection, HttpsVerifiesAgainstTheConfiguredCA) {
    // Declared before the server, which is given a pointer to the certificates, so they are
    // destroyed after it.
    const auto certificates = zavrel::test::TestCertificates::create(zavrel::test::makeTempDir("ca"));
    ASSERT_FALSE(certificates.caFile.empty());
    HttpServer server(&certificates);
    server.route("/ok", [](const HttpRequest&) { return HttpReply{200, {}, "secure"}; });
    NgnURLRequest request;
    request.url = server.url("/ok");
    request.caFile = certificates.caFile;
    NgnURLResponse response;
    NgnURLError error;
    EXPECT_EQ(NgnURLConnection::sendSynchronousRequest(request, &response, &error),
              std::optional<std::string>("secure"));
    // Without the test CA (system store only) the certificate is not trusted: an error the caller sees.
    NgnEngine::getInstance()->getConfigurationService()->setStringWithKey("SECURITY_SSL_FILE_KEY_CA", "");
    // The request's own CA goes as well as the configured one; either of them could still make the
    // test certificate pass.
    request.caFile.clear();
    EXPECT_FALSE(NgnURLConnection::sendSynchronousRequest(request, &response, &error));
    EXPECT_EQ(error.kind, zavrel::foundation::URLErrorKind::Connection);
    // The server's count may lag behind the error the client has already returned, so it is polled
    // instead of read once.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return server.failedHandshakes() >= 1; }));
    // A CA file that cannot be read is an error too, not a silent fallback.
    request.caFile = zavrel::test::makeTempDir("noca") + "/none.pem";
    // Opening the stream creates the file, so what gets refused here is a file at an existing
    // path, not a missing one.
    std::ofstream(request.caFile) << "";
    EXPECT_FALSE(NgnURLConnection::sendSynchronousRequest(request, &response, &error));
}

TEST(URLConnection, NoKeepDataStreamsToTheDelegateOnly) {
    HttpServer server;
    server.route("/big", [](const HttpRequest&) {
        HttpReply reply;
        reply.patternBytes = 300000;
        return reply;
    });
    NgnURLRequest request;
    request.url = server.url("/big");
    Recorder recorder;
    // The last argument switches off keeping the body: all 300000 bytes pass through the delegate,
    // yet data() stays empty. The recorder is declared first because the connection gets a plain
    // pointer to it and must be gone before it.
    auto connection = NgnURLConnection::connectionWithRequest(request, &recorder, true);
    EXPECT_TRUE(connection->waitForFinsh());
    EXPECT_EQ(recorder.bytes, 300000);
    EXPECT_TRUE(connection->data().empty());
    EXPECT_EQ(recorder.copy(), (std::vector<std::string>{"response 200", "finish"}));
    // Cancelling a finished request changes nothing.
    connection->cancel();
    // cancelled() tells whether a cancel ended the request, not whether cancel() was ever called.
    EXPECT_FALSE(connection->cancelled());
}

TEST(URLConnection, CancelEndsARunningRequestWithoutFurtherEvents) {
    HttpServer server;
    server.route("/slow", [](const HttpRequest&) {
        HttpReply reply;
        // 1000000 bytes in pieces of 1000 are 1000 pieces, and at 50 ms each the reply takes about
        // 50 seconds. The 3-second limit below can therefore only be met if the cancel really cuts
        // the transfer.
        reply.patternBytes = 1000000;
        reply.chunkBytes = 1000;
        reply.chunkDelayMs = 50;
        return reply;
    });
    NgnURLRequest request;
    request.url = server.url("/slow");
    Recorder recorder;
    auto connection = NgnURLConnection::connectionWithRequest(request, &recorder);
    // Waits for the first bytes so that the cancel hits a transfer in progress; by then the
    // response event has been recorded as well.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return recorder.bytes > 0; }));
    const auto before = std::chrono::steady_clock::now();
    connection->cancel();
    EXPECT_FALSE(connection->waitForFinsh());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_TRUE(connection->cancelled());
    // Read only after waitForFinsh() has returned. The 200 ms that follow span four piece delays,
    // enough for a transfer that was still running to add bytes.
    const int64_t bytes = recorder.bytes;
    zavrel::test::processEventsFor(200);
    EXPECT_EQ(recorder.bytes, bytes);
    // A cancelled request ends silently: the delegate gets neither "finish" nor "fail", so code
    // that waits for one of them must treat cancel separately.
    EXPECT_EQ(recorder.copy(), std::vector<std::string>{"response 200"});
    server.stop();
}

// A request held back until later (a check that waits for the window) ends with its cancel, not with
// its wait.
TEST(URLConnection, ACancelEndsAWaitForIt) {
    auto cancel = std::make_shared<NgnRequestCancel>();
    // Without a cancel the wait runs out and reports false, which is how a caller tells a timeout
    // from a cancel.
    EXPECT_FALSE(cancel->waitUntilCancelled(std::chrono::milliseconds(10)));
    std::atomic<bool> waited{false};
    const auto before = std::chrono::steady_clock::now();
    // The cancel may come before this thread has begun to wait or while it is waiting. Both orders
    // must give true, so the cancelled state has to be remembered and not just signalled once.
    std::thread waiter([&] { waited = cancel->waitUntilCancelled(std::chrono::minutes(1)); });
    cancel->cancel();
    waiter.join();
    EXPECT_TRUE(waited);
    // Half of the full minute: far more than a slow machine needs to wake the thread, yet short
    // enough to rule out that the wait simply ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    // Once cancelled, even a wait of zero length reports true, so it can serve as a plain query.
    EXPECT_TRUE(cancel->waitUntilCancelled(std::chrono::milliseconds(0)));
}

TEST(URLConnection, StreamedBodyReportsProgress) {
    HttpServer server;
    const std::string path = zavrel::test::makeTempDir("body") + "/file.bin";
    std::string bytes(700000, 'x');
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before the request reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    NgnURLRequest request;
    request.url = server.url("/any");
    request.method = "POST";
    request.bodyParts = {zavrel::foundation::URLBodyPart::text("head"),
                         zavrel::foundation::URLBodyPart::file(path),
                         zavrel::foundation::URLBodyPart::text("tail")};
    Recorder recorder;
    auto connection = NgnURLConnection::connectionWithRequest(request, &recorder);
    // The result is left unchecked because no route is set for "/any"; what matters is the body
    // that the server received.
    connection->waitForFinsh();
    const auto served = server.requests();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].body, "head" + bytes + "tail");
    // Progress counts every part and not just the file: 4 bytes of "head", 700000 of the file and
    // 4 of "tail" make 700008.
    EXPECT_EQ(recorder.lastWritten, int64_t(bytes.size() + 8));
    // A body file that is not there fails before anything is sent.
    request.bodyParts = {zavrel::foundation::URLBodyPart::file(path + ".none")};
    NgnURLError error;
    // The response pointer may be null when the caller only wants the error.
    EXPECT_FALSE(NgnURLConnection::sendSynchronousRequest(request, nullptr, &error));
    // A separate kind keeps a local file problem apart from a Connection error, where trying again
    // might help.
    EXPECT_EQ(error.kind, zavrel::foundation::URLErrorKind::File);
}

TEST(WebServiceUtils, CheckResultAndInfoTable) {
    using zavrel::foundation::Dictionary;
    struct Case {
        NgnWebReply reply;
        int result;
    };
    // No reply gives 3, and only the number 1 as code gives 0. The text "1" is not read as a
    // number and ends in the general failure 1. With code 0 a numeric err such as 6080 is passed
    // on, but an err of 0 or a text falls back to 1, so that a refused request never looks like
    // success.
    const Case cases[] = {
        {std::nullopt, 3},
        {Dictionary{{"code", 1}}, 0},
        {Dictionary{{"code", "1"}}, 1},
        {Dictionary{{"code", 0}, {"err", 6080}}, 6080},
        {Dictionary{{"code", 0}, {"err", 0}}, 1},
        {Dictionary{{"code", 0}, {"err", "7010"}}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NgnWebServiceUtils::checkResult(c.reply), c.result);
    // An info that is not a text is dropped, not converted: the number 5 does not become "5".
    EXPECT_EQ(NgnWebServiceUtils::getResultInfo(Dictionary{{"info", 5}}), "");
    EXPECT_EQ(NgnWebServiceUtils::getResultInfo(Dictionary{{"info", "no"}}), "no");
    EXPECT_EQ(NgnWebServiceUtils::getResultInfo(std::nullopt), "");
    // The pair "b" is left out but its separator stays, which gives the two "&" in a row; the
    // value of "c" is escaped.
    EXPECT_EQ(NgnWebServiceUtils::formText({{"a", "1"}, {"b", ""}, {"c", "x y"}}), "a=1&&c=x%20y");
}

TEST(WebServiceUtils, RequestFormsOnTheWire) {
    web_test::FakeOperatorSetup setup;
    auto& fake = setup.fake();
    const std::string me = "01001", secret = fake.secret();
    struct Case {
        // Holds the call instead of its result, so that the loop below can run each one through
        // offMain after the table is built.
        std::function<NgnWebReply()> call;
        int code;
        std::string body;
    };
    // The bodies are compared character by character, so the order of the fields, the plain commas
    // in lists and the escapes are all fixed by these rows. Reordering fields in the client breaks
    // the test even if the server would accept it.
    const Case cases[] = {
        {[] { return NgnWebServiceUtils::deleteContacts({}); }, 3060, "x=3060&user_id=" + me + "&contact="},
        {[] {
             return NgnWebServiceUtils::deleteContacts({"5", "7"});
         },
         3060, "x=3060&user_id=" + me + "&contact=5,7"},
        {[] {
             // The last argument is repeated behind each id: 5 and 7 with 2 become "5,2,7,2".
             return NgnWebServiceUtils::inviteParticipants({"5", "7"}, "m1", 2);
         },
         780, "x=780&meeting_id=m1&user_id=" + me + "&uid_type=0&user_secret=" + secret + "&invitee=5,2,7,2"},
        {[] { return NgnWebServiceUtils::getUserList("a&b", "0", "20"); }, 120,
         "x=120&from=0&n_return=20&search=a%26b&filter_no_email=1"},
        {[] { return NgnWebServiceUtils::changeMyPassword("old", "n&w+1%"); }, 130,
         "x=130&xTarnId=" + me + "&user_secret=" + NgnStringUtils::md5("old") +
             "&new_user_secret=n%26w%2B1%25"},
        {[] { return NgnWebServiceUtils::addContact("0042", "Team \"A\""); }, 3050,
         "x=3050&user_id=" + me + "&contact=0042&group=Team%20%22A%22"},
        {[] { return NgnWebServiceUtils::invitePSTNPhone("+4930", "m1", 1); }, 780,
         "x=780&meeting_id=m1&user_id=" + me + "&uid_type=0&user_secret=" + secret +
             "&invitee=sip:%2B4930&invitee_type=2"},
        {[] { return NgnWebServiceUtils::getCUGUserGoupTree(); }, 3100,
         "x=3100&user_id=" + me + "&uid_type=0&user_secret=" + secret},
    };
    for (const auto& c : cases) {
        const NgnWebReply reply = web_test::offMain(c.call);
        EXPECT_EQ(NgnWebServiceUtils::checkResult(reply), 0) << c.body;
        // back() on an empty list is undefined, so the loop stops here if nothing arrived. The
        // latest body is the one to compare, since codes 3060 and 780 occur in two rows each.
        ASSERT_FALSE(fake.rawBodies(c.code).empty());
        EXPECT_EQ(fake.rawBodies(c.code).back(), c.body);
    }
    // The decoded password reaches the server as typed.
    EXPECT_EQ(fake.forms(130).back()["new_user_secret"], "n&w+1%");
}

TEST(WebServiceUtils, ErrorsAreNoReply) {
    web_test::FakeOperatorSetup setup;
    auto& fake = setup.fake();
    // An HTTP error page is not a reply, even when it happens to hold JSON.
    fake.setHttpFailure(500);
    EXPECT_EQ(
        NgnWebServiceUtils::checkResult(web_test::offMain([] { return NgnWebServiceUtils::getMyInfo(); })),
        3);
    // Switched off again, or the next check would end at the HTTP status and never reach the text
    // that is not JSON.
    fake.setHttpFailure(0);
    fake.setReply(140, "not json");
    EXPECT_EQ(
        NgnWebServiceUtils::checkResult(web_test::offMain([] { return NgnWebServiceUtils::getMyInfo(); })),
        3);
    // This one is a proper reply that carries a refusal: the numeric err comes through as the
    // result and the info stays readable, unlike the two failures above, which leave nothing but
    // 3.
    fake.setReply(140, R"({"code":0,"err":6090,"info":"later"})");
    const NgnWebReply reply = web_test::offMain([] { return NgnWebServiceUtils::getMyInfo(); });
    EXPECT_EQ(NgnWebServiceUtils::checkResult(reply), 6090);
    EXPECT_EQ(NgnWebServiceUtils::getResultInfo(reply), "later");
}

TEST(WebServiceUtils, AvatarUploadIsTheExactMultipartBodyOverHttps) {
    web_test::FakeOperatorSetup setup(true);
    auto& fake = setup.fake();
    fake.setReply(145, R"({"code":1,"avatar":"http://x/a.jpg?cookie=1"})");
    const std::string path = zavrel::test::makeTempDir("avatar") + "/me.jpg";
    // The content has a line end of its own, which would show whether the file is altered on its
    // way into the body.
    std::ofstream(path, std::ios::binary) << "JPEG\r\nDATA";
    const NgnWebReply reply = web_test::offMain([&] { return NgnWebServiceUtils::changeMyAvataFile(path); });
    EXPECT_EQ(NgnWebServiceUtils::checkResult(reply), 0);
    const auto requests = fake.server().requests();
    ASSERT_FALSE(requests.empty());
    const HttpRequest& r = requests.back();
    // The account fields travel in the query, as the body is taken up by the multipart data.
    EXPECT_EQ(r.target, "/service/syncx.php?x=145&user_id=01001&user_secret=" + fake.secret() +
                            "&file=user_photo&act=upload");
    EXPECT_EQ(r.header("Content-Type"), "multipart/form-data;boundary=*16150514=2p91*");
    // The boundary from the header returns with two hyphens in front, and with two more behind it
    // at the end. The file name is only the last part of the path, so the local directory does not
    // reach the server.
    EXPECT_EQ(r.body, "--*16150514=2p91*\r\nContent-Disposition:\"form-data\";name=\"user_photo\";filename="
                      "\"me.jpg\"\r\n\r\n"
                      "JPEG\r\nDATA\r\n\r\n--*16150514=2p91*--\r\n");
}

TEST(WebServiceUtils, WebBaseAndWhiteboardReplies) {
    auto sip = NgnEngine::getInstance()->getSipService();
    auto config = NgnEngine::getInstance()->getConfigurationService();
    config->setStringWithKey("NETWORK_REALM", "realm.test");
    sip->setXWebUrl("web.test:81");
    EXPECT_EQ(sip->getXWebUrl("/p"), "http://web.test:81/p");
    sip->setXWebUrl("HTTPS://127.0.0.1/x");
    // A scheme in the address is kept as written, capitals included. The loopback host is replaced
    // by the configured realm, while the address's own path stays.
    EXPECT_EQ(sip->getXWebUrl(""), "HTTPS://realm.test/x");
    sip->setXWebUrl("");
    EXPECT_EQ(sip->getXWebUrl("/q"), config->getDefaultStringWithKey("NETWORK_WEBSERVER") + "/q");

    HttpServer whiteboard;
    whiteboard.route("/Simple_Whiteboard/service/requestGroupForMCUClient.php", [](const HttpRequest&) {
        // Text stands in front of the JSON object, so the client has to find the object inside the
        // reply and cannot parse the whole body.
        return HttpReply{200, {}, R"(Found host:{"Host":"h","Port":5555,"group":"g","groupPassword":"p"})"};
    });
    whiteboard.route("/Simple_Whiteboard/service/requestConferenceGroup.php", [](const HttpRequest&) {
        return HttpReply{200, {}, "short"};
    });
    // The whiteboard's address reaches the client as the "sws" entry of the tag, next to another
    // entry it has to be separated from. The port is read from the running server.
    sip->setXTag("sws=127.0.0.1:" + std::to_string(whiteboard.port()) + ";ptt=p");
    config->setStringWithKey("NETWORK_REALM", "127.0.0.1");
    const auto group = web_test::offMain([] { return NgnWebServiceUtils::getWhiteBoardGroup("118", "m1"); });
    // The numeric port comes back as text, and the order is host, port, group, password; callers
    // have to go by position.
    EXPECT_EQ(group, (std::optional<std::vector<std::string>>{{"h", "5555", "g", "p"}}));
    EXPECT_EQ(zavrel::test::parseForm(whiteboard.requests().back().body)["cross"],
              NgnWebServiceUtils::kWhiteboardToken);
    // A reply without the expected data gives no value, so callers never see a partly filled list.
    EXPECT_FALSE(web_test::offMain([] { return NgnWebServiceUtils::requestWBGroup("u", "p"); }));
    // The service comes from the shared engine instance and outlives this test, so the tag
    // pointing to the local whiteboard is taken out again.
    sip->setXTag("");
    EXPECT_EQ(NgnWebServiceUtils::getIPWithHostName("127.0.0.1"), std::optional<std::string>("127.0.0.1"));
    EXPECT_FALSE(NgnWebServiceUtils::getIPWithHostName(""));
}

TEST(LoginExchange, DesMatchesOpenSslCommandLine) {
    // Vectors made by the openssl program itself with the legacy provider.
    const std::string key = "8d5c1e2a", iv = "zvrab3x9", plain = "{\"c\":\"zvrab3x9\",\"u\":\"me\"}";
    // The plain text goes through a file, which spares it any quoting in the shell command.
    const std::string dir = zavrel::test::makeTempDir("des");
    std::ofstream(dir + "/in.txt", std::ios::binary) << plain;
    // The -K and -iv options expect hex digits. The loop variable is unsigned so that a byte above
    // 0x7F is not sign-extended, and three characters hold two digits and the terminator.
    auto hex = [](const std::string& s) {
        std::string out;
        char b[3];
        for (unsigned char c : s) {
            std::snprintf(b, sizeof b, "%02x", c);
            out += b;
        }
        return out;
    };
    const std::string command = "openssl enc -des-cbc -provider legacy -provider default -a -A -K " +
                                hex(key) + " -iv " + hex(iv) + " -in " + dir + "/in.txt 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    // popen succeeds once the shell starts, even if the program is not installed; that case only
    // shows in the exit status from pclose below.
    ASSERT_TRUE(pipe);
    char buffer[512] = {0};
    // fread goes on until the buffer is full or the output ends, so the text is complete before
    // pclose waits for the program.
    const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
    ASSERT_EQ(pclose(pipe), 0) << "the openssl program (package openssl) is needed for this check";
    const std::string expected(buffer, n);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(NgnCryptorHelper::encrypt(plain, key, iv), expected);
    EXPECT_EQ(NgnCryptorHelper::decrypt(expected, key, iv), plain);
    // DES takes only an 8-byte key; a wrong key does not decipher.
    EXPECT_EQ(NgnCryptorHelper::encrypt(plain, "short", iv), "");
    // The keys differ in the last letter only. 'a' is 0x61 and 'b' is 0x62, which differ in more
    // than the lowest bit; DES ignores that bit of each key byte, so a change there alone would
    // still decipher.
    EXPECT_EQ(NgnCryptorHelper::decrypt(expected, "8d5c1e2b", iv).find("zvrab3x9"), std::string::npos);
}

TEST(LoginExchange, CodeTextAndKey) {
    EXPECT_EQ(OAuthHelper::codeText("Ab3X9"), std::string(OAuthHelper::kCodePrefix) + "ab3x9");
    // Five typed characters plus the prefix make 8 bytes, the length DES needs for its IV.
    EXPECT_EQ(OAuthHelper::codeText("Ab3X9").size(), 8u);
    const std::string digest = NgnStringUtils::md5(OAuthHelper::codeText("ab3x9"));
    std::string expected;
    // Takes every second hex digit from index 8 to 22, which gives 8 characters, the length of a
    // DES key.
    for (int i = 8; i < 24; i += 2)
        expected += digest[size_t(i)];
    // Capitals lead to the same key, because codeText lowers them before the digest is made.
    EXPECT_EQ(OAuthHelper::cipherKey(OAuthHelper::codeText("AB3X9")), expected);
}

TEST(LoginExchange, AgainstTheFakeServerOverHttps) {
    web_test::FakeOperatorSetup setup(true);
    auto& fake = setup.fake();
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    // The buffer writes into png, which is handed to the fake server once the picture has been
    // saved.
    QBuffer buffer(&png);
    picture.save(&buffer, "PNG");
    fake.verifyPicture = png.toStdString();
    OAuthHelper helper(fake.base());
    const NgnImage image = web_test::offMain([&] { return helper.requireVerifyCodeImage(); });
    EXPECT_EQ(image.width(), 20);

    // Right code (typed in capitals), account with characters JSON must escape.
    fake.password = "p\"a\\ss&";
    auto reply = helper.auth(fake.accountId, fake.password, "AB3x9");
    ASSERT_TRUE(reply);
    EXPECT_EQ(helper.lastError(), 0);
    EXPECT_EQ((*reply)["token"].toString(), fake.token);
    EXPECT_EQ((*reply)["xtarn_id"].toString(), fake.accountId);
    // Wrong verify code: the server cannot decipher the request.
    EXPECT_FALSE(helper.auth(fake.accountId, fake.password, "zzzzz"));
    // 100 means that the server could not decipher the request, 300 below that it could but
    // refused the password. Callers can therefore tell a mistyped code from wrong account data.
    EXPECT_EQ(helper.lastError(), 100);
    EXPECT_FALSE(helper.auth(fake.accountId, "wrong", "ab3x9"));
    EXPECT_EQ(helper.lastError(), 300);
    // A code too short for the IV is refused before anything is sent.
    const size_t sent = fake.server().requests().size();
    EXPECT_FALSE(helper.auth(fake.accountId, fake.password, "ab"));
    // -1 marks a failure found on the client's side; the unchanged request count proves that the
    // server was not asked.
    EXPECT_EQ(helper.lastError(), -1);
    EXPECT_EQ(fake.server().requests().size(), sent);
}

TEST(LoginExchange, ReplyWithoutCodeOrUndecipherableIsAFailure) {
    HttpServer server;
    std::string replyText;
    // The text is captured by reference, so each assignment below changes the next reply without a
    // new route.
    server.route("/oauth/x.php", [&](const HttpRequest&) { return HttpReply{200, {}, replyText}; });
    OAuthHelper helper(server.base());
    replyText = R"({"x":"abc"})";
    EXPECT_FALSE(helper.auth("u", "p", "ab3x9"));
    EXPECT_EQ(helper.lastError(), -1); // not 0: 0 would read as success
    // The code says success, but the 16 characters with two "=" stand for 10 bytes, no multiple of
    // the 8-byte DES block, so they cannot be deciphered. The 0 must not be passed on as the
    // result.
    replyText = R"({"c":0,"x":"bm90IGNpcGhlcg=="})";
    EXPECT_FALSE(helper.auth("u", "p", "ab3x9"));
    EXPECT_EQ(helper.lastError(), -1);
    server.stop();
    EXPECT_FALSE(helper.auth("u", "p", "ab3x9"));
    EXPECT_EQ(helper.lastError(), -1);
    // With the server stopped, lastError() is -1 just as for an unusable reply; urlLastError()
    // supplies the connection's own error.
    EXPECT_TRUE(helper.urlLastError());
}

TEST(WebServiceUtils, AsynchronousPostReportsToTheDelegate) {
    web_test::FakeOperatorSetup setup;
    setup.fake().setReply(770, R"({"code":1,"meeting":1})");
    Recorder recorder;
    // Returns the connection while the request may still be running, so the test has to wait
    // before it looks at events or data.
    auto connection = NgnWebServiceUtils::asynPostDict({{"x", "770"}, {"user_id", "01001"}}, &recorder);
    EXPECT_TRUE(connection->waitForFinsh());
    EXPECT_EQ(recorder.copy(), (std::vector<std::string>{"response 200", "finish"}));
    // Here the body is kept, so it can be read from the connection once the wait is over, besides
    // being reported to the delegate.
    EXPECT_EQ(connection->data(), R"({"code":1,"meeting":1})");
    EXPECT_EQ(setup.fake().rawBodies(770).back(), "x=770&user_id=01001");
}
