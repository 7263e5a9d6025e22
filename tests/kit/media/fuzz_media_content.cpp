// Parses arbitrary bytes as message bodies (CPIM and pass-through). Whatever parses must serialise,
// and the serialised body must parse back and serialise to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/media/content/tmedia_content_cpim.h"

namespace {

// The serialised body of `data` read as `type`; null when it does not parse.
tsk_buffer_t* reserialise(const void* data, size_t size, const char* type) {
    tmedia_content_t* content = tmedia_content_parse(data, size, type);
    if (!content) return nullptr;
    tsk_buffer_t* out = tmedia_content_get_data(content);
    if (!out) abort(); // a parsed body always serialises
    tsk_object_unref(content);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        tsk_debug_set_level(0);
        tmedia_content_plugin_register("text/plain", tmedia_content_dummy_plugin_def_t);
        tmedia_content_plugin_register(TMEDIA_CONTENT_CPIM_TYPE, tmedia_content_cpim_plugin_def_t);
        return true;
    }();
    (void)ready;
    for (const char* type : {TMEDIA_CONTENT_CPIM_TYPE, "text/plain"}) {
        tsk_buffer_t* first = reserialise(size ? data : nullptr, size, type);
        if (!first) continue;
        tsk_buffer_t* second = reserialise(first->data, first->size, type);
        if (!second || second->size != first->size ||
            (first->size && std::memcmp(second->data, first->data, first->size) != 0)) {
            abort();
        }
        tsk_object_unref(second);
        tsk_object_unref(first);
    }
    return 0;
}
