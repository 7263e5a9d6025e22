// The codec database of the decoding jitter buffer and the decode-only interfaces under it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <opus/opus.h>

#include "kit/dav/neteq/acm_codecs.h"
#include "kit/dav/neteq/audio_decoders.h"
#include "tests/support/speech_signal.h"

namespace {

using webrtc::CodecInst;
using webrtc::acm1::ACMCodecDB;

// The row number is the key that ties these calls together: the record, the lookups, the frequency
// and the decoder table must all agree on it. Row 19, for example, is opus16 both in its record
// and in the decoder table.
TEST(AcmCodecDb, RowsAndLookups) {
    CodecInst row;
    // Valid rows run from 0 to kNumCodecs - 1, so both neighbours of that range are tried.
    EXPECT_EQ(ACMCodecDB::Codec(-1, &row), -1);
    EXPECT_EQ(ACMCodecDB::Codec(ACMCodecDB::kNumCodecs, &row), -1);
    ASSERT_EQ(ACMCodecDB::Codec(19, &row), 0);
    EXPECT_EQ(row.pltype, 124);
    EXPECT_STREQ(row.plname, "opus16");
    EXPECT_EQ(row.plfreq, 16000);
    EXPECT_EQ(row.pacsize, 320);
    EXPECT_EQ(row.channels, 1);
    EXPECT_EQ(row.rate, 16000);
    // A frequency of -1 leaves the rate open, and a row of -1 means no match. Channels count too:
    // opus16 is refused with two, while PCMA accepts them.
    const struct {
        const char* name;
        int frequency, channels, row;
    } lookups[] = {{"OPUS", -1, 2, 18},   {"opus16", 16000, 2, -1}, {"CN", 16000, 1, 21},
                   {"PCMA", 8000, 2, 12}, {"G722", 16000, 1, 14},   {"speex", 32000, 1, 27},
                   {"nothing", -1, 1, -1}};
    for (const auto& l : lookups)
        EXPECT_EQ(ACMCodecDB::CodecId(l.name, l.frequency, l.channels), l.row) << l.name;
    CodecInst isac = {104, "ISAC", 32000, 960, 1, 56000};
    // Starts at -1 so that the 0 checked below can only have been written by the call, which
    // reports a mirror row different from the row it returns.
    int mirror = -1;
    EXPECT_EQ(ACMCodecDB::CodecNumber(&isac, &mirror), 1);
    EXPECT_EQ(mirror, 0);
    EXPECT_EQ(ACMCodecDB::CodecFreq(17), 8000);
    EXPECT_EQ(ACMCodecDB::CodecFreq(99), -1);
    EXPECT_EQ(ACMCodecDB::NetEQDecoders()[17], webrtc::kDecoderGSMFR);
    EXPECT_EQ(ACMCodecDB::NetEQDecoders()[19], webrtc::kDecoderOpus16);
}

TEST(AcmCodecDb, CreatesWrappersForDecodableFormatsOnly) {
    const struct {
        CodecInst record;
        bool created;
    } cases[] = {{{0, "pcmu", 8000, 160, 1, 64000}, true},    {{9, "G722", 16000, 320, 1, 64000}, true},
                 {{18, "G729", 8000, 240, 1, 8000}, true},    {{3, "GSM", 8000, 160, 1, 13200}, true},
                 {{120, "opus", 48000, 960, 1, 32000}, true}, {{97, "speex", 8000, 160, 1, 0}, true},
                 {{0, "G7221", 16000, 320, 1, 0}, false},     {{0, "L16", 48000, 480, 1, 0}, false},
                 {{0, "ISAC", 16000, 480, 1, 0}, false},      {{0, "bogus", 8000, 160, 1, 0}, false}};
    for (const auto& c : cases) {
        // The caller owns the wrapper, so each one is freed before the next record is tried.
        std::unique_ptr<webrtc::acm1::ACMGenericCodec> codec(ACMCodecDB::CreateCodecInstance(&c.record));
        EXPECT_EQ(codec != nullptr, c.created) << c.record.plname << "/" << c.record.plfreq;
    }
}

// Encodes one 20 ms mono frame: rate / 50 is 320 samples at 16 kHz and 960 at 48 kHz. A failed
// encode returns an empty packet, which the decoder rejects.
std::vector<uint8_t> opusPacket(int rate) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(rate, 1, OPUS_APPLICATION_VOIP, &error);
    std::vector<int16_t> pcm = zavrel::test::speechLikeSignal(rate, 0.02);
    std::vector<uint8_t> packet(1500);
    int n = opus_encode(encoder, pcm.data(), rate / 50, packet.data(), int(packet.size()));
    opus_encoder_destroy(encoder);
    packet.resize(size_t(n > 0 ? n : 0));
    return packet;
}

// The output rate belongs to the decoder, not the packet: 20 ms encoded at 48 kHz comes out as 640
// samples, which is 32 kHz.
TEST(OpusDecoderInstance, RatesDurationsAndConcealment) {
    for (bool at16 : {false, true}) {
        auto decoder = webrtc::OpusDecoderInstance::Create(at16);
        ASSERT_TRUE(decoder);
        ASSERT_EQ(decoder->Init(), 0);
        std::vector<uint8_t> packet = opusPacket(at16 ? 16000 : 48000);
        std::vector<int16_t> out;
        EXPECT_EQ(decoder->Decode(packet.data(), packet.size(), out), at16 ? 320 : 640);
        EXPECT_EQ(decoder->DurationEstimate(packet.data(), packet.size()), at16 ? 320 : 640);
        out.clear();
        // Seven lost 20 ms frames are capped at 120 ms.
        EXPECT_EQ(decoder->Conceal(7, out), at16 ? 1920 : 3840);
        // An empty payload is an error here, not a request for concealment, which has its own
        // call.
        EXPECT_EQ(decoder->Decode(packet.data(), 0, out), -1);
    }
}

TEST(G729Decoder, SpeechAndSidFrames) {
    webrtc::G729Decoder decoder;
    ASSERT_EQ(decoder.Init(), 0);
    std::vector<int16_t> out;
    // Two 10-byte speech frames and a 2-byte SID frame, each worth 80 samples, make the 240. With
    // 21 bytes, the one left over fits neither size.
    std::vector<uint8_t> payload(22, 0x35);
    EXPECT_EQ(decoder.Decode(payload.data(), payload.size(), out), 240);
    EXPECT_EQ(decoder.Decode(payload.data(), 21, out), -1);
    EXPECT_EQ(decoder.Conceal(80, out), 80);
}

} // namespace
