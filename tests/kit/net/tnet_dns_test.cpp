/*
 * Checks the DNS client's address, SRV, NAPTR and ENUM lookups, along with its text helpers and
 * socket handling. The fixture loads a fake server with a fixed set of records and points a fresh
 * context at it, so the expected hosts and ports follow from that one table. The ENUM name and
 * regexp helpers are tested without any server, from literal strings. The last two tests use a
 * bound UDP socket that never replies as their server, to hold a query open or let it time out.
 * Responses and strings handed back by the resolver belong to the caller, which releases each one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "kit/base/tsk_memory.h"
#include "kit/net/tnet_dns.h"
#include "tests/kit/net/fake_dns_server.h"

using kitnet_test::FakeDnsServer;

namespace {

class DnsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Several tests share these records, so a changed priority, port or service changes their
        // results. The backup SRV record and the mailto NAPTR record are placed ahead of the ones
        // that must win, so taking the first record found would fail.
        server_ = std::make_unique<FakeDnsServer>(std::vector<FakeDnsServer::Record>{
            FakeDnsServer::a("sip.example.test", "192.0.2.10"),
            FakeDnsServer::a("sip.example.test", "192.0.2.11"),
            FakeDnsServer::aaaa("sip.example.test", "2001:db8::10"),
            FakeDnsServer::srv("_sip._udp.example.test", 20, 0, 5070, "backup.example.test"),
            FakeDnsServer::srv("_sip._udp.example.test", 10, 5, 5060, "sip.example.test"),
            FakeDnsServer::srv("_sip._udp.example.test", 10, 50, 5062, "sip2.example.test"),
            FakeDnsServer::srv("_sip._tcp.fallback.test", 0, 0, 5080, "tcp.fallback.test"),
            FakeDnsServer::naptr("example.test", 20, 10, "s", "SIP+D2U", "", "_sip._udp.example.test"),
            FakeDnsServer::naptr("example.test", 10, 10, "s", "SIPS+D2T", "", "_sips._tcp.example.test"),
            FakeDnsServer::naptr("example.test", 30, 10, "a", "SIP+D2T", "", "sip.example.test"),
            FakeDnsServer::naptr("4.3.2.1.5.5.5.1.e164.arpa", 10, 10, "u", "E2U+sip",
                                 "!^\\+1555(.*)$!sip:\\1@example.test!", "."),
            FakeDnsServer::naptr("4.3.2.1.5.5.5.1.e164.arpa", 5, 10, "u", "E2U+mailto",
                                 "!^.*$!mailto:info@example.test!", "."),
        });
        ctx_ = tnet_dns_ctx_create();
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(tnet_dns_add_server(ctx_, server_->address().c_str()), 0);
        ASSERT_EQ(tnet_dns_set_timeout(ctx_, 2000), 0);
    }
    // Runs before the fixture's members are destroyed, so the context goes away while its server
    // still exists.
    void TearDown() override { TSK_OBJECT_SAFE_FREE(ctx_); }

    std::unique_ptr<FakeDnsServer> server_;
    tnet_dns_ctx_t* ctx_ = nullptr;
};

// Copies the addresses out, so the result stays valid after the response is released. A multiset
// ignores the order of the answers but still shows a duplicate.
std::multiset<std::string> addresses(tnet_dns_response_t* resp) {
    std::multiset<std::string> out;
    tsk_list_foreach(item, resp->answers) {
        out.insert(static_cast<const tnet_dns_rr_t*>(item->data)->address);
    }
    return out;
}

} // namespace

TEST_F(DnsTest, AddressLookups) {
    tnet_dns_response_t* a = tnet_dns_resolve(ctx_, "sip.example.test", qtype_a);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(addresses(a), (std::multiset<std::string>{"192.0.2.10", "192.0.2.11"}));
    TSK_OBJECT_SAFE_FREE(a);
    tnet_dns_response_t* aaaa = tnet_dns_resolve(ctx_, "sip.example.test", qtype_aaaa);
    ASSERT_NE(aaaa, nullptr);
    EXPECT_EQ(addresses(aaaa), (std::multiset<std::string>{"2001:db8::10"}));
    TSK_OBJECT_SAFE_FREE(aaaa);
    // A failed lookup gives a null response, not an empty one, so there is nothing to release. An
    // empty name ends the same way.
    EXPECT_EQ(tnet_dns_resolve(ctx_, "nothing.example.test", qtype_a), nullptr) << "NXDOMAIN";
    EXPECT_EQ(tnet_dns_resolve(ctx_, "", qtype_a), nullptr);
}

TEST_F(DnsTest, SrvPicksTheLowestPriorityThenTheLargestWeight) {
    char* host = nullptr;
    tnet_port_t port = 0;
    // Priority 10 beats the backup's 20. Of the two records at 10, weight 50 beats weight 5, which
    // leaves sip2 on port 5062.
    ASSERT_EQ(tnet_dns_query_srv(ctx_, "_sip._udp.example.test", &host, &port), 0);
    EXPECT_STREQ(host, "sip2.example.test");
    EXPECT_EQ(port, 5062);
    TSK_FREE(host);
    // port still holds 5062 from the first query, so reading zero afterwards proves that a failed
    // query clears its outputs.
    EXPECT_NE(tnet_dns_query_srv(ctx_, "_sip._udp.none.test", &host, &port), 0);
    EXPECT_EQ(host, nullptr);
    EXPECT_EQ(port, 0);
}

TEST_F(DnsTest, NaptrThenSrvFollowsTheServiceAndFallsBack) {
    struct Case {
        const char* domain;
        const char* service;
        int ret;
        const char* host;
        tnet_port_t port;
    };
    // For example.test the SIPS record has the lowest order, 10, yet SIP+D2U and SIP+D2T get their
    // own records: the requested service decides before the order does. The fallback.test rows
    // have no NAPTR record, so SIP+D2T leads straight to _sip._tcp.fallback.test.
    const Case cases[] = {
        {"example.test", "SIP+D2U", 0, "sip2.example.test", 5062},      // NAPTR "s" -> SRV
        {"example.test", "SIP+D2T", 0, "sip.example.test", 5060},       // NAPTR "a" -> address, default port
        {"example.test", "SIPS+D2T", TNET_ERROR_NOT_FOUND, nullptr, 0}, // its SRV is missing everywhere
        {"fallback.test", "SIP+D2T", 0, "tcp.fallback.test", 5080},     // no NAPTR: the SRV name directly
        {"fallback.test", "XMPP", TNET_ERROR_NOT_FOUND, nullptr, 0},
    };
    for (const auto& c : cases) {
        char* host = nullptr;
        tnet_port_t port = 0;
        EXPECT_EQ(tnet_dns_query_naptr_srv(ctx_, c.domain, c.service, &host, &port), c.ret) << c.service;
        // EXPECT_STREQ accepts two null pointers as equal, so the failing rows also check that no
        // host was returned.
        EXPECT_STREQ(host, c.host) << c.service;
        EXPECT_EQ(port, c.port) << c.service;
        TSK_FREE(host);
    }
}

TEST_F(DnsTest, EnumGivesTheSipUriOfANumber) {
    // The digits 15551234 are reversed into 4.3.2.1.5.5.5.1.e164.arpa. The mailto record has the
    // lower order but the wrong service, so it is passed over, and the service matches despite its
    // different case. The regexp then captures 1234 from +15551234.
    char* uri = tnet_dns_enum_2(ctx_, "E2U+SIP", "+1-555-1234", nullptr);
    ASSERT_NE(uri, nullptr);
    EXPECT_STREQ(uri, "sip:1234@example.test");
    TSK_FREE(uri);
    EXPECT_EQ(tnet_dns_enum_2(ctx_, "E2U+SIP", "+1-555-9999", nullptr), nullptr) << "no records";
    EXPECT_EQ(tnet_dns_enum_2(ctx_, "E2U+SIP", "no digits", nullptr), nullptr);
}

TEST(DnsText, EnumDomainAndRegexp) {
    char* name = tnet_dns_enum_domain("+44 (20) 7946-0000", "e164.example");
    // Punctuation is dropped and the twelve digits 442079460000 are written last to first, each
    // followed by a dot, in front of the given suffix.
    EXPECT_STREQ(name, "0.0.0.0.6.4.9.7.0.2.4.4.e164.example");
    TSK_FREE(name);
    EXPECT_EQ(tnet_dns_enum_domain("+1234567890123456", nullptr), nullptr) << "16 digits is no E.164 number";
    // Fifteen digits is the longest E.164 number, so this one passes. A null suffix selects
    // e164.arpa.
    name = tnet_dns_enum_domain("+123456789012345", nullptr);
    EXPECT_STREQ(name, "5.4.3.2.1.0.9.8.7.6.5.4.3.2.1.e164.arpa");
    TSK_FREE(name);
    struct Case {
        const char* regexp;
        const char* input;
        const char* out;
    };
    // The first character of each expression is its delimiter, "!" or "#", and an optional flag
    // follows the last one. Only a backslash and digit refer to a group, so "$5" stays literal.
    // The result is the replacement alone, without unmatched input: "+12" gives "[1]".
    const Case cases[] = {
        {"!^.*$!sip:info@example.com!", "+4420", "sip:info@example.com"},
        {"!^\\+([0-9]+)$!tel:\\1;cost=$5!", "+123", "tel:123;cost=$5"},
        {"#^\\+46(.*)$#sip:\\1@se.example#i", "+46123", "sip:123@se.example"},
        {"!^\\+1(.*)$!sip:\\1@example!", "+44123", nullptr}, // no match
        {"!(unclosed!x!", "+1", nullptr},                    // bad expression
        {"!a!b", "+1", nullptr},                             // missing delimiter
        {"!a!b!zz", "+1", nullptr},                          // bad flags
        {"!^\\+(1)(2)?(x)?!\\3[\\1]\\9!", "+12", "[1]"},     // groups that did not take part are empty
        // A record built to make a backtracking matcher run for ever still gets its answer at once.
        {"!(.*.*.*.*)*x!sip:a@b!", "+123456789012345", nullptr},
        {"!^(.*.*.*.*)*$!sip:\\0@b!", "+123456789012345", "sip:+123456789012345@b"},
    };
    for (const auto& c : cases) {
        char* out = tnet_dns_naptr_apply_regexp(c.regexp, c.input);
        EXPECT_STREQ(out, c.out) << c.regexp;
        TSK_FREE(out);
    }
}

TEST(DnsServerless, UnreachableServerTimesOut) {
    // The socket stays bound but is never read, so the query gets neither a reply nor a
    // port-unreachable error and has to run into its timeout.
    tnet_socket_t* silent = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(silent, nullptr);
    tnet_dns_ctx_t* ctx = tnet_dns_ctx_create();
    tnet_dns_add_server(ctx, ("127.0.0.1:" + std::to_string(silent->port)).c_str());
    tnet_dns_set_timeout(ctx, 300);
    EXPECT_EQ(tnet_dns_resolve(ctx, "sip.example.test", qtype_a), nullptr);
    TSK_OBJECT_SAFE_FREE(ctx);
    TSK_OBJECT_SAFE_FREE(silent);
}

// The resolver's own sockets are closed in child processes too (c-ares marks them so itself).
TEST(DnsServerless, ResolverSocketsAreClosedOnExec) {
    // Each entry in /proc/self/fd is a link, and those of sockets read "socket:[inode]". A
    // descriptor may close between listing and reading, so a failed read is skipped.
    auto socketsOpen = [] {
        std::set<int> fds;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
            if (!ec && target.rfind("socket:", 0) == 0) {
                fds.insert(std::stoi(entry.path().filename().string()));
            }
        }
        return fds;
    };
    tnet_socket_t* silent = tnet_socket_create("127.0.0.1", 0, tnet_socket_type_udp_ipv4);
    ASSERT_NE(silent, nullptr);
    // Taken after the silent socket is made and before the context is, so the difference holds
    // what the resolver opened.
    const std::set<int> before = socketsOpen();
    tnet_dns_ctx_t* ctx = tnet_dns_ctx_create();
    tnet_dns_add_server(ctx, ("127.0.0.1:" + std::to_string(silent->port)).c_str());
    tnet_dns_set_timeout(ctx, 2000);
    // The lookup blocks, so it runs on its own thread while this one inspects the open
    // descriptors. Its result is only released, not checked.
    std::thread query([ctx] { tsk_object_unref(tnet_dns_resolve(ctx, "sip.example.test", qtype_a)); });
    // The question reached the silent server: the resolver's socket is open now.
    ASSERT_EQ(tnet_sockfd_waitUntilReadable(silent->fd, 5000), 0);
    size_t checked = 0;
    for (int fd : socketsOpen()) {
        if (before.count(fd)) {
            continue;
        }
        ++checked;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    // Without this the loop could find no new socket and the test would pass having checked
    // nothing.
    EXPECT_GT(checked, 0u);
    // The thread uses ctx until the lookup returns, so it must end before the context is released.
    query.join();
    TSK_OBJECT_SAFE_FREE(ctx);
    TSK_OBJECT_SAFE_FREE(silent);
}
