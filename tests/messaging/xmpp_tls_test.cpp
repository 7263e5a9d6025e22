// The XMPP server's certificate is verified: prosody with a certificate for "sip" issued by a test
// authority; the service connects only when it trusts that authority.
#include <QXmppClient.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/fixtures/http_server.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::test {
namespace {

using namespace zavrel::messaging;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(XmppTls, ServerCertificateIsVerified) {
    const auto certificates = TestCertificates::create(makeTempDir("tls"), "DNS:sip,IP:127.0.0.1");
    ASSERT_FALSE(certificates.caFile.empty());

    PeerOptions options = fixtures::xmppOperatorServer();
    options.files["certs/sip.crt"] = readFile(certificates.certFile);
    options.files["certs/sip.key"] = readFile(certificates.keyFile);
    {
        std::string& cfg = options.files["prosody.cfg.lua"];
        cfg.replace(cfg.find("\"posix\" }"), std::string("\"posix\" }").size(), "\"posix\", \"tls\" }");
    }
    std::string error;
    auto server = PeerProcess::start(options, &error);
    ASSERT_TRUE(server) << error;
    ASSERT_TRUE(fixtures::addXmppUser(*server, "1001", "sip", "pw-1001", &error)) << error;

    // Not trusted: the connection ends without signing in.
    XmppEngine untrusted("tls_untrusted");
    untrusted.login(server->port(), "1001");
    ASSERT_TRUE(waitUntil([&] { return untrusted.count(messaging::kGROUP_CHAT_DISCONNECT) >= 2; }, 10000));
    EXPECT_EQ(untrusted.posted(messaging::kGROUP_CHAT_DISCONNECT)[1], "Disconnect");
    EXPECT_FALSE(untrusted.xmpp.connected());
    EXPECT_EQ(untrusted.count(messaging::kXMPP_STREAM_DID_AUTHENTICATED), 0u);
    untrusted.xmpp.logout();

    // Trusting the authority: the stream is secured and the service signs in.
    XmppEngine trusted("tls_trusted");
    trusted.xmpp.setCaCertificatesFile(certificates.caFile);
    trusted.login(server->port(), "1001");
    ASSERT_TRUE(waitUntil([&] { return trusted.xmpp.connected(); }, 10000));
}

} // namespace
} // namespace zavrel::test
