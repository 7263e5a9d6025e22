// Feedback packets: transport-layer (generic NACK, RFC 4585 section 6.2.1) and payload-specific (PLI,
// RFC 4585 section 6.3.1; FIR, RFC 5104 section 4.3.1). Other formats keep their FCI bytes as they came.
#pragma once

#include "kit/rtp/trtp_rtcp_packet.h"

typedef enum trtp_rtcp_rtpfb_fmt_e {
    trtp_rtcp_rtpfb_fmt_nack = 1,
} trtp_rtcp_rtpfb_fmt_t;

typedef enum trtp_rtcp_psfb_fmt_e {
    trtp_rtcp_psfb_fmt_pli = 1,
    trtp_rtcp_psfb_fmt_fir = 4,
} trtp_rtcp_psfb_fmt_t;

typedef struct trtp_rtcp_fir_entry_s {
    uint32_t ssrc;   // media sender asked for the intra picture
    uint8_t seq_num; // command sequence number
} trtp_rtcp_fir_entry_t;

typedef struct trtp_rtcp_report_rtpfb_s {
    TRTP_DECLARE_RTCP_PACKET;
    uint8_t fmt;
    uint32_t ssrc_sender;
    uint32_t ssrc_media;
    struct {
        uint16_t* pid; // first lost packet of each entry
        uint16_t* blp; // bitmask of the 16 following ones
        tsk_size_t count;
    } nack;       // fmt 1
    uint8_t* fci; // other formats: the raw FCI (owned), a multiple of 4 bytes
    tsk_size_t fci_size;
} trtp_rtcp_report_rtpfb_t;

typedef struct trtp_rtcp_report_psfb_s {
    TRTP_DECLARE_RTCP_PACKET;
    uint8_t fmt;
    uint32_t ssrc_sender;
    uint32_t ssrc_media; // 0 for FIR (RFC 5104)
    struct {
        trtp_rtcp_fir_entry_t* entries;
        tsk_size_t count;
    } fir;        // fmt 4
    uint8_t* fci; // formats other than PLI and FIR: the raw FCI (owned)
    tsk_size_t fci_size;
} trtp_rtcp_report_psfb_t;

extern const tsk_object_def_t* trtp_rtcp_report_rtpfb_def_t;
extern const tsk_object_def_t* trtp_rtcp_report_psfb_def_t;

// A generic NACK listing seq_nums (count > 0): consecutive numbers within 16 of an entry's PID share
// that entry's bitmask.
trtp_rtcp_report_rtpfb_t* trtp_rtcp_report_rtpfb_create_nack(uint32_t ssrc_sender, uint32_t ssrc_media,
                                                             const uint16_t* seq_nums, tsk_size_t count);
int trtp_rtcp_report_rtpfb_add_nack(trtp_rtcp_report_rtpfb_t* self, uint16_t pid, uint16_t blp);
// The sequence numbers one (PID, BLP) entry asks for, in order: PID, then PID + k + 1 for each bit k
// set in BLP (least significant first). Writes up to 17 numbers into out; returns how many.
tsk_size_t trtp_rtcp_nack_expand(uint16_t pid, uint16_t blp, uint16_t out[17]);

trtp_rtcp_report_psfb_t* trtp_rtcp_report_psfb_create_pli(uint32_t ssrc_sender, uint32_t ssrc_media);
// A FIR asking ssrc_target for an intra picture with command sequence number seq_num.
trtp_rtcp_report_psfb_t* trtp_rtcp_report_psfb_create_fir(uint32_t ssrc_sender, uint32_t ssrc_target,
                                                          uint8_t seq_num);
int trtp_rtcp_report_psfb_add_fir_entry(trtp_rtcp_report_psfb_t* self, uint32_t ssrc, uint8_t seq_num);
