/*
 * Converts between bytes and Base64 text with OpenSSL's block functions, which work on groups of
 * three bytes or four characters. Encoding feeds them the input in large chunks; decoding first
 * passes the text through normalise, which settles blanks and padding so that OpenSSL sees
 * complete groups. Both hand back a zero-terminated allocation through *output, and a returned
 * length of 0 means failure.
 */
#include "kit/base/tsk_base64.h"

#include <openssl/evp.h>

#include <cctype>
#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

namespace {

bool is_alphabet(unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/';
}

// The input without blanks and with its padding completed, or empty when it is not Base64.
std::string normalise(const uint8_t* input, tsk_size_t size) {
    std::string text;
    text.reserve(size + 3);
    size_t padding = 0;
    for (tsk_size_t i = 0; i < size; ++i) {
        unsigned char c = input[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
        } else if (!is_alphabet(c) || padding) {
            return {}; // a foreign byte, or data after the padding
        }
        text.push_back(static_cast<char>(c));
    }
    size_t data = text.size() - padding;
    // One leftover character holds only 6 bits, less than a byte, so a remainder of 1 is refused.
    // Padding must be absent or complete: QQ passes and becomes QQ==, but QQ= has 2 + 1 characters
    // and is rejected.
    if (padding > 2 || data % 4 == 1 || (padding && (data + padding) % 4 != 0)) return {};
    while (text.size() % 4)
        text.push_back('=');
    return text;
}

} // namespace

tsk_size_t tsk_base64_encode(const uint8_t* input, tsk_size_t input_size, char** output) {
    if (!input || input_size == 0 || !output) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    tsk_size_t out_size = TSK_BASE64_ENCODE_LEN(input_size);
    auto* out = static_cast<char*>(tsk_malloc(out_size + 1));
    if (!out) return 0;
    // EVP_EncodeBlock takes an int length; encode in chunks that are a multiple of 3 bytes.
    constexpr tsk_size_t kChunk = 3u << 20;
    tsk_size_t written = 0;
    // Only the last chunk can have a length that is no multiple of 3, so padding appears at the
    // end alone.
    for (tsk_size_t done = 0; done < input_size; done += kChunk) {
        int n = static_cast<int>(TSK_MIN(kChunk, input_size - done));
        written += static_cast<tsk_size_t>(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out) + written, input + done, n));
    }
    out[written] = '\0';
    // Freed only now, so a failed allocation leaves the old *output in place.
    tsk_free(reinterpret_cast<void**>(output));
    *output = out;
    return written;
}

tsk_size_t tsk_base64_decode(const uint8_t* input, tsk_size_t input_size, char** output) {
    if (!input || input_size == 0 || !output) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return 0;
    }
    tsk_free(reinterpret_cast<void**>(output));
    std::string text = normalise(input, input_size);
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) {
        TSK_DEBUG_ERROR("Malformed Base64 input");
        return 0;
    }
    auto* out = static_cast<char*>(tsk_malloc(TSK_BASE64_DECODE_LEN(text.size()) + 1));
    if (!out) return 0;
    int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) {
        TSK_DEBUG_ERROR("Malformed Base64 input");
        tsk_free(reinterpret_cast<void**>(&out));
        return 0;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = text.size() - text.find_last_not_of('=') - 1;
    // QQ== decodes to n = 3 with 2 padding characters, leaving 1 byte; the terminator then
    // overwrites the first surplus byte.
    tsk_size_t size = static_cast<tsk_size_t>(n) - padding;
    out[size] = '\0';
    *output = out;
    return size;
}
