// The audio codec plugins: each round-trips speech-like audio above a quality floor, and the sizes,
// SDP parameters and concealment rules of each hold.
#include <gtest/gtest.h>

#include <speex/speex.h>

#include "kit/dav/codecs/g722/tdav_codec_g722.h"
#include "kit/dav/codecs/g729/tdav_codec_g729.h"
#include "kit/dav/codecs/gsm/tdav_codec_gsm.h"
#include "kit/dav/codecs/opus/tdav_codec_opus.h"
#include "kit/dav/codecs/speex/tdav_codec_speex.h"
#include "kit/dav/neteq/audio_decoders.h"
#include "tests/kit/dav/codec_test_util.h"
#include "tests/support/speech_signal.h"

namespace zavrel::test {
namespace {

// Checks audio codec plugins through CodecHandle, which encodes PCM to a payload and decodes a
// payload back to samples. A parameterised test sends three seconds of speech-like signal through
// each plugin in its table in 20 ms frames and correlates the output with the input at the best
// lag. The other tests pin down payload sizes, refused lengths, fmtp answers and the handling of
// sequence gaps. Encoders and decoders carry state from call to call, so frames must go in time
// order. Lengths given to encode are in bytes, while decoded vectors count samples.
struct RoundTrip {
    const char* name;
    // The address of the plugin pointer, not its value, so the pointer is read when the test runs
    // rather than while the table is built.
    const tmedia_codec_plugin_def_t* const* plugin;
    int inputRate;
    int outputRate;
    double minCorrelation; // of the decoded audio against the input, at the best lag
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, DecodesWhatItEncodedAboveAQualityFloor) {
    const RoundTrip& c = GetParam();
    CodecHandle codec(*c.plugin);
    ASSERT_TRUE(codec.get()) << c.name;
    const std::vector<int16_t> input = speechLikeSignal(c.inputRate, 3.0, 21);
    // 20 ms of samples: 320 at 16 kHz, 960 at 48 kHz. encode takes bytes, hence frame * 2, and a
    // last part shorter than a frame is not encoded.
    const size_t frame = size_t(c.inputRate) / 50;
    std::vector<int16_t> decoded;
    for (size_t at = 0, seq = 0; at + frame <= input.size(); at += frame, ++seq) {
        std::vector<uint8_t> payload = codec.encode(&input[at], frame * 2);
        ASSERT_FALSE(payload.empty()) << c.name << " frame " << seq;
        std::vector<int16_t> pcm = codec.decode(payload, uint16_t(seq));
        decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    std::vector<int16_t> reference = input;
    if (c.outputRate != c.inputRate) { // Opus at 48 kHz is delivered at 32 kHz
        // The decoder delivers 32 kHz, so the reference goes through the same 3 to 2 rate change:
        // 144000 input samples become about 96000.
        reference.clear();
        webrtc::Resampler48To32 resampler;
        resampler.Process(input.data(), input.size(), reference);
    }
    // The slack is 5 percent of a second, 50 ms or 400 samples at 8 kHz. It also leaves the
    // decoded signal long enough for the comparison below, which needs 2.2 of the 3 seconds.
    ASSERT_NEAR(double(decoded.size()), double(reference.size()), c.outputRate * 0.05) << c.name;
    // Skip the first 200 ms (codec start-up), compare two seconds; Speex and Opus delay by up to 16 ms.
    std::vector<int16_t> ref(reference.begin() + c.outputRate / 5,
                             reference.begin() + c.outputRate / 5 + 2 * c.outputRate);
    int lag = 0;
    double correlation =
        bestCorrelation(ref, std::vector<int16_t>(decoded.begin() + c.outputRate / 5 - 0, decoded.end()),
                        c.outputRate / 25, &lag);
    EXPECT_GE(correlation, c.minCorrelation)
        << c.name << " lag " << lag << " snr "
        << snrDb(ref, std::vector<int16_t>(decoded.begin() + c.outputRate / 5, decoded.end()), lag);
}

// Floors are lower for the CELP coders G.729 and Speex, which match the sound more than the
// waveform. The lambda turns name into the test's suffix, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecRoundTrip,
    ::testing::Values(RoundTrip{"G722", &tdav_codec_g722_plugin_def_t, 16000, 16000, 0.95},
                      RoundTrip{"G729", &tdav_codec_g729ab_plugin_def_t, 8000, 8000, 0.75},
                      RoundTrip{"GSM", &tdav_codec_gsm_plugin_def_t, 8000, 8000, 0.9},
                      RoundTrip{"SpeexNB", &tdav_codec_speex_nb_plugin_def_t, 8000, 8000, 0.75},
                      RoundTrip{"SpeexWB", &tdav_codec_speex_wb_plugin_def_t, 16000, 16000, 0.75},
                      RoundTrip{"SpeexUWB", &tdav_codec_speex_uwb_plugin_def_t, 32000, 32000, 0.75},
                      RoundTrip{"Opus48", &tdav_codec_opus_plugin_def_t, 48000, 32000, 0.85},
                      RoundTrip{"Opus16", &tdav_codec_opus16_plugin_def_t, 16000, 16000, 0.8}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

std::vector<uint8_t> bytes(size_t n, uint8_t value = 0) {
    return std::vector<uint8_t>(n, value);
}

TEST(CodecSizes, G722) {
    CodecHandle g722(tdav_codec_g722_plugin_def_t);
    std::vector<int16_t> pcm = speechLikeSignal(16000, 0.02);
    // 640 bytes are 320 samples, 20 ms at 16 kHz; G.722 at 64 kbit/s makes one byte of every two
    // samples.
    EXPECT_EQ(g722.encode(pcm.data(), 640).size(), 160u);
    EXPECT_EQ(g722.decode(bytes(160, 0x55)).size() * 2, 640u);
}

TEST(CodecSizes, Gsm) {
    CodecHandle gsm(tdav_codec_gsm_plugin_def_t);
    std::vector<int16_t> pcm = speechLikeSignal(8000, 0.02);
    std::vector<uint8_t> frame = gsm.encode(pcm.data(), 320);
    ASSERT_EQ(frame.size(), 33u);
    EXPECT_EQ(gsm.decode(frame).size() * 2, 320u);
    // 34 bytes are one frame and one byte over. 0xD0 carries the signature nibble 0xD that opens a
    // GSM frame, so it is the length that is refused.
    EXPECT_TRUE(gsm.decode(bytes(34, 0xD0)).empty()) << "not a multiple of 33 bytes";
}

TEST(CodecSizes, G729FramesSidAndRefusals) {
    CodecHandle g729(tdav_codec_g729ab_plugin_def_t);
    std::vector<int16_t> speech = speechLikeSignal(8000, 0.04, 3, 12000);
    // Annex B off: every 10 ms is a 10-byte speech frame.
    ASSERT_TRUE(tmedia_codec_sdp_att_match(g729.get(), "fmtp", "annexb=no"));
    // The setting is matched first and the codec then closed and opened again, so the new encoder
    // starts with Annex B off.
    tmedia_codec_close(g729.get());
    g729.get()->opened = tsk_false;
    ASSERT_EQ(tmedia_codec_open(g729.get()), 0);
    EXPECT_EQ(g729.encode(speech.data(), 320).size(), 20u);
    EXPECT_TRUE(g729.encode(speech.data(), 150).empty()) << "not a multiple of 80 samples";
    // 22 = 10 + 10 + 2, and each of the three frames decodes to 80 samples, 240 in all or 480
    // bytes. 21 bytes leave a remainder of 1, which is no frame.
    EXPECT_EQ(g729.decode(bytes(22, 0x35)).size() * 2, 480u) << "two speech frames and a SID frame";
    EXPECT_TRUE(g729.decode(bytes(21, 0x35)).empty());
    // Annex B on: silence turns into SID frames and frames that are not sent at all.
    ASSERT_TRUE(tmedia_codec_sdp_att_match(g729.get(), "fmtp", "annexb=YES"));
    g729.get()->opened = tsk_false;
    ASSERT_EQ(tmedia_codec_open(g729.get()), 0);
    std::vector<int16_t> talk = speechLikeSignal(8000, 0.5, 4, 12000);
    talk.resize(talk.size() + 8000, 0); // then a second of silence
    bool sid = false, untransmitted = false;
    for (size_t at = 0; at + 80 <= talk.size(); at += 80) { // 10 ms at a time
        size_t n = g729.encode(&talk[at], 160).size();
        sid |= n == 2;
        untransmitted |= n == 0;
        EXPECT_TRUE(n == 0 || n == 2 || n == 10) << n;
    }
    EXPECT_TRUE(sid);
    EXPECT_TRUE(untransmitted);
}

// A 20 ms packet holds what Annex B transmits of its two frames: speech frames, then at most one SID
// frame at the end. A second encoder fed the same signal 10 ms at a time tells what each frame was.
TEST(CodecSizes, G729PacketsKeepTheirSpeechAroundSilence) {
    CodecHandle packets(tdav_codec_g729ab_plugin_def_t), frames(tdav_codec_g729ab_plugin_def_t);
    std::vector<int16_t> talk;
    for (int burst = 0; burst < 6; ++burst) { // talk spurts between silences of odd lengths
        std::vector<int16_t> spurt = speechLikeSignal(8000, 0.25 + 0.01 * burst, 4 + burst, 12000);
        talk.insert(talk.end(), spurt.begin(), spurt.end());
        // Silences run from 17 to 67 frames in steps of 10. The first spurt has 25 frames, so it
        // ends halfway through a packet of two.
        talk.resize(talk.size() + 80 * (17 + 10 * burst), 0);
    }
    talk.resize(talk.size() / 160 * 160);
    int mixed = 0;
    for (size_t at = 0; at + 160 <= talk.size(); at += 160) {
        const std::vector<uint8_t> first = frames.encode(&talk[at], 160);
        const std::vector<uint8_t> second = frames.encode(&talk[at + 80], 160);
        // Speech first, a SID frame only last: "speech + SID" stays, "SID + speech" keeps the speech.
        std::vector<uint8_t> expected;
        for (const std::vector<uint8_t>* f : {&first, &second}) {
            if (f->empty()) continue; // not transmitted
            // A remainder of 2 means a SID is at the end and another frame is about to follow it,
            // so it is taken off: SID then speech goes from 2 to 0 to 10 bytes. Speech then SID
            // gives 12, and an untransmitted second frame leaves the SID in place.
            if (expected.size() % 10 == 2) expected.resize(expected.size() - 2);
            expected.insert(expected.end(), f->begin(), f->end());
        }
        const std::vector<uint8_t> packet = packets.encode(&talk[at], 320);
        EXPECT_EQ(packet, expected) << "at " << at << ": frames of " << first.size() << " and "
                                    << second.size() << " bytes";
        // True for one speech frame beside an empty one. The packet then holds 10 bytes and
        // decodes to 80 samples, with nothing put in for the unsent frame.
        if ((first.size() == 10) != (second.size() == 10) && (first.empty() || second.empty())) {
            ++mixed; // speech beside an untransmitted frame
            EXPECT_EQ(packets.decode(packet).size(), 80u);
        }
    }
    EXPECT_GT(mixed, 0) << "the signal must put speech and silence in one packet";
}

TEST(CodecSdp, G729AnnexB) {
    CodecHandle g729(tdav_codec_g729ab_plugin_def_t);
    auto fmtp = [&] {
        char* v = tmedia_codec_sdp_att_get(g729.get(), "fmtp");
        std::string s = v ? v : "";
        tsk_free((void**)&v);
        return s;
    };
    EXPECT_EQ(fmtp(), "annexb=yes");
    const struct {
        const char* remote;
        int vad;
    } cases[] = {{"annexb=no", 0}, {"bitrate=8", 0}, {"annexb = YES ; x=1", 1}, {"annexb=maybe", 0}};
    // yes turns Annex B on whatever its case and the blanks around it; a missing parameter or an
    // unknown value turns it off, yet the match still succeeds.
    for (const auto& c : cases) {
        EXPECT_TRUE(tmedia_codec_sdp_att_match(g729.get(), "fmtp", c.remote));
        EXPECT_EQ(tdav_codec_g729ab_vad(g729.get()), c.vad) << c.remote;
    }
    // The codec's own fmtp follows the last match, here annexb=maybe, which left Annex B off.
    EXPECT_EQ(fmtp(), "annexb=no");
    EXPECT_TRUE(tmedia_codec_sdp_att_match(g729.get(), "rtpmap", "whatever"));
}

TEST(CodecSizes, SpeexFramesPerPayload) {
    const struct {
        const tmedia_codec_plugin_def_t* const* plugin;
        const SpeexMode* mode;
        int rate;
        size_t frameBytes;
    } cases[] = {{&tdav_codec_speex_nb_plugin_def_t, &speex_nb_mode, 8000, 320},
                 {&tdav_codec_speex_wb_plugin_def_t, &speex_wb_mode, 16000, 640},
                 {&tdav_codec_speex_uwb_plugin_def_t, &speex_uwb_mode, 32000, 1280}};
    for (const auto& c : cases) {
        CodecHandle speex(*c.plugin);
        std::vector<int16_t> pcm = speechLikeSignal(c.rate, 0.04);
        std::vector<uint8_t> one = speex.encode(pcm.data(), c.frameBytes);
        EXPECT_LE(one.size(), c.frameBytes / 4);
        EXPECT_EQ(speex.decode(one).size() * 2, c.frameBytes) << c.rate;
        // Two frames packed into one payload, as a peer may send them.
        void* enc = speex_encoder_init(c.mode);
        SpeexBits bits;
        speex_bits_init(&bits);
        speex_encode_int(enc, pcm.data(), &bits);
        // frameBytes / 2 is the number of samples in a frame, so this is the second 20 ms of the
        // signal, added to the same bits after the first frame.
        speex_encode_int(enc, pcm.data() + c.frameBytes / 2, &bits);
        std::vector<uint8_t> two(size_t(speex_bits_nbytes(&bits)));
        speex_bits_write(&bits, (char*)two.data(), int(two.size()));
        speex_bits_destroy(&bits);
        speex_encoder_destroy(enc);
        EXPECT_EQ(speex.decode(two).size() * 2, 2 * c.frameBytes) << c.rate;
        // A payload of garbage keeps what decoded before the failure, possibly nothing, and never crashes.
        EXPECT_LE(speex.decode(bytes(7, 0xFF)).size() * 2, 4 * c.frameBytes);
    }
}

TEST(CodecSdp, OpusRates) {
    CodecHandle opus48(tdav_codec_opus_plugin_def_t);
    CodecHandle opus16(tdav_codec_opus16_plugin_def_t);
    auto fmtp = [](tmedia_codec_t* codec) {
        char* v = tmedia_codec_sdp_att_get(codec, "fmtp");
        std::string s = v ? v : "";
        tsk_free((void**)&v);
        return s;
    };
    EXPECT_EQ(fmtp(opus48.get()), "maxplaybackrate=48000; sprop-maxcapturerate=48000; stereo=0; "
                                  "sprop-stereo=0; useinbandfec=0; usedtx=0");
    EXPECT_EQ(fmtp(opus16.get()), "maxplaybackrate=16000; sprop-maxcapturerate=16000; stereo=0; "
                                  "sprop-stereo=0; useinbandfec=0; usedtx=0");
    // maxplaybackrate is what the peer can play, so it limits out and leaves in alone;
    // sprop-maxcapturerate below is what the peer records and sets in. 44100 and 96000 are not
    // Opus rates and fail the match.
    EXPECT_TRUE(tmedia_codec_sdp_att_match(opus48.get(), "fmtp", "maxplaybackrate=16000"));
    EXPECT_EQ(opus48.get()->out.sample_rate, 16000u);
    EXPECT_EQ(opus48.get()->in.sample_rate, 48000u);
    EXPECT_FALSE(tmedia_codec_sdp_att_match(opus48.get(), "fmtp", "maxplaybackrate=44100"));
    EXPECT_TRUE(
        tmedia_codec_sdp_att_match(opus16.get(), "fmtp", "sprop-maxcapturerate=8000; useinbandfec=1"));
    EXPECT_EQ(opus16.get()->in.sample_rate, 8000u);
    EXPECT_FALSE(tmedia_codec_sdp_att_match(opus16.get(), "fmtp", "sprop-maxcapturerate=96000"));
    // Opus is always announced as 48000/2 in rtpmap, so the 16 kHz codec accepts it too.
    EXPECT_TRUE(tmedia_codec_sdp_att_match(opus16.get(), "rtpmap", "opus/48000/2"));
}

TEST(CodecConcealment, OpusSequenceGaps) {
    CodecHandle opus(tdav_codec_opus_plugin_def_t);
    std::vector<int16_t> pcm = speechLikeSignal(48000, 0.02);
    std::vector<uint8_t> packet = opus.encode(pcm.data(), 1920);
    ASSERT_FALSE(packet.empty());
    EXPECT_EQ(tdav_codec_opus_expected_loss(opus.get()), 0) << "no RTCP report yet";
    const size_t frame = 640 * 2; // 20 ms delivered at 32 kHz
    // The same packet is decoded under each number, as only the gaps matter here. 14 to 29 are
    // missing before 30. After the late 29, 31 gives a single frame because 30 is still the last
    // number. 65535 lies 32 behind 31 modulo 65536.
    const struct {
        uint16_t seq;
        size_t bytes;
    } steps[] = {{10, frame},     {11, frame}, {13, 2 * frame}, // one concealed frame, then the packet
                 {30, 5 * frame},                               // four concealed frames, not sixteen
                 {29, 0},                                       // late: nothing, the last number stays 30
                 {31, frame},     {65535, 0}};                  // far behind: late too
    for (const auto& step : steps)
        EXPECT_EQ(opus.lastDecodedBytes(packet, step.seq), step.bytes) << step.seq;
    CodecHandle wrapping(tdav_codec_opus_plugin_def_t);
    EXPECT_EQ(wrapping.lastDecodedBytes(packet, 65535), frame);
    EXPECT_EQ(wrapping.lastDecodedBytes(packet, 0), frame) << "across the wrap without concealment";
}

} // namespace
} // namespace zavrel::test
