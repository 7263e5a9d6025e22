// The HTTP client service against the loopback HTTP fixture.
#include <gtest/gtest.h>

#include "engine/services/NgnHttpClientService.h"
#include "tests/engine/services/engine_test_util.h"
#include "tests/fixtures/http_server.h"

using namespace zavrel::engine;
using zavrel::test::HttpServer;

namespace {

// Runs a synchronous HTTP client against a loopback server and compares what the call returns,
// what the server recorded and what was logged. gtest builds a new fixture for each test, so the
// request count starts from zero and a changed time-out can't reach the next test. Tests that
// check log text create their LogLines before the call that writes it.
class HttpClientTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp skips the test body, so no test runs against a server that didn't
    // start.
    void SetUp() override { ASSERT_TRUE(server_.ok()); }
    HttpServer server_;
    NgnHttpClientService client_;
};

TEST_F(HttpClientTest, StartAndStopLog) {
    engine_test::LogLines log;
    EXPECT_TRUE(client_.start());
    EXPECT_TRUE(client_.stop());
    EXPECT_TRUE(log.contains("NgnHttpClientService///: Start()"));
    EXPECT_TRUE(log.contains("NgnHttpClientService///: Stop()"));
}

TEST_F(HttpClientTest, GetReturnsTheBodyAndLogsTheStatus) {
    engine_test::LogLines log;
    const auto body = client_.getSynchronously(server_.url("/ok"));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "hello");
    EXPECT_TRUE(log.contains("getSynchronously(" + server_.url("/ok") + ")"));
    EXPECT_TRUE(log.contains("getSynchronously() returned 200"));
    ASSERT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(server_.requests()[0].method, "GET");
}

TEST_F(HttpClientTest, FailuresGiveNoData) {
    // Long enough that a loaded machine still answers the other cases in time; the slow reply
    // waits far longer (the server cuts it short when it stops).
    client_.setTimeoutSeconds(2);
    // Status 0 is logged when no HTTP reply came: time-out, refused connection or malformed URL. A
    // real error status such as 404 is logged as it is, but its body is still withheld.
    struct Case {
        const char* what;
        std::string url;
        const char* logged;
    } cases[] = {
        {"time-out", server_.url("/slow?ms=60000"), "getSynchronously() returned 0"},
        {"error status", server_.url("/status/404"), "getSynchronously() returned 404"},
        {"server error", server_.url("/status/503"), "getSynchronously() returned 503"},
        {"refused", "http://127.0.0.1:1/ok", "getSynchronously() returned 0"},
        {"malformed URL", "not a url", "getSynchronously() returned 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One log object per case, so the "returned 0" of the time-out can't satisfy the refused
        // or malformed case.
        engine_test::LogLines log;
        EXPECT_FALSE(client_.getSynchronously(c.url).has_value());
        EXPECT_TRUE(log.contains(c.logged));
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
    const auto body = client_.getSynchronously(server_.url("/redirect?to=/ok"));
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "hello");
    // One request for the redirect itself and one for /ok.
    EXPECT_EQ(server_.requestCount(), 2u);
}

TEST_F(HttpClientTest, LargeBodyArrivesWhole) {
    const int64_t size = 48 * 1024 * 1024 + 123;
    const auto body = client_.getSynchronously(server_.url("/large?bytes=" + std::to_string(size)));
    ASSERT_TRUE(body.has_value());
    ASSERT_EQ(int64_t(body->size()), size);
    // Samples 12280 bytes instead of all 50331771. The step isn't a multiple of 4096, so the
    // offset within a 4096-byte block shifts by 3 each time and misplaced blocks show up.
    for (int64_t i = 0; i < size; i += 4099)
        ASSERT_EQ(uint8_t((*body)[i]), HttpServer::patternByte(i)) << i;
    // The last sample falls at 50331621, so the final byte at 50331770 needs its own check.
    EXPECT_EQ(uint8_t(body->back()), HttpServer::patternByte(size - 1));
}

TEST_F(HttpClientTest, PostSendsTheBodyAndItsContentType) {
    engine_test::LogLines log;
    // The explicit length 8 keeps the NUL and the "x" after it; without it the string would end
    // after 6 bytes.
    const std::string data("a=1&b=\0x", 8);
    const auto body =
        client_.postSynchronously(server_.url("/echo"), data, "application/x-www-form-urlencoded");
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, data);
    ASSERT_EQ(server_.requestCount(), 1u);
    const auto request = server_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(log.contains("postSynchronously(uri=" + server_.url("/echo") +
                             ",contentType=application/x-www-form-urlencoded)"));
    EXPECT_TRUE(log.contains("postSynchronously() returned 200"));
}

TEST_F(HttpClientTest, PostWithoutDataSendsNoContentType) {
    const auto body = client_.postSynchronously(server_.url("/echo"), std::nullopt, "text/plain");
    // An empty reply is still a success: the optional holds "", unlike the nullopt of a failure.
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "");
    ASSERT_EQ(server_.requestCount(), 1u);
    const auto request = server_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "");
}

} // namespace
