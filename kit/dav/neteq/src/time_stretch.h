// WSOLA time stretching of decoded speech: remove (accelerate) or repeat (pre-emptive expand) one
// pitch period where the signal matches itself, cross-fading over the period so nothing clicks.
#pragma once

#include <cstdint>
#include <vector>

namespace webrtc::acm1 {

// Both work on the start of samples (and its parallel kinds vector, whose changed region is marked
// with stretched_kind) and need at least MinStretchInput(fs) samples; longer input allows longer
// periods (up to 15 ms). They return the samples removed
// or inserted, 0 when the signal gave no good match. quiet_rms: below this level any period will do.
int MinStretchInput(int fs);
int Accelerate(std::vector<int16_t>& samples, std::vector<uint8_t>& kinds, int fs, double quiet_rms,
               uint8_t stretched_kind);
int PreemptiveExpand(std::vector<int16_t>& samples, std::vector<uint8_t>& kinds, int fs, double quiet_rms,
                     uint8_t stretched_kind);

} // namespace webrtc::acm1
