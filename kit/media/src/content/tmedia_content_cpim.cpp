#include "kit/media/content/tmedia_content_cpim.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"

namespace {

// One line (without its CRLF or LF) from [*p, end); advances *p past the line end. False at the end
// of the data without a line end.
bool next_line(const char** p, const char* end, const char** line, tsk_size_t* length) {
    if (*p == end) return false; // also no data at all (null)
    const char* nl = (const char*)std::memchr(*p, '\n', (size_t)(end - *p));
    if (!nl) return false;
    *line = *p;
    *length = (tsk_size_t)(nl - *p);
    if (*length && (*p)[*length - 1] == '\r') --*length;
    *p = nl + 1;
    return true;
}

// "Name: value" into a new header appended to *list. A CR or NUL inside the line is refused: the
// header would not read back as it was written.
bool add_header(tmedia_content_headers_L_t** list, const char* line, tsk_size_t length) {
    if (std::memchr(line, '\r', length) || std::memchr(line, '\0', length)) return false;
    const char* colon = (const char*)std::memchr(line, ':', length);
    if (!colon || colon == line) return false;
    char* name = tsk_strndup(line, (tsk_size_t)(colon - line));
    char* value = tsk_strndup(colon + 1, (tsk_size_t)(line + length - colon - 1));
    tsk_strtrim_both(&name);
    tsk_strtrim_both(&value);
    bool ok = !tsk_strnullORempty(name) && std::strcspn(name, " \t") == std::strlen(name);
    if (ok) {
        tmedia_content_header_t* header = tmedia_content_header_create(name, value);
        if ((ok = header != nullptr)) {
            if (!*list) *list = tsk_list_create();
            tsk_list_push_back_data(*list, &header);
        }
    }
    tsk_free((void**)&name);
    tsk_free((void**)&value);
    return ok;
}

int tmedia_content_cpim_parse(tmedia_content_t* self, const void* in_data, tsk_size_t in_size) {
    tmedia_content_cpim_t* cpim = TMEDIA_CONTENT_CPIM(self);
    if (!cpim || (!in_data && in_size)) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    const char* p = (const char*)in_data;
    const char* end = p + in_size;
    int block = 0; // 0 message headers, 1 MIME headers, 2 body
    const char* line;
    tsk_size_t length;
    while (block < 2 && next_line(&p, end, &line, &length)) {
        if (length == 0) {
            ++block;
            continue;
        }
        if (!add_header(block == 0 ? &cpim->m_headers : &cpim->h_headers, line, length)) break;
    }
    if (block < 2) {
        TSK_DEBUG_ERROR("Failed to parse CPIM content");
        return -1;
    }
    TSK_OBJECT_SAFE_FREE(cpim->e);
    cpim->e = tsk_buffer_create(p, (tsk_size_t)(end - p));
    return 0;
}

void append_headers(tsk_buffer_t* out, const tmedia_content_headers_L_t* headers) {
    tsk_list_foreach(item, headers) {
        char* text = tmedia_content_header_tostring((const tmedia_content_header_t*)item->data);
        tsk_buffer_append_2(out, item->next ? "%s\r\n" : "%s\r\n\r\n", text ? text : "");
        tsk_free((void**)&text);
    }
    // An empty block still ends with its blank line, so that the result parses back.
    if (TSK_LIST_IS_EMPTY(headers)) tsk_buffer_append(out, "\r\n", 2);
}

tsk_buffer_t* tmedia_content_cpim_get_data(tmedia_content_t* self) {
    tmedia_content_cpim_t* cpim = TMEDIA_CONTENT_CPIM(self);
    tsk_buffer_t* out = tsk_buffer_create_null();
    if (!out) return nullptr;
    append_headers(out, cpim->m_headers);
    append_headers(out, cpim->h_headers);
    if (cpim->e) tsk_buffer_append(out, cpim->e->data, cpim->e->size);
    return out;
}

void* cpim_ctor(void* self, va_list*) {
    return self;
}
void* cpim_dtor(void* self) {
    tmedia_content_cpim_t* cpim = TMEDIA_CONTENT_CPIM(self);
    tmedia_content_deinit(TMEDIA_CONTENT(self));
    TSK_OBJECT_SAFE_FREE(cpim->m_headers);
    TSK_OBJECT_SAFE_FREE(cpim->h_headers);
    TSK_OBJECT_SAFE_FREE(cpim->e);
    return self;
}
const tsk_object_def_t kCpimDef = {sizeof(tmedia_content_cpim_t), cpim_ctor, cpim_dtor, nullptr};
const tmedia_content_plugin_def_t kCpimPlugin = {&kCpimDef, TMEDIA_CONTENT_CPIM_TYPE,
                                                 tmedia_content_cpim_parse, tmedia_content_cpim_get_data};

} // namespace

const tmedia_content_plugin_def_t* tmedia_content_cpim_plugin_def_t = &kCpimPlugin;
