#include "kit/dav/codecs/h261/tdav_codec_h261_cuts.h"

#include "kit/base/tsk_debug.h"

namespace {

struct Code {
    uint16_t bits;
    uint8_t length;
    uint8_t value;
};

// Macroblock address differences 1-33; 34 is the stuffing code.
constexpr uint8_t kMbaStuffing = 34;
const Code kMba[] = {
    {0x1, 1, 1},    {0x3, 3, 2},
    {0x2, 3, 3},    {0x3, 4, 4},
    {0x2, 4, 5},    {0x3, 5, 6},
    {0x2, 5, 7},    {0x7, 7, 8},
    {0x6, 7, 9},    {0xB, 8, 10},
    {0xA, 8, 11},   {0x9, 8, 12},
    {0x8, 8, 13},   {0x7, 8, 14},
    {0x6, 8, 15},   {0x17, 10, 16},
    {0x16, 10, 17}, {0x15, 10, 18},
    {0x14, 10, 19}, {0x13, 10, 20},
    {0x12, 10, 21}, {0x23, 11, 22},
    {0x22, 11, 23}, {0x21, 11, 24},
    {0x20, 11, 25}, {0x1F, 11, 26},
    {0x1E, 11, 27}, {0x1D, 11, 28},
    {0x1C, 11, 29}, {0x1B, 11, 30},
    {0x1A, 11, 31}, {0x19, 11, 32},
    {0x18, 11, 33}, {0xF, 11, kMbaStuffing},
};

// Macroblock types and what follows each.
enum : uint8_t { kIntra = 1, kQuant = 2, kMotion = 4, kPattern = 8 };
const Code kMtype[] = {
    {0x1, 4, kIntra},
    {0x1, 7, kIntra | kQuant},
    {0x1, 1, kPattern},
    {0x1, 5, kQuant | kPattern},
    {0x1, 9, kMotion},
    {0x1, 8, kMotion | kPattern},
    {0x1, 10, kQuant | kMotion | kPattern},
    {0x1, 3, kMotion}, // with the loop filter
    {0x1, 2, kMotion | kPattern},
    {0x1, 6, kQuant | kMotion | kPattern},
};

// Motion vector difference magnitudes 0-16; a sign bit follows every one but 0 (1: negative).
const Code kMvd[] = {
    {0x1, 1, 0},    {0x1, 2, 1},   {0x1, 3, 2},   {0x1, 4, 3},   {0x3, 6, 4},   {0x5, 7, 5},
    {0x4, 7, 6},    {0x3, 7, 7},   {0xB, 9, 8},   {0xA, 9, 9},   {0x9, 9, 10},  {0x11, 10, 11},
    {0x10, 10, 12}, {0xF, 10, 13}, {0xE, 10, 14}, {0xD, 10, 15}, {0xC, 10, 16},
};

// Coded block patterns 1-63 (bit 32 is the first luminance block).
const Code kCbp[] = {
    {0x7, 3, 60},  {0xD, 4, 4},   {0xC, 4, 8},   {0xB, 4, 16},  {0xA, 4, 32},  {0x13, 5, 12}, {0x12, 5, 48},
    {0x11, 5, 20}, {0x10, 5, 40}, {0xF, 5, 28},  {0xE, 5, 44},  {0xD, 5, 52},  {0xC, 5, 56},  {0xB, 5, 1},
    {0xA, 5, 61},  {0x9, 5, 2},   {0x8, 5, 62},  {0xF, 6, 24},  {0xE, 6, 36},  {0xD, 6, 3},   {0xC, 6, 63},
    {0x17, 7, 5},  {0x16, 7, 9},  {0x15, 7, 17}, {0x14, 7, 33}, {0x13, 7, 6},  {0x12, 7, 10}, {0x11, 7, 18},
    {0x10, 7, 34}, {0x1F, 8, 7},  {0x1E, 8, 11}, {0x1D, 8, 19}, {0x1C, 8, 35}, {0x1B, 8, 13}, {0x1A, 8, 49},
    {0x19, 8, 21}, {0x18, 8, 41}, {0x17, 8, 14}, {0x16, 8, 50}, {0x15, 8, 22}, {0x14, 8, 42}, {0x13, 8, 15},
    {0x12, 8, 51}, {0x11, 8, 23}, {0x10, 8, 43}, {0xF, 8, 25},  {0xE, 8, 37},  {0xD, 8, 26},  {0xC, 8, 38},
    {0xB, 8, 29},  {0xA, 8, 45},  {0x9, 8, 53},  {0x8, 8, 57},  {0x7, 8, 30},  {0x6, 8, 46},  {0x5, 8, 54},
    {0x4, 8, 58},  {0x7, 9, 31},  {0x6, 9, 47},  {0x5, 9, 55},  {0x4, 9, 59},  {0x3, 9, 27},  {0x2, 9, 39},
};

// Reads bits most significant first; reading past `end` marks the reader failed.
class Bits {
public:
    Bits(const uint8_t* data, tsk_size_t end) : data_(data), end_(end) {}
    tsk_size_t pos = 0;
    bool failed = false;

