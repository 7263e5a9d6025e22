/*
 * Converts X.509 certificates between PEM and DER, fingerprints them, and checks a server's leaf
 * certificate against pinned ones. Pins live in two places: PEM bundles per host in the keychain,
 * and an in-memory table of name to fingerprint. Certificates from either source are re-encoded to
 * DER before hashing, so the same certificate compares equal whether it came as PEM or DER. Each
 * store has its own mutex, and no function here holds both at once. The helpers that touch the
 * keychain expect the caller to hold its mutex, which is not recursive, so they must not call the
 * public methods that lock it.
 */
#include "messaging/XMPPCertificateSSL.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sstream>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Keychain.h"

namespace zavrel::messaging {
namespace {

// Keychain entries: one PEM bundle per host, and the list of hosts (one a line) under kHostsAccount.
constexpr const char* kKeychainService = "zavrel.xmpp.pinned-certificates";
// Shares the keychain service with the host entries, so the public methods that take a host name
// refuse this one; otherwise a bundle could overwrite the index.
constexpr const char* kHostsAccount = "*hosts*";

std::mutex& keychainMutex() { // makes the bundle and index updates atomic within the process
    static std::mutex m;
    return m;
}

std::mutex& pinsMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::string>& pins() { // guarded by pinsMutex()
    static std::map<std::string, std::string> p;
    return p;
}

// Tries DER first, then PEM, and returns null when neither fits. The caller owns the result and
// must release it with X509_free.
X509* readCertificate(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return nullptr;
    // d2i_X509 moves the pointer it is given, so it gets a copy, and the PEM attempt starts again
    // from bytes.data().
    const unsigned char* p = bytes.data();
    if (X509* der = d2i_X509(nullptr, &p, long(bytes.size()))) return der;
    BIO* bio = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
    X509* pem = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return pem;
}

// Gives the certificate as PEM text, or an empty string on failure. PEM blocks can simply be
// joined, which is how a host's bundle grows.
std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string pem;
    if (PEM_write_bio_X509(bio, cert) == 1) {
        char* data = nullptr;
        // The data pointer refers to memory owned by the BIO, so the text is copied out before
        // BIO_free.
        const long len = BIO_get_mem_data(bio, &data);
        if (len > 0) pem.assign(data, size_t(len));
    }
    BIO_free(bio);
    return pem;
}

// Every certificate of a PEM bundle, as DER.
XMPPCertificateSSL::Chain certificatesOfBundle(const std::string& pem) {
    XMPPCertificateSSL::Chain out;
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    if (!bio) return out;
    // Each read continues where the last one stopped; the null at the end of the text ends the
    // loop. Empty text therefore gives an empty chain.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        unsigned char* der = nullptr;
        // With a null output pointer i2d_X509 allocates the buffer itself, so it must be released
        // with OPENSSL_free. On failure the length is not positive and nothing is added.
        const int len = i2d_X509(cert, &der);
        if (len > 0) out.emplace_back(der, der + len);
        OPENSSL_free(der);
        X509_free(cert);
    }
    BIO_free(bio);
    return out;
}

// A missing entry reads as an empty string and so as no hosts; blank lines are dropped.
std::vector<std::string> hostsIndex() { // keychainMutex() held
    std::vector<std::string> hosts;
    std::istringstream lines(foundation::Keychain::password(kKeychainService, kHostsAccount).value_or(""));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) hosts.push_back(line);
    return hosts;
}

bool writeHostsIndex(const std::vector<std::string>& hosts) { // keychainMutex() held
    // An empty list is stored as no entry at all, which hostsIndex() reads back as empty.
    if (hosts.empty()) return foundation::Keychain::removePassword(kKeychainService, kHostsAccount);
    std::string text;
    for (const auto& host : hosts)
        text += host + "\n";
    return foundation::Keychain::setPassword(kKeychainService, kHostsAccount, text);
}

