// Where an H.261 picture may be cut into RFC 4587 payloads: at picture and group-of-blocks start codes,
// and between macroblocks, where the payload header must carry the decoder's state at that point.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/base/tsk_common.h"

typedef struct tdav_codec_h261_cut_s {
    tsk_size_t bit; // offset in the picture
    bool at_start_code;
    // The RFC 4587 header fields for a payload that starts here; all 0 at a start code.
    uint8_t gobn;  // group of blocks in effect
    uint8_t mbap;  // address of the macroblock before, less one (0-31)
    uint8_t quant; // quantiser in effect
    int8_t hmvd;   // motion vector of the macroblock before when it was motion compensated, else 0
    int8_t vmvd;
} tdav_codec_h261_cut_t;

// Every place, in order, where a payload of the encoded picture `data` may start. A group whose
// macroblocks cannot be read offers only its start code and clears *all_read (when given).
std::vector<tdav_codec_h261_cut_t> tdav_codec_h261_cuts(const uint8_t* data, tsk_size_t size,
                                                        bool* all_read = nullptr);

// The bit offsets of the picture and group-of-blocks start codes of an encoded picture.
std::vector<tsk_size_t> tdav_codec_h261_gob_starts(const uint8_t* data, tsk_size_t size);
