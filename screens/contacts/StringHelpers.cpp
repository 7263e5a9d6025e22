/*
 * Does its text work in QString, converting from UTF-8 on the way in and back on the way out, so
 * lengths and case follow Unicode and not bytes.
 */
#include "screens/contacts/StringHelpers.h"

#include <QString>
#include <algorithm>

namespace zavrel::contacts {
namespace {

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace

std::string substringFrom(std::string_view text, long a, long b) {
    const QString s = qs(text);
    const long size = s.size();
    a = std::clamp(a, 0L, size);
    b = std::clamp(b, 0L, size);
    // Also catches a reversed range: 3 and 2 would give mid a length of -1, which it takes as "to
    // the end". For "hello", 1 and 3 give "el".
    if (b <= a) return {};
    return s.mid(int(a), int(b - a)).toStdString();
}

std::string trim(std::string_view text) {
    return qs(text).trimmed().toStdString();
}

bool startsWith(std::string_view text, std::optional<std::string_view> prefix) {
    if (!prefix) return false;
    const QString s = qs(text), p = qs(*prefix);
    if (s.size() < p.size()) return false;
    return s.left(p.size()) == p;
}

bool containsIgnoringCase(std::string_view text, std::optional<std::string_view> other) {
    // An empty search text must be refused here, because find would report it at position 0.
    if (!other || other->empty()) return false;
    return lowerCase(text).find(lowerCase(*other)) != std::string::npos;
}

std::string reformatTelephone(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Filtering bytes is enough: these four are ASCII and cannot occur inside a multi-byte UTF-8
    // character.
    for (const char c : text)
        if (c != '-' && c != ' ' && c != '(' && c != ')') out.push_back(c);
    return out;
}

} // namespace zavrel::contacts

namespace zavrel::contacts {

std::string lowerCase(std::string_view text) {
    return qs(text).toLower().toStdString();
}
} // namespace zavrel::contacts
