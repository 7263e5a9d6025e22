/*
 * Builds, writes and reads RTCP APP packets. Locally created packets are checked strictly first,
 * while received ones need only the fixed 8 bytes; both then go through one helper that copies the
 * data into the new object, which frees it when destroyed. The codec table at the end exposes the
 * sizing, writing and reading steps to the code that handles the common RTCP header.
 */
#include "kit/rtp/trtp_rtcp_app.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/rtp/trtp_bytes.h"
#include "kit/rtp/trtp_rtcp_codec.h"

using namespace trtp_bytes;

// Sets no field, so the object must start zeroed: without data app_new leaves the pointer
// untouched, and app_dtor still frees it.
static void* app_ctor(void* self, va_list* /*app*/) {
    return self;
}
static void* app_dtor(void* self) {
    TSK_FREE(static_cast<trtp_rtcp_report_app_t*>(self)->data);
    return self;
}

static const tsk_object_def_t trtp_rtcp_report_app_def_s = {sizeof(trtp_rtcp_report_app_t), app_ctor,
                                                            app_dtor, nullptr};
const tsk_object_def_t* trtp_rtcp_report_app_def_t = &trtp_rtcp_report_app_def_s;

static trtp_rtcp_report_app_t* app_new(uint32_t ssrc, uint8_t subtype, const char name[4],
                                       const uint8_t* data, tsk_size_t size) {
    auto* app = static_cast<trtp_rtcp_report_app_t*>(tsk_object_new(trtp_rtcp_report_app_def_t));
    if (!app) return nullptr;
    trtp_rtcp_packet_init(TRTP_RTCP_PACKET(app), trtp_rtcp_packet_type_app);
    app->ssrc = ssrc;
    // Keeps 5 bits, the width of the header field: 33 becomes 1.
    app->subtype = subtype & 0x1F;
    memcpy(app->name, name, 4);
    if (size) {
        if (!(app->data = static_cast<uint8_t*>(tsk_malloc(size)))) {
            TSK_OBJECT_SAFE_FREE(app);
            return nullptr;
        }
        memcpy(app->data, data, size);
        app->size = size;
    }
    return app;
}

trtp_rtcp_report_app_t* trtp_rtcp_report_app_create(uint32_t ssrc, uint8_t subtype, const char* name,
                                                    const void* data, tsk_size_t size) {
    // The 12 bytes are the common header, the SSRC and the name, 4 each. Data must fill whole
    // 32-bit words, the unit of the RTCP length field, so 8 bytes pass and 6 do not.
    if (!name || strlen(name) != 4 || (size & 3) || (size && !data) ||
        size > TRTP_RTCP_PACKET_MAX_SIZE - 12) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return nullptr;
    }
    return app_new(ssrc, subtype, name, static_cast<const uint8_t*>(data), size);
}

static tsk_size_t app_body_size(const trtp_rtcp_packet_t* self) {
    return 8 + reinterpret_cast<const trtp_rtcp_report_app_t*>(self)->size;
}
// The subtype travels in the header's count bits, which is why app_read takes it from header->rc.
static uint8_t app_count(const trtp_rtcp_packet_t* self) {
    return reinterpret_cast<const trtp_rtcp_report_app_t*>(self)->subtype;
}
// p must have room for app_body_size bytes; nothing is checked here.
static void app_write_body(const trtp_rtcp_packet_t* self, uint8_t* p) {
    const auto* app = reinterpret_cast<const trtp_rtcp_report_app_t*>(self);
    put32(p, app->ssrc);
    memcpy(p + 4, app->name, 4);
    if (app->size) memcpy(p + 8, app->data, app->size);
}
static trtp_rtcp_packet_t* app_read(const trtp_rtcp_header_t* header, const uint8_t* p, tsk_size_t size) {
    // Also protects the subtraction below, which would wrap for a shorter body. A 14-byte body
    // gives 6 bytes of data.
    if (size < 8) {
        TSK_DEBUG_ERROR("RTCP APP too short (%zu bytes)", (size_t)size);
        return nullptr;
    }
    // With padding removed the data may end off a word boundary; keep it as it came.
    return TRTP_RTCP_PACKET(
        app_new(get32(p), header->rc, reinterpret_cast<const char*>(p + 4), p + 8, size - 8));
}

const trtp_rtcp_codec_t trtp_rtcp_app_codec = {app_body_size, app_count, app_write_body, app_read};
