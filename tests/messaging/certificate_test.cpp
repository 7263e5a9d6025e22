// TLS settings and the certificate utilities, on certificates made here.
#include <cstdlib>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <regex>

#include "messaging/XMPPCertificateSSL.h"

namespace zavrel::messaging {
namespace {

using C = XMPPCertificateSSL;

// A self-signed certificate for the name, as DER and PEM.
struct Cert {
    // Both fields hold the same certificate, so a test can pass in either encoding and still
    // expect the DER back.
    std::vector<uint8_t> der, pem;
};

// Generates a new RSA key on each call, so two certificates made for the same name still differ in
// their DER and their fingerprints. The pinning tests depend on that.
Cert makeCertificate(const char* name) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    // The offsets are in seconds from the current time, so the certificate is valid from now for
    // one hour.
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1,
                               -1, 0);
    // Issuer and subject are the same name and the signature below uses the certificate's own key,
    // which makes it self-signed. The fields have to be complete before X509_sign, because the
    // signature covers them.
    X509_set_issuer_name(x, subject);
    X509_sign(x, key, EVP_sha256());
    Cert cert;
    unsigned char* out = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself and returns its length; the bytes
    // are copied out before OPENSSL_free releases it.
    const int len = i2d_X509(x, &out);
    cert.der.assign(out, out + len);
    OPENSSL_free(out);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char* data = nullptr;
    // The pointer refers to memory the BIO owns, so the PEM text must be copied before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    cert.pem.assign(data, data + size);
    BIO_free(bio);
    X509_free(x);
    EVP_PKEY_free(key);
    return cert;
}

TEST(CertificateSSL, SettingsNameThePeerAndAskForOwnEvaluation) {
    foundation::Dictionary settings;
    C::SSLSettingConfig(settings, "sip", "kCFStreamSSLPeerName", "manualTrust", false);
    EXPECT_EQ(settings.at("kCFStreamSSLPeerName").toString(), "sip");
    // With false the key is left out altogether, not stored as a false value.
    EXPECT_EQ(settings.count("manualTrust"), 0u);
    C::SSLSettingConfig(settings, "sip", "kCFStreamSSLPeerName", "manualTrust", true);
    EXPECT_TRUE(settings.at("manualTrust").toBool());
}

TEST(CertificateSSL, FingerprintIsSha1OfTheDerInSpacedLowerCaseHex) {
    const Cert cert = makeCertificate("sip");
    // PEM is converted to DER, while DER comes back unchanged.
    EXPECT_EQ(C::dataForCertificate(cert.pem), cert.der);
    EXPECT_EQ(C::dataForCertificate(cert.der), cert.der);
    const std::string fp = C::sha1FingerprintForCertificate(cert.der);
    // A SHA-1 digest has 20 bytes: 40 hex digits and 19 separating spaces make 59 characters.
    EXPECT_EQ(fp.size(), 59u);
    EXPECT_TRUE(std::regex_match(fp, std::regex("([0-9a-f]{2} ){19}[0-9a-f]{2}"))) << fp;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(cert.der.data(), cert.der.size(), digest);
    // Room for two hex digits and the terminating null. This ties the start of the text to a
    // digest computed directly with OpenSSL.
    char first[3];
    std::snprintf(first, sizeof first, "%02x", digest[0]);
    EXPECT_EQ(fp.substr(0, 2), first);
    EXPECT_FALSE(C::publicKeyWithCertData(cert.der).empty());
}

TEST(CertificateSSL, BadInputGivesNothing) {
    const std::vector<uint8_t> junk = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'e', 'r', 't'};
    EXPECT_TRUE(C::dataForCertificate(std::vector<uint8_t>{}).empty());
    EXPECT_TRUE(C::dataForCertificate(C::Certificate()).empty());
    EXPECT_FALSE(C::certForData({}));
    EXPECT_FALSE(C::certForData(junk));
    EXPECT_FALSE(C::certForTrust({}));
    EXPECT_TRUE(C::dataForCertificate(junk).empty());
    EXPECT_EQ(C::sha1FingerprintForCertificate({}), "");
    EXPECT_TRUE(C::publicKeyWithCertData(junk).empty());
}

