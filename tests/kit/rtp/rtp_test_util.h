// Helpers shared by the KitRtp tests: hex text to bytes, and an owning pointer for kit objects.
#pragma once

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/base/tsk_object.h"

namespace rtp_test {

// "80 c8 00 06" (blanks ignored) -> bytes.
inline std::vector<uint8_t> hex(const std::string& text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : text) {
        if (std::isspace((unsigned char)c)) continue;
        const int v = std::isdigit((unsigned char)c) ? c - '0' : std::tolower((unsigned char)c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back((uint8_t)(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

struct ObjectUnref {
    void operator()(void* object) const { tsk_object_unref(object); }
};
template <typename T> using Obj = std::unique_ptr<T, ObjectUnref>;

} // namespace rtp_test
