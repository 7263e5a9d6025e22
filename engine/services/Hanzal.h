// Index keys of names: a Latin letter stays, a Chinese character gives the first letter of its
// pinyin reading, anything else files under "~". The reading table is the resource Hanzal.txt.
#pragma once

#include <string>

namespace zavrel::engine {

class Hanzal {
public:
    Hanzal() = delete;

    // Each Chinese character of the GB 2312 rows becomes its (alphabetically first) syllable; other
    // characters stay. The result is upper-cased.
    static std::string convert(const std::string& text);
    // The one-character key of a name; "" for an empty name.
    static std::string convert2Pinyin(const std::string& name);
    static void clearCache() {}
};

} // namespace zavrel::engine