XMPPCertificateSSL::Chain keychainCertificates(const std::string& host) { // keychainMutex() held
    return certificatesOfBundle(foundation::Keychain::password(kKeychainService, host).value_or(""));
}

} // namespace

void XMPPCertificateSSL::SSLSettingConfig(foundation::Dictionary& settings, const std::string& domain,
                                          const std::string& peerNameKey, const std::string& trustKey,
                                          bool customCert) {
    settings[peerNameKey] = foundation::Value(domain);
    // Without customCert the key is left as it was, not set to false, so a value already in the
    // dictionary survives.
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

// Unlike the overload taking bytes, this one only borrows the certificate; the shared pointer
// still owns it, so there is no X509_free here.
std::vector<uint8_t> XMPPCertificateSSL::dataForCertificate(const Certificate& certificate) {
    if (!certificate) return {};
    unsigned char* out = nullptr;
    const int len = i2d_X509(certificate.get(), &out);
    std::vector<uint8_t> der;
    if (len > 0) der.assign(out, out + len);
    OPENSSL_free(out);
    return der;
}

XMPPCertificateSSL::Certificate XMPPCertificateSSL::certForTrust(const Chain& chain) {
    return chain.empty() ? nullptr : certForData(chain.front());
}

XMPPCertificateSSL::Certificate XMPPCertificateSSL::certForData(const std::vector<uint8_t>& der) {
    X509* cert = readCertificate(der);
    // X509_free as the deleter ties the OpenSSL object's release to the last shared pointer.
    return cert ? Certificate(cert, X509_free) : nullptr;
}

// Hashes the bytes exactly as given, so PEM input must go through dataForCertificate() first to
// get a comparable result.
std::string XMPPCertificateSSL::sha1FingerprintForCertificate(const std::vector<uint8_t>& der) {
    if (der.empty()) return {};
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(der.data(), der.size(), digest);
    std::string text;
    char pair[4];
    for (unsigned char byte : digest) {
        // Two hex digits, a space and the terminating zero fill the four bytes of pair; byte 0x0a
        // gives "0a ".
        std::snprintf(pair, sizeof pair, "%02x ", byte);
        text += pair;
    }
    // Drops the space after the last pair, leaving 20 * 3 - 1 = 59 characters. Table fingerprints
    // must have this exact form, because they are compared as plain strings.
    text.pop_back();
    return text;
}

std::vector<uint8_t> XMPPCertificateSSL::publicKeyWithCertData(const std::vector<uint8_t>& der) {
    X509* cert = readCertificate(der);
    if (!cert) return {};
    std::vector<uint8_t> key;
    // The get0 call lends a key that belongs to the certificate: it must not be freed, and it has
    // to be encoded before X509_free below.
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
    // Returns a copy made under the lock, so callers can search it without holding the mutex.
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

// The file name without ".cer" becomes the host: "chat.example.com.cer" pins for
// "chat.example.com". The count includes certificates that were pinned already, since pinning
// those again also succeeds.
int XMPPCertificateSSL::loadBundledCertificatesToKeychain() {
    const std::string folder = foundation::resourcesDirectory();
    if (folder.empty()) return 0;
    const auto table = bundledCertHashes();
    int pinned = 0;
    std::error_code error;
    // With the error code overload, a folder that cannot be opened gives an empty range, and the
    // result is 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".cer") continue;
        const std::string name = entry.path().stem().string();
        std::string bytes;
        if (!foundation::readFile(entry.path().string(), bytes)) continue;
        const std::vector<uint8_t> data(bytes.begin(), bytes.end());
        const auto known = table.find(name);
        if (known != table.end() &&
            known->second != sha1FingerprintForCertificate(dataForCertificate(data))) {
            TSK_DEBUG_ERROR("bundled certificate %s does not match its fingerprint; not pinned",
                            name.c_str());
            continue;
        }
        if (pinCertificateWithHostName(data, name)) ++pinned;
    }
    return pinned;
}

void XMPPCertificateSSL::initWithDefaultCertificates() {
    static std::once_flag once;
    // Later calls do nothing, so files added to the folder afterwards are not picked up through
    // here; concurrent callers wait until the first load is done.
    std::call_once(once, [] { loadBundledCertificatesToKeychain(); });
}

bool XMPPCertificateSSL::pinCertificateWithHostName(const std::vector<uint8_t>& pemOrDer,
                                                    const std::string& hostName) {
    const Certificate cert = certForData(pemOrDer);
    if (!cert || hostName.empty() || hostName == kHostsAccount) return false;
    // Parsing and hashing need no shared state, so they are finished before the lock is taken.
    const std::string fingerprint = sha1FingerprintForCertificate(dataForCertificate(cert));
    // Held from reading the bundle to writing the index: two threads pinning for one host would
    // otherwise each append to the same old bundle, and one certificate would be lost.
    std::lock_guard lock(keychainMutex());
    std::string bundle = foundation::Keychain::password(kKeychainService, hostName).value_or("");
    // Compares by fingerprint, so pinning a certificate twice leaves the bundle unchanged.
    for (const auto& der : certificatesOfBundle(bundle))
        if (sha1FingerprintForCertificate(der) == fingerprint) return true; // pinned already
    bundle += pemOf(cert.get());
    if (!foundation::Keychain::setPassword(kKeychainService, hostName, bundle)) return false;
    auto hosts = hostsIndex();
    // A host is listed once, however many certificates its bundle holds.
    if (std::find(hosts.begin(), hosts.end(), hostName) == hosts.end()) {
        hosts.push_back(hostName);
        writeHostsIndex(hosts);
    }
    return true;
}

XMPPCertificateSSL::Chain
XMPPCertificateSSL::loadKeychainCertificatesWithHostName(const std::string& hostName) {
    if (hostName.empty() || hostName == kHostsAccount) return {};
    std::lock_guard lock(keychainMutex());
    return keychainCertificates(hostName);
}

std::map<std::string, XMPPCertificateSSL::Chain> XMPPCertificateSSL::allCertificates() {
    std::lock_guard lock(keychainMutex());
    std::map<std::string, Chain> all;
    // The index is what makes hosts enumerable here; a bundle whose host is not listed can be read
    // only by name. Listed hosts with no readable certificate are left out.
    for (const auto& host : hostsIndex()) {
        auto certificates = keychainCertificates(host);
        if (!certificates.empty()) all[host] = std::move(certificates);
    }
    return all;
}

void XMPPCertificateSSL::deleteAllCertificatesWithHostName(const std::string& hostName) {
    if (hostName.empty() || hostName == kHostsAccount) return;
    std::lock_guard lock(keychainMutex());
    foundation::Keychain::removePassword(kKeychainService, hostName);
    // The index is rewritten under the same lock as the bundle's removal, so no other thread sees
    // one without the other.
    auto hosts = hostsIndex();
    hosts.erase(std::remove(hosts.begin(), hosts.end(), hostName), hosts.end());
    writeHostsIndex(hosts);
}

bool XMPPCertificateSSL::isValidPinnedTrust(const Chain& chain, const std::string& hostName) {
    // Only the first certificate counts. An empty chain or unreadable data yields an empty
    // fingerprint, which is refused before any comparison.
    const std::string leaf = sha1FingerprintForCertificate(dataForCertificate(certForTrust(chain)));
    if (leaf.empty()) return false;
    // This call takes and releases the keychain mutex itself, before the table's mutex is locked
    // below.
    for (const auto& der : loadKeychainCertificatesWithHostName(hostName))
        if (sha1FingerprintForCertificate(der) == leaf) return true;
    std::lock_guard lock(pinsMutex());
    for (const auto& [name, fingerprint] : pins())
        if (fingerprint == leaf) return true;
    return false;
}

} // namespace zavrel::messaging
