/*
 * Maps a codec's name, rate and channel count to a row number, and that number to default settings
 * or to a jitter buffer decoder kind. The row number is the codec id, and it indexes both tables
 * below, so their order has to agree with each other and with the id constants of ACMCodecDB.
 * CreateCodecInstance picks a wrapper class by name, rate and channels and hands it the id
 * constant, through which the wrapper finds its rate and kind again. Nothing here changes after
 * start-up.
 */
#include "kit/dav/neteq/acm_codec_database.h"

#include <strings.h>

#include "kit/dav/neteq/acm_codecs.h"

namespace webrtc::acm1 {

namespace {
// Payload types repeat: 98 and 99 each appear in a CN row and in a speex row, so a payload type
// alone does not identify a row.
const CodecInst kDatabase[ACMCodecDB::kNumCodecs] = {
    {103, "ISAC", 16000, 480, 1, 32000},  {104, "ISAC", 32000, 960, 1, 56000},
    {105, "ISAC", 48000, 1440, 1, 56000}, {107, "L16", 8000, 80, 1, 128000},
    {108, "L16", 16000, 160, 1, 256000},  {109, "L16", 32000, 320, 1, 512000},
    {111, "L16", 8000, 80, 2, 128000},    {112, "L16", 16000, 160, 2, 256000},
    {113, "L16", 32000, 320, 2, 512000},  {0, "PCMU", 8000, 160, 1, 64000},
    {8, "PCMA", 8000, 160, 1, 64000},     {110, "PCMU", 8000, 160, 2, 64000},
    {118, "PCMA", 8000, 160, 2, 64000},   {102, "ILBC", 8000, 240, 1, 13300},
    {9, "G722", 16000, 320, 1, 64000},    {119, "G722", 16000, 320, 2, 64000},
    {18, "G729", 8000, 240, 1, 8000},     {3, "GSM", 8000, 160, 1, 13200},
    {120, "opus", 48000, 960, 1, 32000},  {124, "opus16", 16000, 320, 1, 16000},
    {13, "CN", 8000, 240, 1, 0},          {98, "CN", 16000, 480, 1, 0},
    {99, "CN", 32000, 960, 1, 0},         {106, "telephone-event", 8000, 240, 1, 0},
    {127, "red", 8000, 0, 1, 0},          {97, "speex", 8000, 160, 1, 24600},
    {98, "speex", 16000, 320, 1, 42200},  {99, "speex", 32000, 640, 1, 44000},
};

// Entry i is the kind of row i in kDatabase, so a row added there needs its entry here at the same
// place. Kinds are coarser than ids: the three CN rows share kDecoderCNG.
const NetEqDecoder kDecoders[ACMCodecDB::kNumCodecs] = {
    kDecoderISAC,       kDecoderISACswb,      kDecoderISACfb,
    kDecoderPCM16B,     kDecoderPCM16Bwb,     kDecoderPCM16Bswb32kHz,
    kDecoderPCM16B_2ch, kDecoderPCM16Bwb_2ch, kDecoderPCM16Bswb32kHz_2ch,
    kDecoderPCMu,       kDecoderPCMa,         kDecoderPCMu_2ch,
    kDecoderPCMa_2ch,   kDecoderILBC,         kDecoderG722,
    kDecoderG722_2ch,   kDecoderG729,         kDecoderGSMFR,
    kDecoderOpus,       kDecoderOpus16,       kDecoderCNG,
    kDecoderCNG,        kDecoderCNG,          kDecoderAVT,
    kDecoderRED,        kDecoderSpeex8,       kDecoderSpeex16,
    kDecoderSpeex32,
};

// Compares whole names without regard to case, so "opus" does not match "opus16". A null name
// matches nothing.
bool NameIs(const char* name, const char* wanted) {
    return name && strcasecmp(name, wanted) == 0;
}
} // namespace

int ACMCodecDB::Codec(int codec_id, CodecInst* codec_inst) {
    if (codec_id < 0 || codec_id >= kNumCodecs || !codec_inst) return -1;
    *codec_inst = kDatabase[codec_id];
    return 0;
}

// The first matching row wins, and a frequency of -1 accepts any rate: "L16", -1, 1 gives id 3,
// the 8000 Hz mono row. The single opus row answers for one or two channels; other names, opus16
// included, need the exact channel count.
int ACMCodecDB::CodecId(const char* payload_name, int frequency, int channels) {
    if (!payload_name) return -1;
    for (int id = 0; id < kNumCodecs; ++id) {
        const CodecInst& row = kDatabase[id];
        if (!NameIs(payload_name, row.plname)) continue;
        if (frequency != -1 && frequency != row.plfreq) continue;
        const bool channels_match =
            NameIs(row.plname, "opus") ? (channels == 1 || channels == 2) : channels == row.channels;
        if (channels_match) return id;
    }
    return -1;
}

// The mirror id folds the ISAC rows into the first one: ISAC at 32000 Hz returns 1 with mirror id
// 0. For other codecs both are equal, and both are -1 when no row matches.
int ACMCodecDB::CodecNumber(const CodecInst* codec_inst, int* mirror_id) {
    if (!codec_inst) return -1;
    int id = CodecId(codec_inst->plname, codec_inst->plfreq, codec_inst->channels);
    if (mirror_id) *mirror_id = id >= 0 && NameIs(codec_inst->plname, "ISAC") ? 0 : id;
    return id;
}

int ACMCodecDB::CodecFreq(int codec_id) {
    if (codec_id < 0 || codec_id >= kNumCodecs) return -1;
    return kDatabase[codec_id].plfreq;
}

const NetEqDecoder* ACMCodecDB::NetEQDecoders() {
    return kDecoders;
}

// Returns a new wrapper that the caller owns and still has to initialise. Any channel count other
// than 1 selects the two-channel id where the codec has one. An L16 or speex rate without a case
// gives null.
ACMGenericCodec* ACMCodecDB::CreateCodecInstance(const CodecInst* codec_inst) {
    if (!codec_inst) return nullptr;
    const char* name = codec_inst->plname;
    const bool mono = codec_inst->channels == 1;
    if (NameIs(name, "PCMU")) return new ACMPCMU(mono ? kPCMU : kPCMU_2ch);
    if (NameIs(name, "PCMA")) return new ACMPCMA(mono ? kPCMA : kPCMA_2ch);
    if (NameIs(name, "G722")) return new ACMG722(mono ? kG722 : kG722_2ch);
    if (NameIs(name, "G729")) return new ACMG729(kG729);
    if (NameIs(name, "GSM")) return new ACMGSMFR(kGSMFR);
    if (NameIs(name, "opus")) return new ACMOpus(kOpus);
    if (NameIs(name, "opus16")) return new ACMOpus(kOpus16);
    if (NameIs(name, "speex")) {
        switch (codec_inst->plfreq) {
        case 8000:
            return new ACMSpeex(kSpeex8);
        case 16000:
            return new ACMSpeex(kSpeex16);
        case 32000:
            return new ACMSpeex(kSpeex32);
        default:
            return nullptr;
        }
    }
    if (NameIs(name, "L16")) {
        switch (codec_inst->plfreq) {
        case 8000:
            return new ACMPCM16B(mono ? kPCM16B : kPCM16B_2ch);
        case 16000:
            return new ACMPCM16B(mono ? kPCM16Bwb : kPCM16Bwb_2ch);
        case 32000:
            return new ACMPCM16B(mono ? kPCM16Bswb32kHz : kPCM16Bswb32kHz_2ch);
        default:
            return nullptr;
        }
    }
    // iSAC, iLBC, comfort noise, telephone events and RED are not decoded by this build.
    return nullptr;
}

} // namespace webrtc::acm1
