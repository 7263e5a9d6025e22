// The web API base made of the registration answer's X-Web and the configured realm.
#include <gtest/gtest.h>

#include "engine/services/XWebUrl.h"

using namespace zavrel::engine;

namespace {

struct XWebCase {
    const char* xWeb;
    const char* realm;
    const char* expected;
};

class XWebBase : public testing::TestWithParam<XWebCase> {};

TEST_P(XWebBase, NamesASoundUrl) {
    const XWebCase& c = GetParam();
    EXPECT_EQ(xWebBaseUrl(c.xWeb, c.realm), c.expected) << "X-Web " << c.xWeb << ", realm " << c.realm;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XWebBase,
    testing::Values(
        // What the operator's servers send today: a realm without port.
        XWebCase{"127.0.0.1:8080/web", "realm.test", "http://realm.test:8080/web"},
        XWebCase{"127.0.0.1/web", "realm.test", "http://realm.test/web"},
        XWebCase{"HTTPS://127.0.0.1/x", "realm.test", "HTTPS://realm.test/x"},
        XWebCase{"127.0.0.1:8080/web?back=127.0.0.1", "realm.test",
                 "http://realm.test:8080/web?back=realm.test"},
        XWebCase{"web.test:81", "realm.test", "http://web.test:81"},
        XWebCase{"https://web.test/a", "realm.test", "https://web.test/a"},
        // Only the host 127.0.0.1 is read as the realm.
        XWebCase{"127.0.0.10/web", "realm.test", "http://127.0.0.10/web"},
        XWebCase{"web.test/127.0.0.1", "realm.test", "http://web.test/127.0.0.1"},
        // A realm carrying the SIP port: its host only, the X-Web's port kept.
        XWebCase{"127.0.0.1:8080/web", "127.0.0.1:5060", "http://127.0.0.1:8080/web"},
        XWebCase{"127.0.0.1:8080/web", "realm.test:5070", "http://realm.test:8080/web"},
        XWebCase{"127.0.0.1/web", "realm.test:5070", "http://realm.test/web"},
        XWebCase{"127.0.0.1", "realm.test:5070", "http://realm.test"},
        // Realms written as SIP URIs or IPv6 addresses.
        XWebCase{"127.0.0.1:8080/web", "sip:realm.test:5060", "http://realm.test:8080/web"},
        XWebCase{"127.0.0.1:8080/web", "SIPS:realm.test", "http://realm.test:8080/web"},
        XWebCase{"127.0.0.1:8080/web", "sip:alice@realm.test", "http://realm.test:8080/web"},
        XWebCase{"127.0.0.1:8080/web", "[::1]:5060", "http://[::1]:8080/web"},
        XWebCase{"127.0.0.1:8080/web", "::1", "http://[::1]:8080/web"},
        // A realm naming no host leaves the address as it came.
        XWebCase{"127.0.0.1:8080/web", "[::1", "http://127.0.0.1:8080/web"},
        XWebCase{"127.0.0.1:8080/web", "[]:5060", "http://127.0.0.1:8080/web"},
        XWebCase{"127.0.0.1:8080/web", ":5060", "http://127.0.0.1:8080/web"},
        XWebCase{"127.0.0.1:8080/web", "", "http://127.0.0.1:8080/web"}));

} // namespace
