/*
 * Null-tolerant helpers for heap-allocated C strings, plus a reference-counted string object built
 * on them. Functions that build text take a char** and replace or extend the text it owns:
 * concatenation goes through append, formatting through vformat. Trimming, unquoting and case
 * conversion edit the buffer in place and never allocate. Comparisons give null an order instead
 * of reading through it, so string_cmp and the list predicates can pass their pointers on
 * unchecked.
 */
#include "kit/base/tsk_string.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Appends n bytes of src to *dest.
int append(char** dest, const char* src, tsk_size_t n) {
    size_t old = *dest ? std::strlen(*dest) : 0;
    // With "ab" in *dest and n = 3 this asks for 6 bytes: 2 old, 3 new and the terminator. The
    // block may move here, so src must not point into *dest.
    auto* grown = static_cast<char*>(tsk_realloc(*dest, old + n + 1));
    if (!grown) return -1;
    std::memcpy(grown + old, src, n);
    grown[old + n] = '\0';
    *dest = grown;
    return 0;
}

// Formatted text as new memory; null on bad format or allocation failure.
char* vformat(const char* format, va_list* ap) {
    va_list copy;
    // Measuring uses up a va_list, so it runs on a copy and *ap stays at the first argument for
    // the second pass.
    va_copy(copy, *ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return nullptr;
    auto* out = static_cast<char*>(tsk_malloc(static_cast<size_t>(n) + 1));
    if (!out) return nullptr;
    std::vsnprintf(out, static_cast<size_t>(n) + 1, format, *ap);
    return out;
}

// Takes one variadic argument, the text tsk_string_create passes to tsk_object_new, and stores its
// own copy. Returns null when that copy fails.
void* string_ctor(void* self, va_list* app) {
    auto* string = static_cast<tsk_string_t*>(self);
    const char* value = va_arg(*app, const char*);
    string->value = tsk_strdup(value);
    return string->value ? self : nullptr;
}

// Releases only the text; the object's own memory is not freed here.
void* string_dtor(void* self) {
    TSK_FREE(static_cast<tsk_string_t*>(self)->value);
    return self;
}

int string_cmp(const void* o1, const void* o2) {
    return tsk_strcmp(static_cast<const tsk_string_t*>(o1)->value,
                      static_cast<const tsk_string_t*>(o2)->value);
}

const tsk_object_def_t string_def = {sizeof(tsk_string_t), string_ctor, string_dtor, string_cmp};

} // namespace

const tsk_object_def_t* tsk_string_def_t = &string_def;

char* tsk_strdup(const char* s1) {
    if (!s1) return nullptr;
    return tsk_strndup(s1, std::strlen(s1));
}

char* tsk_strndup(const char* s1, tsk_size_t n) {
    if (!s1) return nullptr;
    // Reads at most n bytes, so s1 needs no terminator within them, and an n beyond the end of the
    // text is harmless.
    size_t len = strnlen(s1, n);
    auto* out = static_cast<char*>(tsk_malloc(len + 1));
    if (!out) return nullptr;
    std::memcpy(out, s1, len);
    out[len] = '\0';
    return out;
}

int tsk_strupdate(char** str, const char* value) {
    if (!str) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    if (*str && value && *str == value) return 0;
    char* copy = nullptr;
    // Copied before the old text is freed, so value may point inside *str (say *str + 2), and a
    // failed copy leaves *str as it was.
    if (value && !(copy = tsk_strdup(value))) return -1;
    tsk_free(reinterpret_cast<void**>(str));
    *str = copy;
    return 0;
}

int tsk_sprintf(char** str, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int len = tsk_sprintf_2(str, format, &ap);
    va_end(ap);
    return len;
}

int tsk_sprintf_2(char** str, const char* format, va_list* ap) {
    if (!str || !format || !ap) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    // The arguments may point into the old text, so it is freed only after formatting.
    char* text = vformat(format, ap);
    // On failure *str still holds its old text.
    if (!text) return -1;
    tsk_free(reinterpret_cast<void**>(str));
    *str = text;
    return static_cast<int>(std::strlen(text));
}

int tsk_strcat(char** destination, const char* source) {
    if (!destination || !source) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return append(destination, source, std::strlen(source));
}

int tsk_strcat_2(char** destination, const char* format, ...) {
    if (!destination || !format) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    va_list ap;
    va_start(ap, format);
    // Formatted into a separate buffer first, so the arguments may point into *destination.
    char* text = vformat(format, &ap);
    va_end(ap);
    if (!text) return -1;
    int ret = append(destination, text, std::strlen(text));
    tsk_free(reinterpret_cast<void**>(&text));
    return ret;
}

int tsk_strncat(char** destination, const char* source, tsk_size_t n) {
    if (!destination || !source) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    return append(destination, source, strnlen(source, n));
}

int tsk_strindexOf(const char* str, tsk_size_t size, const char* substring) {
    if (!str || !substring) return -1;
    size_t sub = std::strlen(substring);
    // Cuts size at the terminator, which keeps the comparisons below inside the text.
    size = strnlen(str, size);
    if (sub > size) return -1;
    // The first match wins; an empty substring matches at 0.
    for (size_t i = 0; i + sub <= size; ++i) {
        if (std::memcmp(str + i, substring, sub) == 0) return static_cast<int>(i);
    }
    return -1;
}

