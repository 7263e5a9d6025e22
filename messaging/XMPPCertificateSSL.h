// TLS settings of the XMPP stream and certificate utilities: DER data, SHA-1 fingerprints and a
// pinning check that really compares the server's certificate with the pinned fingerprints.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace zavrel::messaging {

class XMPPCertificateSSL {
public:
    XMPPCertificateSSL() = delete;

    // Stores the domain under peerNameKey; with customCert, also true under trustKey.
    static void SSLSettingConfig(foundation::Dictionary& settings, const std::string& domain,
                                 const std::string& peerNameKey, const std::string& trustKey,
                                 bool customCert);

    // DER bytes of a PEM or DER certificate; empty when it is not one.
    static std::vector<uint8_t> dataForCertificate(const std::vector<uint8_t>& pemOrDer);
    // SHA-1 of the DER bytes as 20 lower-case hex pairs separated by single spaces; empty for none.
    static std::string sha1FingerprintForCertificate(const std::vector<uint8_t>& der);
    // DER of the certificate's public key (SubjectPublicKeyInfo); empty for bad input.
    static std::vector<uint8_t> publicKeyWithCertData(const std::vector<uint8_t>& der);

    // Certificate name -> fingerprint. Empty until pins are added (the service's own certificates
    // are deployment data).
    static std::map<std::string, std::string> bundledCertHashes();
    static void addPinnedCertificate(const std::string& name, const std::string& fingerprint);
    static void clearPinnedCertificates();
    // True when the first certificate of the chain (DER) has a pinned fingerprint. With no pins
    // configured, nothing is pinned and every chain is refused.
    static bool isValidPinnedTrust(const std::vector<std::vector<uint8_t>>& chain,
                                   const std::string& hostName);
};

} // namespace zavrel::messaging
