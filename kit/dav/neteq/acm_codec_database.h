// The codec database of the decoding jitter buffer: one record per decodable format, the parallel
// table of decoder kinds, look-ups, and the factory of codec wrappers.
#pragma once

#include <cstdint>

namespace webrtc {

// A codec record: fields as an RTP map line gives them.
struct CodecInst {
    int pltype;      // RTP payload type
    char plname[32]; // encoding name, NUL-terminated
    int plfreq;      // sampling frequency (Hz)
    int pacsize;     // packet size in samples
    int channels;
    int rate; // bit/s
};

// Decoder kinds of the engine. The numbers are part of the database's contract (the plugin passes
// them around), so they are spelt out.
enum NetEqDecoder : int {
    kDecoderReservedStart = 0,
    kDecoderPCMu = 1,
    kDecoderPCMa = 2,
    kDecoderPCMu_2ch = 3,
    kDecoderPCMa_2ch = 4,
    kDecoderILBC = 5,
    kDecoderISAC = 6,
    kDecoderISACswb = 7,
    kDecoderISACfb = 8,
    kDecoderPCM16B = 9,
    kDecoderPCM16Bwb = 10,
    kDecoderPCM16Bswb32kHz = 11,
    kDecoderPCM16B_2ch = 13,
    kDecoderPCM16Bwb_2ch = 14,
    kDecoderPCM16Bswb32kHz_2ch = 15,
    kDecoderG722 = 16,
    kDecoderG722_2ch = 17,
    kDecoderRED = 18,
    kDecoderAVT = 19,
    kDecoderCNG = 20,
    kDecoderG729 = 22,
    kDecoderOpus = 34,
    kDecoderOpus16 = 35,
    kDecoderGSMFR = 40,
    // Speex can be negotiated, so it must be decodable: without these kinds such a call was silent.
    kDecoderSpeex8 = 41,
    kDecoderSpeex16 = 42,
    kDecoderSpeex32 = 43,
};

namespace acm1 {

class ACMGenericCodec;

class ACMCodecDB {
public:
    enum {
        kISAC = 0,
        kISACSWB,
        kISACFB,
        kPCM16B,
        kPCM16Bwb,
        kPCM16Bswb32kHz,
        kPCM16B_2ch,
        kPCM16Bwb_2ch,
        kPCM16Bswb32kHz_2ch,
        kPCMU,
        kPCMA,
        kPCMU_2ch,
        kPCMA_2ch,
        kILBC,
        kG722,
        kG722_2ch,
        kG729,
        kGSMFR,
        kOpus,
        kOpus16,
        kCNNB,
        kCNWB,
        kCNSWB,
        kAVT,
        kRED,
        kSpeex8,
        kSpeex16,
        kSpeex32,
        kNumCodecs
    };

    // 0 and a copy of the row; -1 for a row outside the table.
    static int Codec(int codec_id, CodecInst* codec_inst);
    // First row with this name (ignoring case), frequency (-1: any) and channels ("opus" takes 1 or 2);
    // -1 when none.
    static int CodecId(const char* payload_name, int frequency, int channels);
    // The row of a record; *mirror_id is that row, except 0 for every iSAC row. -1 when none.
    static int CodecNumber(const CodecInst* codec_inst, int* mirror_id);
    // The row's frequency, -1 outside the table.
    static int CodecFreq(int codec_id);
    // The table of decoder kinds, kNumCodecs entries, parallel to the rows.
    static const NetEqDecoder* NetEQDecoders();
    // A new wrapper for the record's name (ignoring case), or null for formats this build cannot
    // decode. The caller owns it.
    static ACMGenericCodec* CreateCodecInstance(const CodecInst* codec_inst);
};

} // namespace acm1
} // namespace webrtc
