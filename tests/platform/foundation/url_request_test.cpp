/*
 * Sends blocking URL requests to a local HTTP server and checks what comes back: status, headers,
 * body, error kind and downloaded files. Tests based on the fixture take their addresses from its
 * server; simple fetches go through get(), while the others fill in a request themselves. Since
 * the call returns only when the request is over, whatever a progress callback recorded is read
 * after it. The last test needs no server and covers requests that are refused or find nobody
 * listening.
 */
#include <atomic>
#include <deque>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>

#include <chrono>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/URLRequest.h"
#include "tests/fixtures/http_server.h"
#include "tests/support/inherited_descriptors.h"
#include "tests/support/test_home.h"

using namespace zavrel::foundation;
using zavrel::test::HttpReply;
using zavrel::test::HttpRequest;
using zavrel::test::HttpServer;

class URLRequestTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test goes on to talk to a server
    // that failed to start.
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    URLResponse get(const std::string& path, double timeout = 10) {
        URLRequest r;
        r.url = server.url(path);
        r.timeoutSeconds = timeout;
        return sendSynchronousRequest(r);
    }
    HttpServer server;
};

TEST_F(URLRequestTest, SuccessGivesStatusHeadersAndBody) {
    URLResponse r = get("/ok");
    EXPECT_TRUE(r.ok()) << r.errorMessage;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.header("content-type"), "text/plain");
    EXPECT_EQ(r.bytesReceived, 5);
}

TEST_F(URLRequestTest, MethodHeadersAndBodyReachTheServer) {
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        URLRequest req;
        req.url = server.url("/echo");
        req.method = method;
        req.headers = {{"Content-Type", "application/json"}, {"X-Token", "abc"}};
        req.body = std::string(200000, 'j'); // larger than libcurl's first send
        URLResponse r = sendSynchronousRequest(req);
        ASSERT_TRUE(r.ok()) << method << ": " << r.errorMessage;
        EXPECT_EQ(r.header("X-Method"), method);
        EXPECT_EQ(r.header("X-Header-X-Token"), "abc");
        EXPECT_EQ(r.body, req.body);
    }
    URLRequest noType;
    noType.url = server.url("/echo");
    noType.method = "POST";
    noType.body = "x=1";
    // An empty value means the server must see no content type. Without this entry libcurl adds
    // its own form type to a POST body, which is what the second request expects.
    noType.headers = {{"Content-Type", ""}};
    ASSERT_TRUE(sendSynchronousRequest(noType).ok());
    EXPECT_EQ(server.requests().back().header("Content-Type"), "");
    noType.headers.clear();
    ASSERT_TRUE(sendSynchronousRequest(noType).ok());
    EXPECT_EQ(server.requests().back().header("Content-Type"), "application/x-www-form-urlencoded");

    URLRequest head;
    head.url = server.url("/ok");
    head.method = "HEAD";
    // A reply to HEAD has no body even if its headers announce a length, so a client that waited
    // for one would end in a timeout instead of ok().
    URLResponse r = sendSynchronousRequest(head);
    EXPECT_TRUE(r.ok()) << r.errorMessage;
    EXPECT_EQ(server.requests().back().method, "HEAD");
}

TEST_F(URLRequestTest, ErrorStatusesKeepBodyAndAreReported) {
    for (int status : {404, 500, 503}) {
        URLResponse r = get("/status/" + std::to_string(status));
        // An error status sets the error kind, yet status and body stay filled in, so a caller can
        // still read the server's explanation.
        EXPECT_EQ(r.error, URLErrorKind::HttpStatus);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.body, "status " + std::to_string(status));
    }
    EXPECT_EQ(get("/nowhere").status, 404);
}

TEST_F(URLRequestTest, SlowReplyTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    URLResponse r = get("/slow?ms=5000", 0.3);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.error, URLErrorKind::Timeout) << r.errorMessage;
    // Three seconds lies between the 0.3 s limit and the 5000 ms asked of the server, so passing
    // means the limit ended the request, not the reply.
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(get("/slow?ms=50", 5).ok());
}