    uint32_t peek(unsigned count) const {
        uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            const tsk_size_t at = pos + i;
            value = (value << 1) | (at < end_ ? (uint32_t)((data_[at / 8] >> (7 - at % 8)) & 1) : 0u);
        }
        return value;
    }
    uint32_t read(unsigned count) {
        const uint32_t value = peek(count);
        skip(count);
        return value;
    }
    void skip(unsigned count) {
        pos += count;
        if (pos > end_) failed = true;
    }
    // The value of the code at the read position, or -1 when none of `table` is there.
    template <size_t N> int read(const Code (&table)[N]) {
        for (const Code& c : table)
            if (peek(c.length) == c.bits) {
                skip(c.length);
                return c.value;
            }
        failed = true;
        return -1;
    }
    // Whether only zero bits are left before `until`.
    bool onlyZerosBefore(tsk_size_t until) const {
        for (tsk_size_t at = pos; at < until && at < end_; ++at)
            if ((data_[at / 8] >> (7 - at % 8)) & 1) return false;
        return true;
    }

private:
    const uint8_t* data_;
    tsk_size_t end_;
};

// One block's transform coefficients up to its end-of-block code. Only the codes' lengths matter here:
// every code but end-of-block and escape ends with a sign bit.
void skipCoefficients(Bits& b, bool inter_first) {
    if (inter_first && b.peek(1) == 1) b.skip(2); // run 0, level 1 as the first coefficient: "1s"
    for (int coefficients = 0; !b.failed; ++coefficients) {
        if (coefficients > 64) {
            b.failed = true;
            return;
        }
        const uint32_t head = b.peek(13);
        if ((head >> 11) == 0x2) { // "10": end of block
            b.skip(2);
            return;
        }
        unsigned length; // with the sign bit
        if ((head >> 11) == 0x3)
            length = 3; // 11s
        else if ((head >> 10) == 0x3)
            length = 4; // 011s
        else if ((head >> 10) == 0x2)
            length = 5; // 010xs
        else if ((head >> 8) == 0x4)
            length = 9; // 00100xxxs
        else if ((head >> 10) == 0x1)
            length = 6; // 001xxs
        else if ((head >> 9) == 0x1)
            length = 7; // 0001xxs
        else if ((head >> 8) == 0x1)
            length = 8; // 00001xxs
        else if ((head >> 7) == 0x1)
            length = 20; // escape 000001, 6-bit run, 8-bit level
        else if ((head >> 6) == 0x1)
            length = 11; // 0000001xxxs
        else if ((head >> 5) == 0x1)
            length = 13; // 00000001xxxxs
        else if ((head >> 4) == 0x1)
            length = 14; // 000000001xxxxs
        else {
            b.failed = true;
            return;
        }
        b.skip(length);
    }
}

int motionComponent(Bits& b, int predicted) {
    int delta = b.read(kMvd);
    if (delta > 0 && b.read(1)) delta = -delta;
    int v = predicted + delta; // of the two vectors a code names, the one within +-15
    if (v > 15) v -= 32;
    if (v < -15) v += 32;
    return v;
}

