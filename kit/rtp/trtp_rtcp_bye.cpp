/*
 * Builds, writes and parses RTCP goodbye packets: a list of source SSRCs, then an optional reason
 * text behind a length byte. An object comes either from the create call, after which more sources
 * can be appended, or from bye_read. The generic packet layer reaches the static functions through
 * the codec table at the end. It must ask for the body size first, because bye_write_body does no
 * bounds check of its own.
 */
#include "kit/rtp/trtp_rtcp_bye.h"

#include <cstring>

#include "kit/base/tsk_debug.h"
#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/rtp/trtp_bytes.h"
#include "kit/rtp/trtp_rtcp_codec.h"

using namespace trtp_bytes;

static void* bye_ctor(void* self, va_list* /*app*/) {
    // Sets no fields, so a BYE without a reason relies on the new object's memory being zeroed for
    // reason to be null.
    return self;
}
static void* bye_dtor(void* self) {
    TSK_FREE(static_cast<trtp_rtcp_report_bye_t*>(self)->reason);
    return self;
}

static const tsk_object_def_t trtp_rtcp_report_bye_def_s = {sizeof(trtp_rtcp_report_bye_t), bye_ctor,
                                                            bye_dtor, nullptr};
const tsk_object_def_t* trtp_rtcp_report_bye_def_t = &trtp_rtcp_report_bye_def_s;

trtp_rtcp_report_bye_t* trtp_rtcp_report_bye_create(uint32_t ssrc, const char* reason) {
    if (reason && strlen(reason) > 255) {
        TSK_DEBUG_ERROR("BYE reason longer than 255 bytes");
        return nullptr;
    }
    auto* bye = static_cast<trtp_rtcp_report_bye_t*>(tsk_object_new(trtp_rtcp_report_bye_def_t));
    if (!bye) return nullptr;
    trtp_rtcp_packet_init(TRTP_RTCP_PACKET(bye), trtp_rtcp_packet_type_bye);
    bye->ssrcs[0] = ssrc;
    bye->ssrc_count = 1;
    if (reason) bye->reason = tsk_strdup(reason);
    return bye;
}

int trtp_rtcp_report_bye_add_ssrc(trtp_rtcp_report_bye_t* self, uint32_t ssrc) {
    // The array limit of 31 is also the largest value the header's 5-bit count can carry.
    if (!self || self->ssrc_count >= TRTP_RTCP_BYE_SSRC_MAX) {
        TSK_DEBUG_ERROR("Invalid parameter");
        return -1;
    }
    self->ssrcs[self->ssrc_count++] = ssrc;
    return 0;
}

static tsk_size_t bye_reason_size(const trtp_rtcp_report_bye_t* bye) {
    return bye->reason ? TSK_MIN(strlen(bye->reason), (size_t)255) : 0;
}

static tsk_size_t bye_body_size(const trtp_rtcp_packet_t* self) {
    const auto* bye = reinterpret_cast<const trtp_rtcp_report_bye_t*>(self);
    // The length byte and the text are padded together: two sources and the reason "done" give 8 +
    // align4(1 + 4) = 16 bytes.
    return 4 * (tsk_size_t)bye->ssrc_count + (bye->reason ? trtp_rtcp_align4(1 + bye_reason_size(bye)) : 0);
}

static uint8_t bye_count(const trtp_rtcp_packet_t* self) {
    return reinterpret_cast<const trtp_rtcp_report_bye_t*>(self)->ssrc_count;
}

static void bye_write_body(const trtp_rtcp_packet_t* self, uint8_t* p) {
    const auto* bye = reinterpret_cast<const trtp_rtcp_report_bye_t*>(self);
    for (uint8_t i = 0; i < bye->ssrc_count; ++i)
        put32(p + 4 * i, bye->ssrcs[i]);
    if (bye->reason) {
        uint8_t* r = p + 4 * bye->ssrc_count;
        const tsk_size_t n = bye_reason_size(bye);
        // Clearing the whole area first turns the bytes after the text into zero padding: "done"
        // uses 5 of 8 bytes, so 3 zeros follow.
        memset(r, 0, trtp_rtcp_align4(1 + n));
        r[0] = (uint8_t)n;
        memcpy(r + 1, bye->reason, n);
    }
}

static trtp_rtcp_packet_t* bye_read(const trtp_rtcp_header_t* header, const uint8_t* p, tsk_size_t size) {
    // The header parser masks rc to 0..31, so it fits the ssrcs array; this check keeps the reads
    // inside the body.
    if (size < 4u * header->rc) {
        TSK_DEBUG_ERROR("RTCP BYE too short for %u sources", (unsigned)header->rc);
        return nullptr;
    }
    auto* bye = static_cast<trtp_rtcp_report_bye_t*>(tsk_object_new(trtp_rtcp_report_bye_def_t));
    if (!bye) return nullptr;
    trtp_rtcp_packet_init(TRTP_RTCP_PACKET(bye), trtp_rtcp_packet_type_bye);
    for (uint8_t i = 0; i < header->rc; ++i)
        bye->ssrcs[i] = get32(p + 4 * i);
    bye->ssrc_count = header->rc;
    const tsk_size_t pos = 4u * header->rc;
    if (pos < size) {
        const uint8_t length = p[pos];
        // pos < size holds here, so the length byte exists and size - pos - 1 cannot wrap below
        // zero.
        if (length > size - pos - 1) {
            TSK_DEBUG_ERROR("RTCP BYE reason beyond the packet");
            TSK_OBJECT_SAFE_FREE(bye);
            return nullptr;
        }
        bye->reason = tsk_strndup(reinterpret_cast<const char*>(p + pos + 1), length);
    }
    return TRTP_RTCP_PACKET(bye);
}

const trtp_rtcp_codec_t trtp_rtcp_bye_codec = {bye_body_size, bye_count, bye_write_body, bye_read};
