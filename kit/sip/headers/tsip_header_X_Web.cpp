/*
 * Parses, prints and constructs one typed SIP header. Creation goes through tsk_object_new with
 * the object definition below, which names the constructor and destructor to run. Parsing checks a
 * whole line first and only then creates an empty header and fills in its value, so a rejected
 * line allocates no header. The value is a heap string that belongs to the header from
 * construction or parsing until the destructor releases it.
 */
#include "kit/sip/headers/tsip_header_X_Web.h"

#include <cctype>
#include <cstdarg>
#include <new>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"

namespace {

// Appends the value alone, without the header name or CRLF. A null value adds nothing and still
// counts as success.
int tsip_header_X_Web_tostring(const tsip_header_t* header, std::string* out) {
    auto* self = static_cast<const tsip_header_X_Web_t*>(header);
    if (!self) return -1;
    if (self->value) out->append(self->value);
    return 0;
}

void* tsip_header_X_Web_ctor(void* self, va_list* app) {
    if (!self) {
        TSK_DEBUG_ERROR("Failed to create new X_Web header.");
        return nullptr;
    }
    // Placement new below runs the member initialisers over the whole struct, so the definition
    // pointer and reference count already set in the memory are saved first and put back
    // afterwards.
    const tsk_object_def_t* def = TSK_OBJECT_HEADER(self)->__def__;
    long count = TSK_OBJECT_HEADER(self)->__refcount__.load();
    new (self) tsip_header_X_Web_t();
    TSK_OBJECT_HEADER(self)->__def__ = def;
    TSK_OBJECT_HEADER(self)->__refcount__.store(count);
    auto* header = static_cast<tsip_header_X_Web_t*>(self);
    header->type = tsip_htype_X_Web;
    header->tostring = tsip_header_X_Web_tostring;
    // Exactly one const char* is read from the list, matching the single argument that
    // tsip_header_X_Web_create passes.
    const char* value = app ? va_arg(*app, const char*) : nullptr;
    header->value = tsk_strdup(value);
    return self;
}

void* tsip_header_X_Web_dtor(void* self) {
    auto* header = static_cast<tsip_header_X_Web_t*>(self);
    if (!header) {
        TSK_DEBUG_ERROR("Null X_Web header.");
        return nullptr;
    }
    // Must precede the destructor call, which ends the lifetime of the struct. Neither step
    // releases the object's own memory; self is returned for that.
    tsk_free((void**)&header->value);
    header->~tsip_header_X_Web_t();
    return self;
}

const tsk_object_def_t tsip_header_X_Web_def_s = {sizeof(tsip_header_X_Web_t), tsip_header_X_Web_ctor,
                                                  tsip_header_X_Web_dtor, nullptr};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

const tsk_object_def_t* tsip_header_X_Web_def_t = &tsip_header_X_Web_def_s;

tsip_header_X_Web_t* tsip_header_X_Web_create(const char* value) {
    return static_cast<tsip_header_X_Web_t*>(tsk_object_new(tsip_header_X_Web_def_t, value));
}

tsip_header_X_Web_t* tsip_header_X_Web_parse(const char* data, tsk_size_t size) {
    static const char kName[] = "x-web";
    const char* p = data;
    const char* end = data ? data + size : nullptr;
    // The size test covers the name loop, which reads five characters without comparing p to end.
    bool ok = data != nullptr && size >= 5;
    // 1. the name, any letter case
    for (size_t i = 0; ok && i < 5; ++i, ++p)
        ok = tolower((unsigned char)*p) == kName[i];
    // 2. blanks, then the colon
    while (ok && p < end && is_blank(*p))
        ++p;
    ok = ok && p < end && *p == ':';
    if (ok) ++p;
    // 3. blanks after the colon are not part of the value
    while (ok && p < end && is_blank(*p))
        ++p;
    // 4. the value runs to the first CR
    const char* value_start = p;
    while (ok && p < end && *p != '\r')
        ++p;
    // Blanks before the CR stay in the value, since only leading ones were skipped.
    const char* value_end = p;
    // 5. CR LF and the end of the input
    ok = ok && end - p == 2 && p[0] == '\r' && p[1] == '\n';
    if (!ok) {
        TSK_DEBUG_ERROR("Failed to parse 'X-Web' header.");
        return nullptr;
    }
    tsip_header_X_Web_t* header = tsip_header_X_Web_create(nullptr);
    // For "X-Web:  abc" plus CRLF (13 bytes) the value starts at offset 8 and ends at 11, so 3
    // bytes are copied. An empty value leaves the pointer null.
    if (header && value_end > value_start)
        header->value = tsk_strndup(value_start, (tsk_size_t)(value_end - value_start));
    return header;
}
