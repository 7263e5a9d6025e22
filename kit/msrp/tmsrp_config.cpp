/*
 * Creates an MSRP configuration with default report policy and limits, and releases its paths and
 * link on destruction.
 */
#include "kit/msrp/tmsrp_config.h"

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_string.h"
#include "kit/msrp/tmsrp_link_p.h"
#include "kit/msrp/tmsrp_object_p.h"

void tmsrp_destroy(tmsrp_config_t* self) {
    TSK_OBJECT_SAFE_FREE(self->To_Path);
    TSK_OBJECT_SAFE_FREE(self->From_Path);
    // The link comes from new and has no reference count, so users of it must not outlive the
    // configuration.
    delete self->link;
    self->link = nullptr;
}

tmsrp_config_t* tmsrp_config_create() {
    tmsrp_config_t* self = tmsrp_object_new<tmsrp_config_t>();
    if (!self) return nullptr;
    self->Failure_Report = tsk_true;
    self->Success_Report = tsk_false;
    self->max_message_size = TMSRP_MAX_MESSAGE_SIZE_DEFAULT;
    self->transaction_timeout = TMSRP_TRANSACTION_TIMEOUT_DEFAULT;
    self->link = new tmsrp_link_s();
    return self;
}
