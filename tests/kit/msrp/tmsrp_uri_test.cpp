/*
 * Checks the MSRP URI functions from text to structure and back: parsing, serialising, comparing,
 * creating and cloning. Most tests run over tables of URIs, where a row gives the text and what
 * the parser should make of it, and the row's text goes into the failure trace. The two helpers
 * below take care of passing a length to the parser and of freeing the serialised string, so the
 * tests can work with std::string. A refused URI is expected to come back as a null pointer, and
 * for bad text also to leave an error line in the log.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_params.h"
#include "kit/msrp/tmsrp_uri.h"
#include "tests/kit/msrp/msrp_test_util.h"

using msrp_test::ErrorLog;
using msrp_test::Ref;

namespace {

// Hands over the length with the bytes, since the parser works on a sized range and not on a
// terminated string.
tmsrp_uri_t* parse(const std::string& text) {
    return tmsrp_uri_parse(text.data(), text.size());
}

// Copies the returned C string into a std::string and frees the original, so callers have nothing
// to release. A null result becomes an empty string, which then fails the comparison instead of
// crashing it.
std::string tostring(const tmsrp_uri_t* uri) {
    char* text = tmsrp_uri_tostring(uri);
    std::string out = text ? text : "";
    tsk_free((void**)&text);
    return out;
}

// One row of the round-trip table. A part that the URI lacks is nullptr, not "", because
// EXPECT_STREQ treats the two as different; a missing port is -1.
struct ValidUri {
    const char* text;
    tmsrp_scheme_t scheme;
    const char* userinfo;
    const char* host;
    tmsrp_host_type_t host_type;
    int port;
    const char* session_id;
    const char* transport;
    const char* canonical; // serialised form when it differs from text
};

// To add a row, fill canonical only when writing the URI back changes it. That happens here for an
// upper-case scheme, which is written in lower case, and for a bare IPv6 host, which gains
// brackets. The host field holds the address without brackets in either spelling.
const ValidUri kValid[] = {
    {"msrp://atlanta.example.com:7654/jshA7weztas;tcp", tmsrp_scheme_msrp, nullptr, "atlanta.example.com",
     tmsrp_host_hostname, 7654, "jshA7weztas", "tcp", nullptr},
    {"msrps://alice@intra.example.com;tcp", tmsrp_scheme_msrps, "alice", "intra.example.com",
     tmsrp_host_hostname, -1, nullptr, "tcp", nullptr},
    {"msrp://192.0.2.4:2855/a1+b=c/d;tcp", tmsrp_scheme_msrp, nullptr, "192.0.2.4", tmsrp_host_ipv4, 2855,
     "a1+b=c/d", "tcp", nullptr},
    {"msrp://[2001:db8::1]:9000/s1d;tcp", tmsrp_scheme_msrp, nullptr, "2001:db8::1", tmsrp_host_ipv6, 9000,
     "s1d", "tcp", nullptr},
    {"MSRP://relay.example.net:2855;tcp", tmsrp_scheme_msrp, nullptr, "relay.example.net",
     tmsrp_host_hostname, 2855, nullptr, "tcp", "msrp://relay.example.net:2855;tcp"},
    {"msrp://0.0.0.0:40001/8236453117;tcp", tmsrp_scheme_msrp, nullptr, "0.0.0.0", tmsrp_host_ipv4, 40001,
     "8236453117", "tcp", nullptr},
    {"msrp://bob.example.com:8888/9di4eae923wzd;tcp;foo=bar;lr", tmsrp_scheme_msrp, nullptr,
     "bob.example.com", tmsrp_host_hostname, 8888, "9di4eae923wzd", "tcp", nullptr},
    // IPv6 without brackets, as a path built from a bare address reads: brackets when written back.
    {"msrp://::1:4000/8236453117;tcp", tmsrp_scheme_msrp, nullptr, "::1", tmsrp_host_ipv6, 4000, "8236453117",
     "tcp", "msrp://[::1]:4000/8236453117;tcp"},
    {"msrp://2001:db8::7/s;tcp", tmsrp_scheme_msrp, nullptr, "2001:db8::7", tmsrp_host_ipv6, -1, "s", "tcp",
     "msrp://[2001:db8::7]/s;tcp"},
    {"msrp://host:1/x;sctp", tmsrp_scheme_msrp, nullptr, "host", tmsrp_host_hostname, 1, "x", "sctp",
     nullptr},
};

TEST(TmsrpUri, ParsesTheirPartsAndSerialisesBack) {
    for (const ValidUri& c : kValid) {
        SCOPED_TRACE(c.text);
        Ref<tmsrp_uri_t> uri(parse(c.text));
        // Ends the whole test at the first row that does not parse, because the lines below
        // dereference the pointer.
        ASSERT_TRUE(uri);
        EXPECT_EQ(uri->scheme, c.scheme);
        EXPECT_STREQ(uri->authority.userinfo, c.userinfo);
        EXPECT_STREQ(uri->authority.host, c.host);
        EXPECT_EQ(uri->authority.host_type, c.host_type);
        EXPECT_EQ(uri->authority.port, c.port);
        EXPECT_STREQ(uri->session_id, c.session_id);
        EXPECT_STREQ(uri->transport, c.transport);
        // With no canonical form the text itself must come back unchanged, including userinfo and
        // trailing parameters such as ;foo=bar;lr.
        EXPECT_EQ(tostring(uri.get()), c.canonical ? c.canonical : c.text);
    }
}

// The first item after the session-id is the transport; what follows are parameters. Both kinds
// are covered: foo with a value, and lr, which has none and so is looked up by presence.
TEST(TmsrpUri, KeepsParameters) {
    Ref<tmsrp_uri_t> uri(parse("msrp://bob.example.com:8888/9di4;tcp;foo=bar;lr"));
    ASSERT_TRUE(uri);
    EXPECT_STREQ(tsk_params_get_param_value(uri->params, "foo"), "bar");
    EXPECT_TRUE(tsk_params_have_param(uri->params, "lr"));
}

TEST(TmsrpUri, RefusesMalformedTextWithALogLine) {
    // Each row breaks one rule, named beside it, so a failure points at the check that went
    // missing. Keep new rows to a single defect too.
    const char* kInvalid[] = {
        "",                                    // empty
        "sip:alice@example.com",               // another scheme
        "http://example.com/x;tcp",            // another scheme with //
        "msrp://example.com:7654/abc",         // no transport
        "msrp://example.com:7654/abc;",        // empty transport
        "msrp://:7654/abc;tcp",                // no host
        "msrp://example.com:99999/abc;tcp",    // port out of range
        "msrp://example.com:76a4/abc;tcp",     // port not a number
        "msrp://example.com:/abc;tcp",         // empty port
        "msrp://[2001:db8::1/abc;tcp",         // unterminated IPv6 reference
        "msrp://[zz::1]:1/abc;tcp",            // not an IPv6 address
        "msrp://exa mple.com:1/abc;tcp",       // space in the host
        "msrp://example.com:1/ab c;tcp",       // space in the session-id
        "msrp://example.com:1/;tcp",           // empty session-id
        "msrp://example.com:1/abc;t-p",        // bad transport
        "msrp://example.com:1/abc;tcp;=x",     // parameter without a name
        "msrp://ex<ample>.com:1/abc;tcp",      // bad host characters
        "msrp://al ice@example.com:1/abc;tcp", // bad userinfo
        "msrp://exa:mple:1/abc;tcp",           // two colons and no address
    };
    for (const char* text : kInvalid) {
        SCOPED_TRACE(text);
        // Created anew for each row and before the parse, so that the line found below belongs to
        // this row's text.
        ErrorLog log;
        Ref<tmsrp_uri_t> uri(tmsrp_uri_parse(text, strlen(text)));
        EXPECT_FALSE(uri);
        EXPECT_FALSE(log.lines().empty());
    }
    // A null pointer must be refused even when the size claims there are 4 bytes to read.
    EXPECT_EQ(tmsrp_uri_parse(nullptr, 4), nullptr);
}

TEST(TmsrpUri, ReadsOnlyTheGivenBytes) {
    // The size bounds the text: no terminating zero is needed and nothing after it is read.
    const std::string text = "msrp://h:1/abc;tcpGARBAGE";
    // GARBAGE is 7 characters, so 18 of the 25 bytes are passed and the range ends right after
    // "tcp". A parser running past the size would report tcpGARBAGE as the transport.
    Ref<tmsrp_uri_t> uri(tmsrp_uri_parse(text.data(), text.size() - 7));
    ASSERT_TRUE(uri);
    EXPECT_STREQ(uri->transport, "tcp");
}

// The rows show what counts: case is ignored in the host and the transport, and userinfo is left
// out altogether, while the session-id is case-sensitive and a different port or scheme makes the
// URIs unequal.
TEST(TmsrpUri, ComparesAsRfc4975Says) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case kCases[] = {
        {"msrp://Atlanta.Example.com:7654/jshA7weztas;tcp", "msrp://atlanta.example.com:7654/jshA7weztas;TCP",
         true},
        {"msrp://alice@atlanta.example.com:7654/jshA7weztas;tcp",
         "msrp://atlanta.example.com:7654/jshA7weztas;tcp", true},
        {"msrp://atlanta.example.com:7654/jshA7weztas;tcp", "msrp://atlanta.example.com:7654/JSHA7WEZTAS;tcp",
         false},
        {"msrp://atlanta.example.com:7654/jshA7weztas;tcp", "msrp://atlanta.example.com:7655/jshA7weztas;tcp",
         false},
        {"msrp://atlanta.example.com:7654/jshA7weztas;tcp",
         "msrps://atlanta.example.com:7654/jshA7weztas;tcp", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        Ref<tmsrp_uri_t> a(parse(c.a));
        Ref<tmsrp_uri_t> b(parse(c.b));
        ASSERT_TRUE(a && b);
        // The comparison with 0 turns the result into a bool, so any non-zero value counts as
        // equal.
        EXPECT_EQ(tmsrp_uri_equals(a.get(), b.get()) != 0, c.equal);
    }
}

TEST(TmsrpUri, CreatesAndClones) {
    // The host is given without brackets; the address type makes the serialiser add them, as the
    // next check shows.
    Ref<tmsrp_uri_t> uri(tmsrp_uri_create(tmsrp_scheme_msrp, "::1", tmsrp_host_ipv6, 2855, "abc", "tcp"));
    ASSERT_TRUE(uri);
    EXPECT_EQ(tostring(uri.get()), "msrp://[::1]:2855/abc;tcp");
    Ref<tmsrp_uri_t> copy(tmsrp_uri_clone(uri.get()));
    ASSERT_TRUE(copy);
    // The clone must be an object of its own, equal in content but at another address.
    EXPECT_NE(copy.get(), uri.get());
    EXPECT_TRUE(tmsrp_uri_equals(copy.get(), uri.get()));
    // A URI can't be built without a host, even if the other arguments are fine.
    EXPECT_EQ(tmsrp_uri_create(tmsrp_scheme_msrp, nullptr, tmsrp_host_ipv4, 1, "x", "tcp"), nullptr);
}

} // namespace
