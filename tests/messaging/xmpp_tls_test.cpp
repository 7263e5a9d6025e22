// The XMPP server's certificate is verified: prosody with a certificate for "sip" issued by a test
// authority; the service connects only when it trusts that authority.
#include <QXmppClient.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <poll.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "messaging/XMPPCertificateSSL.h"
#include "tests/fixtures/http_server.h"
#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::test {
namespace {

using namespace zavrel::messaging;

// Binary mode keeps the bytes unchanged, which matters for keys and certificates. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A server that offers no STARTTLS, only the PLAIN mechanism, and keeps every byte the client sends.
class PlainOnlyServer {
public:
    // The thread starts in the body, after the members it uses are initialised and the port is
    // listening. If no port could be bound, poll ignores the negative descriptor and run() idles
    // until it is stopped.
    PlainOnlyServer() : listener_(bindLoopback(SOCK_STREAM)) {
        if (listener_ >= 0) listen(listener_, 1);
        thread_ = std::thread([this] { run(); });
    }
    ~PlainOnlyServer() {
        // The order matters: the flag lets run() leave its loops, the join waits until it has, and
        // only then is the listening descriptor closed, as run() uses it until the end.
        stop_ = true;
        thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    int port() const { return boundPort(listener_); }
    std::string received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool closedByClient() const { return closed_; }

private:
    // Both loops poll for at most 50 milliseconds at a time so that stop_ is noticed soon, even
    // when no client connects or a connected one stays silent. One client is served, once.
    void run() {
        int fd = -1;
        while (!stop_ && fd < 0) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) fd = accept(listener_, nullptr, nullptr);
        }
        bool featuresSent = false;
        while (!stop_ && fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            // Zero means that the client closed the connection, a negative value that it broke;
            // both count as closed. The flag is set after the last bytes were stored, so a test
            // that has seen closedByClient() finds everything the client sent in received().
            if (n <= 0) {
                closed_ = true;
                break;
            }
            // The search runs over everything received so far, because the opening tag may arrive
            // split over several reads. The copy lets the search and the reply happen without
            // holding the lock.
            std::string all;
            {
                std::lock_guard lock(mutex_);
                received_.append(buffer, size_t(n));
                all = received_;
            }
            if (!featuresSent && all.find("<stream:stream") != std::string::npos) {
                const std::string features =
                    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                    "xmlns:stream='http://etherx.jabber.org/streams' id='plain1' from='sip' version='1.0'>"
                    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                    "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
                // MSG_NOSIGNAL turns a client that has already gone into an error result; without
                // it SIGPIPE could end the whole test program.
                send(fd, features.data(), features.size(), MSG_NOSIGNAL);
                featuresSent = true;
            }
        }
        if (fd >= 0) close(fd);
    }

    int listener_;
    std::atomic<bool> stop_{false}, closed_{false};
    mutable std::mutex mutex_; // guards received_
    std::string received_;
    std::thread thread_;
};

// PLAIN carries "\0user\0password" in base64.
std::string plainCredentials(const std::string& user, const std::string& password) {
    // The zero bytes are built as one-character strings, since a "\0" literal would be taken as an
    // empty C string and vanish. User "a" with password "b" gives the bytes 00 61 00 62, which is
    // "AGEAYg==" in base64.
    const std::string raw = std::string(1, '\0') + user + std::string(1, '\0') + password;
    return QByteArray(raw.data(), int(raw.size())).toBase64().toStdString();
}

