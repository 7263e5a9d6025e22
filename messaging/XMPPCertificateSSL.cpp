#include "messaging/XMPPCertificateSSL.h"

#include <cstdio>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

namespace zavrel::messaging {
namespace {

std::mutex& pinsMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& pins() { // guarded by pinsMutex()
    static std::map<std::string, std::string> p;
    return p;
}

X509* readCertificate(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    const unsigned char* p = bytes.data();
    if (X509* der = d2i_X509(nullptr, &p, long(bytes.size()))) return der;
    BIO* bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
    X509* pem = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return pem;
}

} // namespace

void XMPPCertificateSSL::SSLSettingConfig(foundation::Dictionary& settings, const std::string& domain,
                                          const std::string& peerNameKey, const std::string& trustKey,
                                          bool customCert) {
    settings[peerNameKey] = foundation::Value(domain);
    if (customCert) settings[trustKey] = foundation::Value(true);
}

std::vector<uint8_t> XMPPCertificateSSL::dataForCertificate(const std::vector<uint8_t>& pemOrDer) {
    X509* cert = readCertificate(pemOrDer);
    if (!cert) return {};
    unsigned char* out = nullptr;
    const int len = i2d_X509(cert, &out);
    std::vector<uint8_t> der;
    if (len > 0) der.assign(out, out + len);
    OPENSSL_free(out);
    X509_free(cert);
    return der;
}

std::string XMPPCertificateSSL::sha1FingerprintForCertificate(const std::vector<uint8_t>& der) {
    if (der.empty()) return {};
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(der.data(), der.size(), digest);
    std::string text;
    char pair[4];
    for (unsigned char byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x ", byte);
        text += pair;
    }
    text.pop_back();
    return text;
}

std::vector<uint8_t> XMPPCertificateSSL::publicKeyWithCertData(const std::vector<uint8_t>& der) {
    X509* cert = readCertificate(der);
    if (!cert) return {};
    std::vector<uint8_t> key;
    if (EVP_PKEY* pkey = X509_get0_pubkey(cert)) {
        unsigned char* out = nullptr;
        const int len = i2d_PUBKEY(pkey, &out);
        if (len > 0) key.assign(out, out + len);
        OPENSSL_free(out);
    }
    X509_free(cert);
    return key;
}

std::map<std::string, std::string> XMPPCertificateSSL::bundledCertHashes() {
    std::lock_guard lock(pinsMutex());
    return pins();
}

void XMPPCertificateSSL::addPinnedCertificate(const std::string& name, const std::string& fingerprint) {
    std::lock_guard lock(pinsMutex());
    pins()[name] = fingerprint;
}

void XMPPCertificateSSL::clearPinnedCertificates() {
    std::lock_guard lock(pinsMutex());
    pins().clear();
}

bool XMPPCertificateSSL::isValidPinnedTrust(const std::vector<std::vector<uint8_t>>& chain,
                                            const std::string&) {
    if (chain.empty()) return false;
    const std::string leaf = sha1FingerprintForCertificate(dataForCertificate(chain.front()));
    if (leaf.empty()) return false;
    std::lock_guard lock(pinsMutex());
    for (const auto& [name, fingerprint] : pins())
        if (fingerprint == leaf) return true;
    return false;
}

} // namespace zavrel::messaging
