/*
 * Collects the options of one operation in a kit action object that this class creates and
 * releases. Each setter appends through the same variadic kit call, which ends with a null marker.
 * The add methods report whether the kit took the option, while the set methods drop that result
 * and return the object for chaining.
 */
#include "kit/bindings/ActionConfig.h"

ActionConfig::ActionConfig() : mHandle(tsip_action_create(tsip_atype_config, TSIP_ACTION_SET_NULL())) {}

ActionConfig::~ActionConfig() {
    if (mHandle) tsk_object_unref(mHandle);
}

bool ActionConfig::addHeader(const char* name, const char* value) {
    return tsip_action_set(mHandle, TSIP_ACTION_SET_HEADER(name, value), TSIP_ACTION_SET_NULL()) == 0;
}

bool ActionConfig::addPayload(const void* payload, unsigned len) {
    return tsip_action_set(mHandle, TSIP_ACTION_SET_PAYLOAD(payload, len), TSIP_ACTION_SET_NULL()) == 0;
}

ActionConfig* ActionConfig::setResponseLine(short code, const char* phrase) {
    tsip_action_set(mHandle, TSIP_ACTION_SET_RESP_LINE(code, phrase), TSIP_ACTION_SET_NULL());
    return this;
}

ActionConfig* ActionConfig::setMediaInt(twrap_media_type_t type, const char* key, int value) {
    // The kit has its own media type values, so the binding's type is translated before it is
    // stored.
    tsip_action_set(mHandle, TSIP_ACTION_SET_MEDIA_INT(twrap_get_native_media_type(type), key, value),
                    TSIP_ACTION_SET_NULL());
    return this;
}

ActionConfig* ActionConfig::setMediaString(twrap_media_type_t type, const char* key, const char* value) {
    tsip_action_set(mHandle, TSIP_ACTION_SET_MEDIA_STR(twrap_get_native_media_type(type), key, value),
                    TSIP_ACTION_SET_NULL());
    return this;
}