TEST(XmppTls, NoPasswordGoesToAServerWithoutTls) {
    struct Row {
        bool allowPlain;
        bool passwordSent;
    };
    // The two rows run against the same kind of server. The allowed one proves that the server
    // really obtains the credentials when the client gives them, so their absence in the refused
    // one means something.
    for (const Row row : {Row{false, false}, Row{true, true}}) {
        SCOPED_TRACE(row.allowPlain ? "plain allowed" : "TLS required");
        PlainOnlyServer server;
        XmppEngine e(row.allowPlain ? "plain_allowed" : "plain_refused");
        // The setting has to be in place before login starts the stream.
        e.xmpp.setAllowPlainStream(row.allowPlain);
        e.xmpp.login("127.0.0.1", server.port(), "1001", "pw-1001");
        const std::string credentials = plainCredentials("1001", "pw-1001");
        if (row.passwordSent) {
            // The same server does get the credentials from a client allowed to go plain.
            ASSERT_TRUE(
                waitUntil([&] { return server.received().find("</auth>") != std::string::npos; }, 10000))
                << server.received();
            EXPECT_NE(server.received().find(credentials), std::string::npos) << server.received();
        } else {
            // Waiting for the client to hang up makes the record complete, so the searches below
            // cannot pass merely because the credentials were still on their way.
            ASSERT_TRUE(waitUntil([&] { return server.closedByClient(); }, 10000)) << server.received();
            // Two states are expected, the one posted when connecting starts and the one for its
            // end; waiting for the second keeps back() from showing the first.
            ASSERT_TRUE(waitUntil([&] { return e.count(messaging::kGROUP_CHAT_DISCONNECT) >= 2; }, 10000));
            EXPECT_EQ(e.posted(messaging::kGROUP_CHAT_DISCONNECT).back(), "Disconnect");
            EXPECT_EQ(server.received().find("<auth"), std::string::npos) << server.received();
            // Both forms are looked for, because the base64 text does not contain the password in
            // readable form and a search for one would miss the other.
            EXPECT_EQ(server.received().find(credentials), std::string::npos);
            EXPECT_EQ(server.received().find("pw-1001"), std::string::npos);
            EXPECT_FALSE(e.xmpp.connected());
        }
        e.xmpp.logout();
    }
}

// prosody with TLS and the certificate given (issued by a test authority), and the user 1001.
std::unique_ptr<PeerProcess> tlsServer(const TestCertificates& certificates) {
    // The operator's usual configuration is the starting point; the certificate and key are added
    // to its files, and the TLS module is appended to the module list.
    PeerOptions options = fixtures::xmppOperatorServer();
    options.files["certs/sip.crt"] = readFile(certificates.certFile);
    options.files["certs/sip.key"] = readFile(certificates.keyFile);
    std::string& cfg = options.files["prosody.cfg.lua"];
    // The end of the list, "posix" and the closing brace, is replaced by the same with "tls"
    // added. If the configuration no longer contains exactly that text, find gives npos and
    // replace throws.
    cfg.replace(cfg.find("\"posix\" }"), std::string("\"posix\" }").size(), "\"posix\", \"tls\" }");
    std::string error;
    auto server = PeerProcess::start(options, &error);
    EXPECT_TRUE(server) << error;
    // The user can be added only to a running server. On failure a null pointer is returned, so
    // callers check it before they ask for the port.
    if (server) {
        EXPECT_TRUE(fixtures::addXmppUser(*server, "1001", "sip", "pw-1001", &error)) << error;
    }
    return server;
}

// Whether an engine that trusts the certificates' authority (or not) signs in.
bool signsIn(int port, const std::string& caFile, const std::string& profile) {
    // Each call gets an engine with a profile of its own, so nothing is carried over from a
    // previous sign-in.
    XmppEngine e(profile);
    e.xmpp.setAllowPlainStream(false);
    // An empty path means that no authority is added, which is how the untrusted cases are made.
    if (!caFile.empty()) e.xmpp.setCaCertificatesFile(caFile);
    e.login(port, "1001");
    // The wait ends on success or on the final "Disconnect", so an expected refusal does not use
    // up the whole time limit.
    EXPECT_TRUE(waitUntil(
        [&] {
            return e.xmpp.connected() || e.posted(messaging::kGROUP_CHAT_DISCONNECT).back() == "Disconnect";
        },
        10000));
    // The outcome is kept before logout, which ends the connection it describes.
    const bool connected = e.xmpp.connected();
    if (!connected) {
        // A refused certificate has to stop the sign-in before authentication, not just after it.
        EXPECT_EQ(e.count(messaging::kXMPP_STREAM_DID_AUTHENTICATED), 0u);
    }
    e.xmpp.logout();
    return connected;
}