// Reads the group of blocks at `start` (its start code) up to `end`, adding a cut before each macroblock
// but the first. False when the macroblocks do not read to `end`.
bool readGroup(const uint8_t* data, tsk_size_t start, tsk_size_t end,
               std::vector<tdav_codec_h261_cut_t>* cuts) {
    Bits b(data, end);
    b.pos = start + 16;
    const uint8_t gn = (uint8_t)b.read(4);
    uint8_t quant = (uint8_t)b.read(5);
    while (b.read(1) && !b.failed)
        b.skip(8); // spare information
    int mba = 0, mv_x = 0, mv_y = 0;
    bool previous_mc = false;
    const size_t first_cut = cuts->size();
    while (!b.failed && !b.onlyZerosBefore(end)) {
        if (mba) {
            cuts->push_back({b.pos, false, gn, (uint8_t)(mba - 1), quant, (int8_t)(previous_mc ? mv_x : 0),
                             (int8_t)(previous_mc ? mv_y : 0)});
        }
        int step;
        while ((step = b.read(kMba)) == kMbaStuffing) {
        }
        if (step < 0 || mba + step > 33) break;
        mba += step;
        const int type = b.read(kMtype);
        if (type < 0) break;
        if (type & kQuant) quant = (uint8_t)b.read(5);
        if (type & kMotion) {
            const bool predict = previous_mc && step == 1 && mba != 1 && mba != 12 && mba != 23;
            mv_x = motionComponent(b, predict ? mv_x : 0);
            mv_y = motionComponent(b, predict ? mv_y : 0);
        } else {
            mv_x = mv_y = 0;
        }
        previous_mc = (type & kMotion) != 0;
        const int pattern = (type & kPattern) ? b.read(kCbp) : (type & kIntra) ? 63 : 0;
        for (int block = 0; block < 6 && !b.failed; ++block) {
            if (!(pattern & (32 >> block))) continue;
            if (type & kIntra) b.skip(8); // DC
            skipCoefficients(b, !(type & kIntra));
        }
    }
    if (b.failed || !b.onlyZerosBefore(end)) {
        cuts->resize(first_cut);
        return false;
    }
    return true;
}

} // namespace

std::vector<tsk_size_t> tdav_codec_h261_gob_starts(const uint8_t* data, tsk_size_t size) {
    std::vector<tsk_size_t> starts;
    if (!data || size < 3) return starts;
    // 16 bits 0000 0000 0000 0001 then the 4-bit group number: 0 for the picture start code.
    const tsk_size_t bits = size * 8;
    uint32_t window = 0;
    for (tsk_size_t bit = 0; bit < bits; ++bit) {
        window = (window << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
        if (bit + 1 >= 20 && (window & 0xFFFF0) == 0x10) {
            const tsk_size_t at = bit + 1 - 20;
            if ((window & 0xF) <= 12) starts.push_back(at);
        }
    }
    return starts;
}

std::vector<tdav_codec_h261_cut_t> tdav_codec_h261_cuts(const uint8_t* data, tsk_size_t size,
                                                        bool* all_read) {
    std::vector<tdav_codec_h261_cut_t> cuts;
    if (all_read) *all_read = true;
    const std::vector<tsk_size_t> starts = tdav_codec_h261_gob_starts(data, size);
    for (size_t i = 0; i < starts.size(); ++i) {
        cuts.push_back({starts[i], true, 0, 0, 0, 0, 0});
        Bits header(data, size * 8);
        header.pos = starts[i] + 16;
        const uint32_t gn = header.read(4);
        if (gn == 0) continue; // the picture header: its first group follows with its own start code
        const tsk_size_t end = i + 1 < starts.size() ? starts[i + 1] : size * 8;
        if (!readGroup(data, starts[i], end, &cuts)) {
            TSK_DEBUG_INFO("H.261 group %u at bit %zu: macroblocks unreadable", (unsigned)gn,
                           (size_t)starts[i]);
            if (all_read) *all_read = false;
        }
    }
    return cuts;
}
