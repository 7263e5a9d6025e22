// White space and line breaks cut from both ends of a text, as the shell's forms and replies need.
#pragma once

#include <cctype>
#include <string>

namespace zavrel::screens {

inline std::string trimWhitespace(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace zavrel::screens