// The certificate must come from a trusted authority and name the domain of our own address ("sip"),
// whatever address the stream reaches the server at.
TEST(XmppTls, ServerCertificateIsVerifiedForTheAddressDomain) {
    struct Case {
        const char* names;
        bool trusted;
        bool signsIn;
    } cases[] = {
        {"DNS:sip,IP:127.0.0.1", false, false},
        {"DNS:sip,IP:127.0.0.1", true, true},
        {"DNS:sip", true, true},
        {"IP:127.0.0.1", true, false},
        {"DNS:other.example,IP:127.0.0.1", true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.names) + (c.trusted ? " trusted" : " untrusted"));
        // Each row creates its own authority and certificate in a new folder, so trust given in
        // one row cannot help another.
        const auto certificates = TestCertificates::create(makeTempDir("tls"), c.names);
        ASSERT_FALSE(certificates.caFile.empty());
        auto server = tlsServer(certificates);
        ASSERT_TRUE(server);
        EXPECT_EQ(signsIn(server->port(), c.trusted ? certificates.caFile : "", "tls_" + std::to_string(++n)),
                  c.signsIn);
    }
}

std::vector<uint8_t> fileBytes(const std::string& path) {
    const std::string text = readFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A certificate pinned for the domain of our address is accepted, self-signed or not, and then it
// alone: another certificate is refused even when a trusted authority issued it.
TEST(XmppTls, PinnedCertificateIsAcceptedAndAnotherRefused) {
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    const std::string folder = makeTempDir("pins");
    // The self-signed certificates and the issued one all name "sip", so a refusal in the pinned
    // rows comes from the certificate being a different one, not from its name.
    const auto selfSigned = TestCertificates::createSelfSigned(folder, "DNS:sip");
    const auto stranger = TestCertificates::createSelfSigned(makeTempDir("pins_other"), "DNS:sip");
    const auto issued = TestCertificates::create(makeTempDir("pins_ca"), "DNS:sip");
    ASSERT_FALSE(selfSigned.certFile.empty());
    ASSERT_FALSE(stranger.certFile.empty());
    ASSERT_FALSE(issued.certFile.empty());
    struct Case {
        const char* name;
        // The rows refer to the certificates above and do not copy them, and a pinned certificate
        // is compared as a pointer so that none can be expressed.
        const TestCertificates& server;
        const TestCertificates* pinned; // none: nothing pinned for "sip"
        std::string caFile;
        bool signsIn;
    } cases[] = {
        {"self-signed, nothing pinned", selfSigned, nullptr, "", false},
        {"self-signed, pinned", selfSigned, &selfSigned, "", true},
        {"self-signed, another pinned", selfSigned, &stranger, "", false},
        {"trusted authority, nothing pinned", issued, nullptr, issued.caFile, true},
        {"trusted authority, another pinned", issued, &stranger, issued.caFile, false},
        {"trusted authority, pinned", issued, &issued, issued.caFile, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pins outlive the engine that used them, so each row starts by removing those of the row
        // before. Otherwise "trusted authority, nothing pinned" would still be held to the
        // stranger's certificate and fail.
        XMPPCertificateSSL::deleteAllCertificatesWithHostName("sip");
        if (c.pinned) {
            // The pin has to be in place before the engine connects, since it decides during the
            // handshake.
            ASSERT_TRUE(XMPPCertificateSSL::pinCertificateWithHostName(fileBytes(c.pinned->certFile), "sip"));
        }
        auto server = tlsServer(c.server);
        ASSERT_TRUE(server);
        EXPECT_EQ(signsIn(server->port(), c.caFile, "pin_" + std::to_string(++n)), c.signsIn);
    }
    // The last row leaves a pin behind; removing it keeps later tests in this process from being
    // bound to it.
    XMPPCertificateSSL::deleteAllCertificatesWithHostName("sip");
}

} // namespace
} // namespace zavrel::test
