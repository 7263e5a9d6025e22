/*
 * Encrypts text with DES in CBC mode to base64, and turns such base64 back into text. Both
 * directions go through doCipher(), which differs only in which end the base64 step sits. Every
 * failure comes back as an empty string, which is also what decrypting an encrypted empty text
 * gives.
 */
#include "engine/services/NgnCryptorHelper.h"

#include <cstdlib>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "engine/services/NgnStringUtils.h"
#include "kit/base/tsk_debug.h"

namespace zavrel::engine {

namespace {

// The caller owns the returned cipher and must free it. Null when no loaded provider offers
// DES-CBC.
EVP_CIPHER* fetchDes() {
    // Loading "legacy" replaces the implicit default provider, so both are loaded once for the process.
    // Both providers stay loaded for the life of the process and are unloaded at its exit.
    static OSSL_PROVIDER* legacy = nullptr;
    static OSSL_PROVIDER* standard = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        if (!legacy) tsk_system_log("NgnCryptorHelper: the legacy provider is missing");
        standard = OSSL_PROVIDER_load(nullptr, "default");
        // std::atexit takes a plain function pointer, so the lambda captures nothing; it can reach
        // both pointers because they are static.
        std::atexit([] {
            if (legacy) OSSL_PROVIDER_unload(legacy);
            if (standard) OSSL_PROVIDER_unload(standard);
        });
    });
    return EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
}

} // namespace

std::string NgnCryptorHelper::doCipher(const std::string& text, const std::string& key, const std::string& iv,
                                       Operation operation) {
    std::string input;
    if (operation == Encipher) {
        input = text;
    } else {
        const auto decoded = NgnStringUtils::base64Decoding(text);
        if (!decoded) return {};
        input.assign(decoded->begin(), decoded->end());
    }
    // DES takes a key of exactly 8 bytes and an IV of 8; a longer IV is accepted, but only its
    // first 8 bytes count.
    if (key.size() != 8 || iv.size() < 8) return {};
    EVP_CIPHER* cipher = fetchDes();
    if (!cipher) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Exactly the padded length of the input.
    std::string output((input.size() + 8) / 8 * 8, '\0');
    int n1 = 0, n2 = 0;
    const bool ok =
        ctx &&
        EVP_CipherInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data()), operation == Encipher ? 1 : 0,
                           nullptr) == 1 &&
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(output.data()), &n1,
                         reinterpret_cast<const unsigned char*>(input.data()), int(input.size())) == 1 &&
        EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(output.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    if (!ok) return {};
    // Cuts the buffer to the bytes written. Encrypting 12 bytes fills all 16: 8 from the update
    // and 8 from the final call. Decrypting those 16 starts with a buffer of 24 and keeps 8 + 4 =
    // 12, the padding removed.
    output.resize(size_t(n1 + n2));
    if (operation == Decipher) return output;
    return NgnStringUtils::base64Encoding(foundation::Data(output.begin(), output.end()));
}

std::string NgnCryptorHelper::encrypt(const std::string& plainText, const std::string& key,
                                      const std::string& iv) {
    return doCipher(plainText, key, iv, Encipher);
}

std::string NgnCryptorHelper::decrypt(const std::string& base64Text, const std::string& key,
                                      const std::string& iv) {
    return doCipher(base64Text, key, iv, Decipher);
}

} // namespace zavrel::engine
