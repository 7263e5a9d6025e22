// Text helpers. Functions returning char* give new text the caller frees with tsk_free.
#pragma once

#include <cstdarg>
#include <cstring>

#include "kit/base/tsk_list.h"
#include "kit/base/tsk_object.h"

typedef char tsk_istr_t[21]; // a 64-bit integer in decimal plus the terminator

// Copies; null for null input.
char* tsk_strdup(const char* s1);
// The first n bytes of s1 (fewer when it ends earlier).
char* tsk_strndup(const char* s1, tsk_size_t n);
// Replaces *str with a copy of value (null frees it). 0 or -1.
int tsk_strupdate(char** str, const char* value);
// New formatted text into *str (the old text is freed). Returns its length, or -1.
int tsk_sprintf(char** str, const char* format, ...) __attribute__((format(printf, 2, 3)));
int tsk_sprintf_2(char** str, const char* format, va_list* ap);
// Appends src to *dest (which may be null). 0 or -1.
int tsk_strcat(char** destination, const char* source);
// Appends formatted text.
int tsk_strcat_2(char** destination, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends the first n bytes of source.
int tsk_strncat(char** destination, const char* source, tsk_size_t n);

// Position of substring in the first `size` bytes of str, -1 when absent or on bad input.
int tsk_strindexOf(const char* str, tsk_size_t size, const char* substring);
int tsk_strLastIndexOf(const char* str, tsk_size_t size, const char* substring);
// Case-insensitive comparison; null sorts before text. 0 when equal.
int tsk_stricmp(const char* str1, const char* str2);
int tsk_strnicmp(const char* str1, const char* str2, tsk_size_t n);
int tsk_strcmp(const char* str1, const char* str2);
int tsk_strncmp(const char* str1, const char* str2, tsk_size_t n);
#define tsk_striequals(s1, s2) (tsk_stricmp((const char*)(s1), (const char*)(s2)) == 0)
#define tsk_strniequals(s1, s2, n) (tsk_strnicmp((const char*)(s1), (const char*)(s2), (n)) == 0)
#define tsk_strequals(s1, s2) (tsk_strcmp((const char*)(s1), (const char*)(s2)) == 0)
#define tsk_strnequals(s1, s2, n) (tsk_strncmp((const char*)(s1), (const char*)(s2), (n)) == 0)
// Whether substring occurs in the first `size` bytes of str.
#define tsk_strcontains(str, size, substring) (tsk_strindexOf((str), (size), (substring)) >= 0)
#define tsk_strlen(s) ((s) ? strlen(s) : 0)
#define tsk_strnullORempty(s) (!(s) || *(s) == '\0')

// In-place trimming of spaces, tabs, CR and LF. No-ops on null.
void tsk_strtrim_left(char** str);
void tsk_strtrim_right(char** str);
void tsk_strtrim_both(char** str);
// Removes one pair of surrounding double quotes (or the given pair).
void tsk_strunquote(char** str);
void tsk_strunquote_2(char** str, char lquote, char rquote);
void tsk_strquote(char** str);

// Decimal text of i.
void tsk_itoa(int64_t i, tsk_istr_t* result);
// Leading decimal integer of str; 0 on null or no digits.
int64_t tsk_atoi64(const char* str);
// Hex text of data (lowercase), into `out` which needs 2*size+1 bytes.
void tsk_str_from_hex(const uint8_t* data, tsk_size_t size, char* out);
// In place; no-op on null.
void tsk_strtolower(char* str);
void tsk_strtoupper(char* str);

// A reference-counted text.
typedef struct tsk_string_s {
    TSK_DECLARE_OBJECT;
    char* value;
} tsk_string_t;
typedef tsk_list_t tsk_strings_L_t;

extern const tsk_object_def_t* tsk_string_def_t;
// Null when str is null.
tsk_string_t* tsk_string_create(const char* str);
// Predicate for lists of tsk_string_t: 0 when the item's text equals (case-insensitive) `str`.
int tsk_string_pred_icmp(const tsk_list_item_t* item, const void* str);
int tsk_string_pred_cmp(const tsk_list_item_t* item, const void* str);
