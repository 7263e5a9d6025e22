/*
 * Walks the text one ";" segment at a time and stops at the first match, so a repeated name yields
 * its earliest value.
 */
#include "kit/dav/codecs/common/tdav_codec_fmtp.h"

#include <strings.h>

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
} // namespace

bool tdav_codec_fmtp_find(const char* fmtp, const char* name, std::string* value) {
    if (!fmtp || !name) return false;
    std::string text(fmtp);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string param = trim(text.substr(start, end - start));
        size_t eq = param.find('=');
        // Without "=", eq is npos and substr takes the whole parameter as the key; its value is
        // then an empty string.
        std::string key = trim(param.substr(0, eq));
        if (!key.empty() && strcasecmp(key.c_str(), name) == 0) {
            if (value) *value = eq == std::string::npos ? std::string() : trim(param.substr(eq + 1));
            return true;
        }
        // After the last segment this is text.size() + 1, which ends the loop.
        start = end + 1;
    }
    return false;
}
