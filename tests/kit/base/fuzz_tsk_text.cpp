// Fuzzes the kit's text parsers: parameter lists, Base64 and URL decoding, substring search.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/base/tsk.h"

namespace {

// Drops the line without formatting it, so malformed inputs do not flood the output or slow the
// run.
int quiet(const void*, const char*, ...) {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initializer runs once per process, so the hooks are set on the first input only.
    static const bool silenced = [] {
        tsk_debug_set_error_cb(quiet);
        tsk_debug_set_warn_cb(quiet);
        tsk_debug_set_info_cb(quiet);
        return true;
    }();
    (void)silenced;
    // The selector byte data[0] is read next, so an empty input has to stop here.
    if (size == 0) return 0;
    // The first byte picks the separator and the trimming; the rest is the text.
    static const char* const separators[] = {";", ",", " ", "&", ";;"};
    // For example, 0x81 is 129: 129 % 5 = 4 picks ";;", and the top bit turns trimming on.
    const char* separator = separators[data[0] % 5];
    const tsk_bool_t trim = (data[0] & 0x80) ? tsk_true : tsk_false;
    // The copy adds the terminator that the raw input lacks; calls given only c_str() stop at an
    // embedded zero byte.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    if (tsk_params_L_t* params = tsk_params_fromstring(text.c_str(), separator, trim)) {
        char* out = nullptr;
        tsk_params_tostring(params, ';', &out);
        tsk_params_get_param_value_as_int(params, "a");
        tsk_params_remove_param(params, "a");
        TSK_FREE(out);
        TSK_OBJECT_SAFE_FREE(params);
    }
    if (tsk_param_t* param = tsk_param_parse(text.c_str(), text.size())) TSK_OBJECT_SAFE_FREE(param);

    char* decoded = nullptr;
    tsk_base64_decode(data + 1, size - 1, &decoded);
    TSK_FREE(decoded);
    char* url = tsk_url_decode(text.c_str());
    TSK_FREE(url);
    tsk_strindexOf(text.c_str(), text.size(), separator);
    tsk_strLastIndexOf(text.c_str(), text.size(), separator);

    // Both edits take the pointer's address, so the string is a heap copy.
    char* copy = tsk_strdup(text.c_str());
    tsk_strtrim_both(&copy);
    tsk_strunquote(&copy);
    TSK_FREE(copy);
    return 0;
}
