/*
 * Reads and writes small pieces of SIP text: quoted strings, display names, bounded decimals, list
 * separators and name/value header settings. The display-name reader trims first, hands text that
 * opens with a quote to the quoted-string reader, then checks what follows the closing quote. When
 * a string reader returns false its output may hold a partial result, so it has meaning only after
 * true.
 */
#include <cctype>
#include <cstdint>
#include <cstring>

#include "kit/sip/tsip_text_p.h"

bool tsip_parse_quoted(std::string_view text, size_t* end, std::string* value) {
    if (text.empty() || text[0] != '"') return false;
    value->clear();
    // For "a\"b" the backslash at index 2 appends a and moves run to 3; the closing quote at 5
    // then appends the escaped quote with b, and *end becomes 6.
    size_t run = 1; // start of the bytes not yet copied
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size()) return false;
            value->append(text.data() + run, i - run);
            run = ++i; // the escaped byte is copied with the next run
        } else if (c == '"') {
            value->append(text.data() + run, i - run);
            *end = i + 1;
            return true;
        }
    }
    return false;
}

bool tsip_parse_display_name(std::string_view text, std::string* value) {
    text = tsip_trim(text);
    value->clear();
    if (text.empty()) return true;
    if (text[0] == '"') {
        size_t end = 0;
        if (!tsip_parse_quoted(text, &end, value)) return false;
        // Blanks may follow the closing quote; other text makes the name malformed.
        return tsip_trim(text.substr(end)).empty();
    }
    for (char c : text)
        if (c == '"' || c == '<' || c == '>' || (unsigned char)c < 0x20) return false;
    value->assign(text);
    return true;
}

void tsip_append_quoted(std::string_view value, std::string* out) {
    out->push_back('"');
    for (char c : value) {
        // Control bytes have no place in qdtext: they travel as quoted-pairs (CR and LF cannot).
        if (c == '"' || c == '\\' || ((unsigned char)c < 0x20 && c != '\t') || c == 0x7f) {
            if (c == '\r' || c == '\n')
                c = ' ';
            else
                out->push_back('\\');
        }
        out->push_back(c);
    }
    out->push_back('"');
}

bool tsip_parse_uint(std::string_view text, uint64_t max, uint64_t* value) {
    // The largest 19-digit number, 9999999999999999999, is below 2^64, so the loop cannot overflow
    // and max can be checked once at the end. Leading zeros count towards the 19.
    if (text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (!isdigit((unsigned char)c)) return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    if (v > max) return false;
    *value = v;
    return true;
}

// Quotes hide brackets and separators, brackets hide separators. The scan assumes that from lies
// outside both. *broken is written only when the end is reached, so a caller initialises it.
size_t tsip_find_outside(std::string_view value, char separator, size_t from, bool* broken) {
    bool quoted = false, angle = false;
    for (size_t i = from; i < value.size(); ++i) {
        char c = value[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '<') {
            angle = true;
        } else if (c == '>') {
            angle = false;
        } else if (c == separator && !angle) {
            return i;
        }
    }
    if (broken) *broken = quoted || angle;
    return std::string_view::npos;
}

void tsip_headers_set(std::vector<std::pair<std::string, std::string>>* headers, const char* name,
                      const char* value) {
    tsip_headers_unset(headers, name);
    headers->emplace_back(name, value ? value : "");
}

void tsip_headers_unset(std::vector<std::pair<std::string, std::string>>* headers, const char* name) {
    std::erase_if(*headers, [&](const auto& h) { return tsip_iequals(h.first, name); });
}