TEST(CertificateSSL, PinningComparesTheLeafFingerprint) {
    // Pins are reached through static calls and outlive a test, so they are cleared here and again
    // at the end.
    C::clearPinnedCertificates();
    const Cert pinned = makeCertificate("sip");
    // Same name as the pinned certificate but another key, so a match by name alone would show up
    // as a failure below.
    const Cert other = makeCertificate("sip");
    EXPECT_FALSE(C::isValidPinnedTrust({pinned.der}, "sip")); // nothing pinned: nothing trusted
    C::addPinnedCertificate("server", C::sha1FingerprintForCertificate(pinned.der));
    // The leaf is the first entry of the chain. It matches although it is passed as PEM and its
    // pin was computed from the DER.
    EXPECT_TRUE(C::isValidPinnedTrust({pinned.pem, other.der}, "sip"));
    // The pinned certificate in second place does not help: the leaf is the other one.
    EXPECT_FALSE(C::isValidPinnedTrust({other.der, pinned.der}, "sip"));
    EXPECT_FALSE(C::isValidPinnedTrust({}, "sip"));
    EXPECT_EQ(C::bundledCertHashes().size(), 1u);
    C::clearPinnedCertificates();
}

TEST(CertificateSSL, CertificatesComeFromTheChainAndTheData) {
    const Cert first = makeCertificate("sip"), second = makeCertificate("sip");
    EXPECT_EQ(C::dataForCertificate(C::certForTrust({first.der, second.der})), first.der);
    EXPECT_EQ(C::dataForCertificate(C::certForData(first.pem)), first.der);
}

// Pins kept per host in the (file) keychain: added once each, listed, looked up by host and deleted.
TEST(CertificateSSL, KeychainPinsPerHost) {
    setenv("ZAVREL_KEYCHAIN", "file", 1);
    C::clearPinnedCertificates();
    const Cert a = makeCertificate("sip"), b = makeCertificate("sip"), c = makeCertificate("other");
    EXPECT_FALSE(C::pinCertificateWithHostName({'x'}, "sip"));
    EXPECT_FALSE(C::pinCertificateWithHostName(a.der, ""));
    ASSERT_TRUE(C::pinCertificateWithHostName(a.der, "sip"));
    ASSERT_TRUE(C::pinCertificateWithHostName(b.pem, "sip"));
    ASSERT_TRUE(C::pinCertificateWithHostName(a.pem, "sip")); // already there: kept once
    ASSERT_TRUE(C::pinCertificateWithHostName(c.der, "other.example"));
    // The pins come back as DER in the order they were added. The second pinning of a, as PEM,
    // adds no third entry because it is the same certificate as the DER pinned first.
    EXPECT_EQ(C::loadKeychainCertificatesWithHostName("sip"), (C::Chain{a.der, b.der}));
    EXPECT_TRUE(C::loadKeychainCertificatesWithHostName("nobody").empty());
    const auto all = C::allCertificates();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("other.example"), C::Chain{c.der});

    // A host trusts its own pins only.
    EXPECT_TRUE(C::isValidPinnedTrust({b.der}, "sip"));
    EXPECT_FALSE(C::isValidPinnedTrust({c.der}, "sip"));
    EXPECT_TRUE(C::isValidPinnedTrust({c.der}, "other.example"));

    // Deletion is limited to one host: the map goes from two hosts to one, and a.der is no longer
    // accepted for sip.
    C::deleteAllCertificatesWithHostName("sip");
    EXPECT_TRUE(C::loadKeychainCertificatesWithHostName("sip").empty());
    EXPECT_FALSE(C::isValidPinnedTrust({a.der}, "sip"));
    EXPECT_EQ(C::allCertificates().size(), 1u);
    C::deleteAllCertificatesWithHostName("other.example");
    EXPECT_TRUE(C::allCertificates().empty());
}

} // namespace
} // namespace zavrel::messaging
