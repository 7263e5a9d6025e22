// Self-signed certificates for the TLS tests, made with OpenSSL into a folder.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace kitnet_test {

struct TestCert {
    std::string cert; // PEM file of the certificate
    std::string key;  // PEM file of its private key
};

// A P-256 key and a self-signed certificate for CN=localhost with the given subjectAltName
// ("IP:127.0.0.1,DNS:localhost"), written as <dir>/<name>.crt and <dir>/<name>.key.
inline bool makeTestCert(const std::string& dir, const std::string& name, const std::string& san,
                         TestCert* out) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    if (!pkey || !x) {
        return false;
    }
    ASN1_INTEGER_set(X509_get_serialNumber(x), (long)std::hash<std::string>{}(name)&0x7FFFFFFF);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_version(x, 2);
    X509_set_pubkey(x, pkey);
    X509_NAME* subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(x, subject);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    const std::pair<int, std::string> exts[] = {{NID_subject_alt_name, san},
                                                {NID_basic_constraints, "critical,CA:TRUE"}};
    for (const auto& [nid, value] : exts) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
        if (ext) {
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    const bool signed_ok = X509_sign(x, pkey, EVP_sha256()) > 0;
    out->cert = dir + "/" + name + ".crt";
    out->key = dir + "/" + name + ".key";
    FILE* fc = fopen(out->cert.c_str(), "w");
    FILE* fk = fopen(out->key.c_str(), "w");
    const bool written = fc && fk && PEM_write_X509(fc, x) == 1 &&
                         PEM_write_PrivateKey(fk, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (fc) {
        fclose(fc);
    }
    if (fk) {
        fclose(fk);
    }
    X509_free(x);
    EVP_PKEY_free(pkey);
    return signed_ok && written;
}

} // namespace kitnet_test