TEST_F(URLRequestTest, RedirectsAreFollowedOrReported) {
    URLResponse r = get("/redirect?to=/ok");
    ASSERT_TRUE(r.ok()) << r.errorMessage;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.effectiveUrl, server.url("/ok"));
    EXPECT_EQ(r.header("Location"), ""); // headers of the final answer only

    URLRequest noFollow;
    noFollow.url = server.url("/redirect?to=/ok");
    noFollow.followRedirects = false;
    r = sendSynchronousRequest(noFollow);
    // With following switched off a 302 counts as success, and the caller finds the target in
    // Location.
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("Location"), "/ok");

    // The route points back to itself, so only the limit of 3 can end the chain.
    server.route("/loop", [](const HttpRequest&) { return HttpReply{302, {{"Location", "/loop"}}, ""}; });
    URLRequest loop;
    loop.url = server.url("/loop");
    loop.maxRedirects = 3;
    EXPECT_EQ(sendSynchronousRequest(loop).error, URLErrorKind::TooManyRedirects);
}

TEST_F(URLRequestTest, LargeBodyStreamsToAFile) {
    // 25165947 bytes: the extra 123 keep the size from being a multiple of the 1 MiB read buffer
    // below, so the last read is a short one.
    const int64_t size = 24 * 1024 * 1024 + 123;
    const std::string path = zavrel::test::makeTempDir("dl") + "/big.bin";
    URLRequest req;
    req.url = server.url("/large?bytes=" + std::to_string(size));
    req.downloadPath = path;
    int64_t lastProgress = 0;
    req.progress = [&](int64_t now, int64_t) {
        lastProgress = now;
        return true;
    };
    URLResponse r = sendSynchronousRequest(req);
    ASSERT_TRUE(r.ok()) << r.errorMessage;
    // A body that goes to a file is not kept in memory as well; bytesReceived still counts it.
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(r.bytesReceived, size);
    EXPECT_EQ(lastProgress, size);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buf(1 << 20);
    int64_t index = 0;
    bool same = true;
    // The last read hits the end of the file and fails the stream, but gcount() still gives the
    // bytes it got, so the tail is compared before the loop ends.
    while (in) {
        in.read(buf.data(), std::streamsize(buf.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i, ++index)
            if (uint8_t(buf[size_t(i)]) != HttpServer::patternByte(index)) same = false;
    }
    EXPECT_EQ(index, size);
    EXPECT_TRUE(same);
    EXPECT_FALSE(fileExists(path + ".part"));
}

TEST_F(URLRequestTest, CancelledDownloadLeavesNoFile) {
    const std::string path = zavrel::test::makeTempDir("dl") + "/cut.bin";
    URLRequest req;
    req.url = server.url("/large?bytes=20000000");
    req.downloadPath = path;
    // Returning false stops the transfer. Here that happens once a million of the twenty million
    // bytes have come, when part of the file may already be written; neither the final name nor
    // the .part name may remain.
    req.progress = [](int64_t now, int64_t) { return now < 1000000; };
    URLResponse r = sendSynchronousRequest(req);
    EXPECT_EQ(r.error, URLErrorKind::Cancelled);
    EXPECT_FALSE(fileExists(path));
    EXPECT_FALSE(fileExists(path + ".part"));
}

// A child process started while a download runs (the URL opener, say) gets neither its connection nor
// its file.
TEST_F(URLRequestTest, ChildProcessesInheritNeitherTheConnectionNorTheFile) {
    // Taken before the request, so that descriptors a child inherits anyway are not blamed on the
    // download.
    const std::map<int, std::string> before = zavrel::test::descriptorsOfAChild();
    const std::string path = zavrel::test::makeTempDir("dl") + "/held.bin";
    URLRequest req;
    req.url = server.url("/large?bytes=4000000");
    req.downloadPath = path;
    std::map<int, std::string> during;
    req.progress = [&](int64_t now, int64_t) {
        // Bytes have arrived by now, so the connection is certainly open. Checking for an empty
        // map stops the snapshots after the first one that holds something.
        if (now > 0 && during.empty()) during = zavrel::test::descriptorsOfAChild();
        return true;
    };
    ASSERT_TRUE(sendSynchronousRequest(req).ok());
    ASSERT_FALSE(during.empty());
    for (const auto& [fd, target] : during) {
        if (fd <= 2) continue; // the child's standard streams
        const auto known = before.find(fd);
        // The number alone proves little, because a closed descriptor's number is reused; the
        // target must match too.
        EXPECT_TRUE(known != before.end() && known->second == target)
            << "inherited " << fd << " -> " << target;
    }
}

// A request marks its own descriptors close-on-exec and leaves everyone else's alone: sockets another
// thread opens meanwhile keep their flags.
TEST_F(URLRequestTest, OtherThreadsDescriptorsKeepTheirFlags) {
    std::atomic<bool> stop{false};
    std::atomic<int> touched{0}, opened{0};
    std::thread other([&] {
        std::deque<int> held;
        while (!stop) {
            held.push_back(::socket(AF_INET, SOCK_DGRAM, 0)); // inheritable on purpose
            ++opened;
            // Each socket is checked only after seven newer ones were opened: the eighth push
            // brings the count to 8, and the oldest is then taken out. Meanwhile the requests on
            // the main thread have time to run into it.
            if (held.size() < 8) continue;
            const int fd = held.front();
            held.pop_front();
            if (fd >= 0 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC)) ++touched;
            if (fd >= 0) ::close(fd);
        }
        for (int fd : held)
            if (fd >= 0) ::close(fd);
    });
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(get("/ok").ok());
    stop = true;
    other.join();
    // Guards against an empty pass: had the thread not got as far as opening anything, touched
    // would be zero as well.
    EXPECT_GT(opened.load(), 0);
    EXPECT_EQ(touched.load(), 0);
}

