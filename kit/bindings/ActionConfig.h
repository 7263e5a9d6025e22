// Options of one request or response (headers, body, response line, media parameters). Built on the
// caller's stack frame, handed to one operation, then destroyed.
#pragma once

#include "kit/bindings/SipStack.h"

class ActionConfig {
public:
    ActionConfig();
    virtual ~ActionConfig();
    ActionConfig(const ActionConfig&) = delete;
    ActionConfig& operator=(const ActionConfig&) = delete;

    bool addHeader(const char* name, const char* value);
    bool addPayload(const void* payload, unsigned len);
    ActionConfig* setResponseLine(short code, const char* phrase);
    ActionConfig* setMediaInt(twrap_media_type_t type, const char* key, int value);
    ActionConfig* setMediaString(twrap_media_type_t type, const char* key, const char* value);

    const tsip_action_t* getHandle() const { return mHandle; }

private:
    tsip_action_t* mHandle;
};
