// The XMPP server's certificate is verified: prosody with a certificate for "sip" issued by a test
// authority; the service connects only when it trusts that authority.
#include <QXmppClient.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/fixtures/xmpp_operator.h"
#include "tests/messaging/xmpp_engine.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::test {
namespace {

using namespace zavrel::messaging;

std::string pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string out(data, size);
    BIO_free(bio);
    return out;
}

std::string pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string out(data, size);
    BIO_free(bio);
    return out;
}

X509* makeCert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca, int serial) {
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(x));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    };
    if (ca) {
        add(NID_basic_constraints, "critical,CA:TRUE");
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add(NID_basic_constraints, "CA:FALSE");
        add(NID_subject_alt_name, "DNS:sip,IP:127.0.0.1");
        add(NID_ext_key_usage, "serverAuth");
    }
    X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256());
    return x;
}

TEST(XmppTls, ServerCertificateIsVerified) {
    EVP_PKEY* caKey = EVP_RSA_gen(2048);
    X509* ca = makeCert("zavrel test authority", caKey, nullptr, nullptr, true, 1);
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = makeCert("sip", key, ca, caKey, false, 2);

    PeerOptions options = fixtures::xmppOperatorServer();
    options.files["certs/sip.crt"] = pem(cert);
    options.files["certs/sip.key"] = pem(key);
    {
        std::string& cfg = options.files["prosody.cfg.lua"];
        cfg.replace(cfg.find("\"posix\" }"), std::string("\"posix\" }").size(), "\"posix\", \"tls\" }");
    }
    std::string error;
    auto server = PeerProcess::start(options, &error);
    ASSERT_TRUE(server) << error;
    ASSERT_TRUE(fixtures::addXmppUser(*server, "1001", "sip", "pw-1001", &error)) << error;
    const std::string caFile = makeTempDir("tls") + "/ca.pem";
    {
        FILE* f = fopen(caFile.c_str(), "w");
        ASSERT_TRUE(f);
        const std::string text = pem(ca);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);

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
    trusted.xmpp.setCaCertificatesFile(caFile);
    trusted.login(server->port(), "1001");
    ASSERT_TRUE(waitUntil([&] { return trusted.xmpp.connected(); }, 10000));
}

} // namespace
} // namespace zavrel::test
