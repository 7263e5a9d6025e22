// Helpers shared by the SDP sources; not part of the module's interface.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

#include "kit/sdp/tsdp_header.h"

struct tsdp_message_s;

namespace tsdp_internal {

// Non-empty, printable, without spaces (a field that sits between single spaces on its line).
bool is_token(const char* s);
bool is_token(std::string_view s);
// Any text that keeps a line a single line: no CR, LF or NUL.
bool is_text(const char* s);
bool is_text(std::string_view s);
// A decimal number of at most 20 digits not above max.
bool parse_uint(std::string_view s, uint64_t max, uint64_t* out);

bool is_header_def(const tsk_object_def_t* def);
void init_header(tsdp_header_t* self, tsdp_header_type_t type);
// The header's value (its first line without "x=" and line end).
int append_value(const tsdp_header_t* self, std::string& out);
// The header's complete lines with CRLF.
int append_lines(const tsdp_header_t* self, std::string& out);
// Parses a description; require_version: it must start with "v=" (clones of built messages need not).
::tsdp_message_s* parse(const void* data, tsk_size_t size, bool require_version, std::string* error);
// Whether a description holds at most one line of the type (v= o= s= i= u= c= z= k=).
bool is_single(tsdp_header_type_t type);
// Creates the headers of definition-and-arguments groups read from ap until a null definition and
// hands each to add(target, header). 0, or -1 at the first group that fails.
int add_headers(va_list* ap, void* target, int (*add)(void* target, const tsdp_header_t* header));
// Adds a reference to header after the last element of the list whose rank is not above its own.
// Headers have no comparator on purpose: list lookups by data then match the very object, never
// another header of the same rank.
int insert_by_rank(tsk_list_t* list, const tsdp_header_t* header);

} // namespace tsdp_internal
