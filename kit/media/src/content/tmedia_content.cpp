/*
 * Maps MIME types to plugins through one small table and builds content objects with them. Parsing
 * looks the type up, creates the plugin's object, stores plugin and type in it and hands it the
 * bytes; serialising then goes through the stored plugin, with no second lookup. The table is
 * filled from slot 0 without gaps, and a lookup stops at the first empty slot. No lock is taken
 * here, so callers must keep registrations from overlapping with lookups. The pass-through plugin
 * and the header objects used by CPIM bodies are defined here too.
 */
#include "kit/media/content/tmedia_content.h"

#include <cstring>
#include <string>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"

namespace {

struct ContentSlot {
    std::string type; // a copy: the caller's text may not outlive the registration
    const tmedia_content_plugin_def_t* plugin = nullptr;
};
ContentSlot g_contents[TMEDIA_CONTENT_MAX_PLUGINS] = {};

// ---- pass-through plugin --------------------------------------------------------------------------------

int tmedia_content_dummy_parse(tmedia_content_t* self, const void* data, tsk_size_t size) {
    tmedia_content_dummy_t* dummy = (tmedia_content_dummy_t*)self;
    if (!dummy || dummy->data) { // a content is parsed once
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    dummy->data = tsk_buffer_create(data, size);
    return dummy->data ? 0 : -1;
}

// The caller gets a reference to the content's own buffer, not a copy, so a change made through it
// also shows in the content.
tsk_buffer_t* tmedia_content_dummy_get_data(tmedia_content_t* self) {
    return (tsk_buffer_t*)tsk_object_ref(((tmedia_content_dummy_t*)self)->data);
}

// Sets no field: the parse function's test for a null data pointer relies on the object memory
// arriving zeroed.
void* dummy_ctor(void* self, va_list*) {
    return self;
}
void* dummy_dtor(void* self) {
    tmedia_content_deinit(TMEDIA_CONTENT(self));
    TSK_OBJECT_SAFE_FREE(((tmedia_content_dummy_t*)self)->data);
    return self;
}
const tsk_object_def_t kDummyDef = {sizeof(tmedia_content_dummy_t), dummy_ctor, dummy_dtor, nullptr};
// The registry compares the type given at registration, not the one named here, so this plugin can
// also be entered for "text/html".
const tmedia_content_plugin_def_t kDummyPlugin = {&kDummyDef, "text/plain", tmedia_content_dummy_parse,
                                                  tmedia_content_dummy_get_data};

// ---- headers -----------------------------------------------------------------------------------------

void* header_ctor(void* self, va_list*) {
    return self;
}
void* header_dtor(void* self) {
    tmedia_content_header_deinit((tmedia_content_header_t*)self);
    return self;
}
const tsk_object_def_t kHeaderDef = {sizeof(tmedia_content_header_t), header_ctor, header_dtor, nullptr};

} // namespace

const tmedia_content_plugin_def_t* tmedia_content_dummy_plugin_def_t = &kDummyPlugin;

// Repeating a plugin and type pair reuses its slot, while the same plugin under another type takes
// a new one. A second plugin for a type already served lands behind the first, and
// tmedia_content_plugin_find keeps returning the first. Returns -2 when the table is full.
int tmedia_content_plugin_register(const char* type, const tmedia_content_plugin_def_t* plugin) {
    if (!plugin || !type) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    for (ContentSlot& slot : g_contents) {
        if (!slot.plugin || (slot.plugin == plugin && tsk_striequals(slot.type.c_str(), type))) {
            slot.type = type;
            slot.plugin = plugin;
            return 0;
        }
    }
    TSK_DEBUG_ERROR("There are already %d plugins.", TMEDIA_CONTENT_MAX_PLUGINS);
    return -2;
}

int tmedia_content_plugin_unregister(const char* type, const tmedia_content_plugin_def_t* plugin) {
    tsk_size_t i = 0;
    for (; i < TMEDIA_CONTENT_MAX_PLUGINS && g_contents[i].plugin; ++i) {
        if (g_contents[i].plugin == plugin && tsk_striequals(g_contents[i].type.c_str(), type)) break;
    }
    if (i == TMEDIA_CONTENT_MAX_PLUGINS || !g_contents[i].plugin) return -2;
    // Closes the gap and keeps the order, since a hole would end every lookup early. In a full
    // table of 15 the shift leaves the last entry in both slots 13 and 14, so slot 14 is cleared
    // afterwards.
    for (; i + 1 < TMEDIA_CONTENT_MAX_PLUGINS; ++i)
        g_contents[i] = g_contents[i + 1];
    g_contents[TMEDIA_CONTENT_MAX_PLUGINS - 1] = ContentSlot{};
    return 0;
}

const tmedia_content_plugin_def_t* tmedia_content_plugin_find(const char* type) {
    for (const ContentSlot& slot : g_contents) {
        if (!slot.plugin) break;
        if (tsk_striequals(slot.type.c_str(), type)) return slot.plugin;
    }
    return nullptr;
}

tmedia_content_t* tmedia_content_parse(const void* data, tsk_size_t size, const char* type) {
    const tmedia_content_plugin_def_t* plugin = type ? tmedia_content_plugin_find(type) : nullptr;
    if (!plugin || !plugin->objdef || !plugin->parse) return nullptr;
    tmedia_content_t* content = (tmedia_content_t*)tsk_object_new(plugin->objdef);
    if (!content) return nullptr;
    // Set before parsing: if the parse fails, the destructor runs tmedia_content_deinit, which
    // reports an error for a content without a plugin.
    content->plugin = plugin;
    content->type = tsk_strdup(type);
    // A failed parse releases the half-built content and nulls the pointer, so the return below
    // yields null.
    if (plugin->parse(content, data, size)) TSK_OBJECT_SAFE_FREE(content);
    return content;
}

tsk_buffer_t* tmedia_content_get_data(tmedia_content_t* self) {
    if (!self || !self->plugin || !self->plugin->get_data) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    return self->plugin->get_data(self);
}

// Releases the base part alone; each plugin's destructor calls it and then frees its own fields.
// The type is freed even when the plugin is missing.
int tmedia_content_deinit(tmedia_content_t* self) {
    if (!self || !self->plugin) {
        TSK_DEBUG_ERROR("Invalid parameter");
        if (self) tsk_free((void**)&self->type);
        return -1;
    }
    tsk_free((void**)&self->type);
    return 0;
}

tmedia_content_header_t* tmedia_content_header_create(const char* name, const char* value) {
    tmedia_content_header_t* header = (tmedia_content_header_t*)tsk_object_new(&kHeaderDef);
    if (!header) {
        TSK_DEBUG_ERROR("Failed to create new header object");
        return nullptr;
    }
    header->name = tsk_strdup(name);
    // The first semicolon ends the value and the rest becomes parameters:
    // "text/plain;charset=utf-8;format=flowed" gives the value "text/plain" and two parameters.
    const char* semicolon = value ? std::strchr(value, ';') : nullptr;
    if (semicolon) {
        // "text/plain ; charset=utf-8": the value is "text/plain", without the blank.
        header->value = tsk_strndup(value, (tsk_size_t)(semicolon - value));
        tsk_strtrim_both(&header->value);
        header->params = tsk_params_fromstring(semicolon + 1, ";", tsk_true);
    } else {
        header->value = tsk_strdup(value);
    }
    return header;
}

// Undoes tmedia_content_header_create, with no blank after the semicolons: "Content-type:
// text/plain;charset=utf-8". A parameter without a value is written as its bare name. The caller
// frees the text with tsk_free.
char* tmedia_content_header_tostring(const tmedia_content_header_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    char* text = nullptr;
    tsk_sprintf(&text, "%s: %s", self->name ? self->name : "", self->value ? self->value : "");
    tsk_list_foreach(item, self->params) {
        const tsk_param_t* param = (const tsk_param_t*)item->data;
        if (param->value) {
            tsk_strcat_2(&text, ";%s=%s", param->name, param->value);
        } else {
            tsk_strcat_2(&text, ";%s", param->name);
        }
    }
    return text;
}

int tmedia_content_header_deinit(tmedia_content_header_t* self) {
    if (!self) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    tsk_free((void**)&self->name);
    tsk_free((void**)&self->value);
    TSK_OBJECT_SAFE_FREE(self->params);
    return 0;
}
