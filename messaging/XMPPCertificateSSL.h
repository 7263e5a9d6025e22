// TLS settings of the XMPP stream and certificate utilities: DER data, SHA-1 fingerprints and
// pinning. Pinned certificates are kept per host name in the keychain (one PEM bundle per host, with
// an index of the hosts); a host with pinned certificates accepts exactly those and nothing else.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

struct x509_st;

namespace zavrel::messaging {

class XMPPCertificateSSL {
public:
    using Certificate = std::shared_ptr<x509_st>;
    using Chain = std::vector<std::vector<uint8_t>>; // DER certificates, the server's own first

    XMPPCertificateSSL() = delete;

    // Stores the domain under peerNameKey; with customCert, also true under trustKey.
    static void SSLSettingConfig(foundation::Dictionary& settings, const std::string& domain,
                                 const std::string& peerNameKey, const std::string& trustKey,
                                 bool customCert);

    // DER bytes of a PEM or DER certificate; empty when it is not one.
    static std::vector<uint8_t> dataForCertificate(const std::vector<uint8_t>& pemOrDer);
    static std::vector<uint8_t> dataForCertificate(const Certificate& certificate);
    // The chain's first certificate; none for an empty chain.
    static Certificate certForTrust(const Chain& chain);
    // A certificate from DER (or PEM) bytes; none for empty or bad data.
    static Certificate certForData(const std::vector<uint8_t>& der);
    // SHA-1 of the DER bytes as 20 lower-case hex pairs separated by single spaces; empty for none.
    static std::string sha1FingerprintForCertificate(const std::vector<uint8_t>& der);
    // DER of the certificate's public key (SubjectPublicKeyInfo); empty for bad input.
    static std::vector<uint8_t> publicKeyWithCertData(const std::vector<uint8_t>& der);

    // Certificate name -> fingerprint. Empty until pins are added (the service's own certificates
    // are deployment data).
    static std::map<std::string, std::string> bundledCertHashes();
    static void addPinnedCertificate(const std::string& name, const std::string& fingerprint);
    static void clearPinnedCertificates();

    // Pins every "<host>.cer" (DER or PEM) of the resources folder's top level for <host>; a file whose
    // fingerprint differs from the table's entry of its name is skipped. The number pinned.
    static int loadBundledCertificatesToKeychain();
    // The bundled certificates, loaded once per process.
    static void initWithDefaultCertificates();
    // Adds a certificate to the host's pins in the keychain; false for bad data or a keychain failure.
    static bool pinCertificateWithHostName(const std::vector<uint8_t>& pemOrDer, const std::string& hostName);
    // The host's pinned certificates (DER); empty when none are pinned.
    static Chain loadKeychainCertificatesWithHostName(const std::string& hostName);
    // Host name -> its pinned certificates.
    static std::map<std::string, Chain> allCertificates();
    static void deleteAllCertificatesWithHostName(const std::string& hostName);

    // True when the first certificate of the chain has a pinned fingerprint: the host's certificates
    // in the keychain or the table's. With nothing pinned, every chain is refused.
    static bool isValidPinnedTrust(const Chain& chain, const std::string& hostName);
};

} // namespace zavrel::messaging