TEST_F(URLRequestTest, DownloadIntoAMissingFolderIsAFileError) {
    URLRequest req;
    req.url = server.url("/ok");
    req.downloadPath = zavrel::test::makeTempDir("dl") + "/no/such/folder/x";
    // The download does not create missing parent folders, and the failure is reported as a file
    // error, not a connection one.
    EXPECT_EQ(sendSynchronousRequest(req).error, URLErrorKind::File);
}

TEST(URLRequest, ConnectionAndRequestErrors) {
    // A port that was free a moment ago: nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind lets the kernel pick a free one; getsockname then tells
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);

    // A line break in the method would end the request line early and turn the rest into a header
    // of its own, so the last row must be refused as invalid and not reported as a failed
    // connection.
    struct Case {
        std::string url;
        std::string method;
        URLErrorKind kind;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(port) + "/", "GET", URLErrorKind::Connection},
        {"", "GET", URLErrorKind::InvalidRequest},
        {"file:///etc/passwd", "GET", URLErrorKind::InvalidRequest},
        {"http://127.0.0.1:1/", "GET\r\nX: y", URLErrorKind::InvalidRequest},
    };
    for (const auto& c : cases) {
        URLRequest req;
        req.url = c.url;
        req.method = c.method;
        req.timeoutSeconds = 5;
        URLResponse r = sendSynchronousRequest(req);
        EXPECT_EQ(r.error, c.kind) << c.url << ": " << r.errorMessage;
        EXPECT_FALSE(r.errorMessage.empty());
    }
    URLRequest badHeader;
    badHeader.url = "http://127.0.0.1:1/";
    // Same rule for header values: the break would start a second header named Injected.
    badHeader.headers = {{"X-Bad", "a\r\nInjected: 1"}};
    EXPECT_EQ(sendSynchronousRequest(badHeader).error, URLErrorKind::InvalidRequest);
    // Encoding works byte by byte: é is two bytes in UTF-8 and gives %C3%A9. The slash is encoded
    // too, so the result suits a single part of a URL, while ~ is unreserved and stays.
    EXPECT_EQ(urlEncode("a b&c/é~"), "a%20b%26c%2F%C3%A9~");
}
