// Single DES in CBC mode with PKCS#7 padding, as the login exchange enciphers its request and reply.
// DES lives in OpenSSL 3's legacy provider, which is loaded on first use.
#pragma once

#include <string>

namespace zavrel::engine {

class NgnCryptorHelper {
public:
    NgnCryptorHelper() = delete;

    enum Operation { Encipher = 0, Decipher = 1 };

    // The Base64 text of the ciphertext of the UTF-8 text; "" when the key is not 8 bytes, the IV
    // shorter than 8 or the cipher unavailable.
    static std::string encrypt(const std::string& plainText, const std::string& key, const std::string& iv);
    // The plain text of a Base64 ciphertext; "" on any failure (bad padding, wrong key).
    static std::string decrypt(const std::string& base64Text, const std::string& key, const std::string& iv);
    static std::string doCipher(const std::string& text, const std::string& key, const std::string& iv,
                                Operation operation);
};

} // namespace zavrel::engine