int tsk_strLastIndexOf(const char* str, tsk_size_t size, const char* substring) {
    if (!str || !substring) return -1;
    size_t sub = std::strlen(substring);
    size = strnlen(str, size);
    if (sub > size) return -1;
    // Counts down from the last offset where substring still fits to 0 inclusive: size 5 and sub 2
    // give i = 3, 2, 1, 0. The check above keeps the unsigned subtraction from wrapping. An empty
    // substring matches at size.
    for (size_t i = size - sub + 1; i-- > 0;) {
        if (std::memcmp(str + i, substring, sub) == 0) return static_cast<int>(i);
    }
    return -1;
}

int tsk_stricmp(const char* str1, const char* str2) {
    // Two nulls are equal, null against text gives -1 and text against null gives 1.
    if (!str1 || !str2) return str1 == str2 ? 0 : (str1 ? 1 : -1);
    return strcasecmp(str1, str2);
}

int tsk_strnicmp(const char* str1, const char* str2, tsk_size_t n) {
    if (!str1 || !str2) return str1 == str2 ? 0 : (str1 ? 1 : -1);
    return strncasecmp(str1, str2, n);
}

int tsk_strcmp(const char* str1, const char* str2) {
    if (!str1 || !str2) return str1 == str2 ? 0 : (str1 ? 1 : -1);
    return std::strcmp(str1, str2);
}

int tsk_strncmp(const char* str1, const char* str2, tsk_size_t n) {
    if (!str1 || !str2) return str1 == str2 ? 0 : (str1 ? 1 : -1);
    return std::strncmp(str1, str2, n);
}

void tsk_strtrim_left(char** str) {
    if (!str || !*str) return;
    char* s = *str;
    size_t skip = 0;
    while (s[skip] && is_blank(s[skip]))
        ++skip;
    // The text moves down rather than the pointer moving up, because *str must remain the start of
    // the block to be freed. The extra byte is the terminator.
    if (skip) std::memmove(s, s + skip, std::strlen(s + skip) + 1);
}

void tsk_strtrim_right(char** str) {
    if (!str || !*str) return;
    char* s = *str;
    size_t len = std::strlen(s);
    while (len > 0 && is_blank(s[len - 1]))
        s[--len] = '\0';
}

void tsk_strtrim_both(char** str) {
    tsk_strtrim_left(str);
    tsk_strtrim_right(str);
}

void tsk_strunquote(char** str) {
    tsk_strunquote_2(str, '"', '"');
}

void tsk_strunquote_2(char** str, char lquote, char rquote) {
    if (!str || !*str) return;
    char* s = *str;
    size_t len = std::strlen(s);
    // Needs two characters, so a lone quote is not taken as both the opening and the closing one.
    if (len >= 2 && s[0] == lquote && s[len - 1] == rquote) {
        // For "ab" with its quotes len is 4: two bytes move down and the terminator lands at index
        // 2.
        std::memmove(s, s + 1, len - 2);
        s[len - 2] = '\0';
    }
}

void tsk_strquote(char** str) {
    if (!str || !*str) return;
    char* quoted = nullptr;
    // Quotes already inside the text are not escaped. If formatting fails, *str stays unquoted.
    if (tsk_sprintf(&quoted, "\"%s\"", *str) >= 0) {
        tsk_free(reinterpret_cast<void**>(str));
        *str = quoted;
    }
}

void tsk_itoa(int64_t i, tsk_istr_t* result) {
    if (!result) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return;
    }
    // The longest result, -9223372036854775808, has 20 characters and so fits with its terminator.
    std::snprintf(*result, sizeof(tsk_istr_t), "%" PRId64, i);
}

int64_t tsk_atoi64(const char* str) {
    if (!str) return 0;
    // Leading white space is skipped and parsing stops at the first non-digit, so "12ab" gives 12;
    // values out of range saturate at the 64-bit limits.
    return std::strtoll(str, nullptr, 10);
}

void tsk_str_from_hex(const uint8_t* data, tsk_size_t size, char* out) {
    static const char digits[] = "0123456789abcdef";
    if (!out) return;
    // Null data is treated as empty, so out still becomes a terminated string.
    if (!data) size = 0;
    for (tsk_size_t i = 0; i < size; ++i) {
        // High nibble first: 0xAF becomes "af".
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0F];
    }
    out[2 * size] = '\0';
}

void tsk_strtolower(char* str) {
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which bytes above 127 become where char is signed.
    for (; str && *str; ++str)
        *str = static_cast<char>(std::tolower(static_cast<unsigned char>(*str)));
}

void tsk_strtoupper(char* str) {
    for (; str && *str; ++str)
        *str = static_cast<char>(std::toupper(static_cast<unsigned char>(*str)));
}

tsk_string_t* tsk_string_create(const char* str) {
    if (!str) return nullptr;
    return static_cast<tsk_string_t*>(tsk_object_new(tsk_string_def_t, str));
}

int tsk_string_pred_icmp(const tsk_list_item_t* item, const void* str) {
    // An item without data reports a mismatch even when str is null.
    if (!item || !item->data) return -1;
    return tsk_stricmp(static_cast<const tsk_string_t*>(item->data)->value, static_cast<const char*>(str));
}

int tsk_string_pred_cmp(const tsk_list_item_t* item, const void* str) {
    if (!item || !item->data) return -1;
    return tsk_strcmp(static_cast<const tsk_string_t*>(item->data)->value, static_cast<const char*>(str));
}
