// The codecs' libraries, SpeexDSP and libbz2 come into the process only with their first call, and
// then work as if linked: this binary links them only through the product's loaders (zavrel::opus and
// the others), and each library's round trip goes through its forwarders.
#include <gtest/gtest.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}
#include <bzlib.h>
#include <gsm.h>
#include <speex/speex.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit/dav/src/audio/coreaudio/tdav_speex_ring.h"
#include "kit/dav/src/tdav_opus_lazy.h"
#include "kit/dav/src/tdav_vpx_lazy.h" // VP8's controls, as the product calls them
#include "tests/support/audio_signals.h"
#include "tests/support/loaded_library.h"

namespace {

using zavrel::test::isLibraryLoaded;
using zavrel_test::Samples;

// Half a second of a 440 Hz tone, the input of every speech codec here.
Samples tone(uint32_t rate) {
    // The length is a whole number of frames for each codec here: 24000 samples at 48 kHz are 25
    // frames of 960, and 4000 at 8 kHz are 25 of 160 or 50 of 80. The loops rely on it, as they
    // hand over a full frame at each position without checking what is left.
    return zavrel_test::sine(rate, 0.5, 440, 8000);
}

// What came out is the tone that went in: the same level and the same shape at the codec's delay,
// over the second half (past each codec's start).
void expectSameTone(const Samples& in, const Samples& out) {
    // The ranges below are cut from both signals with the same indices, so a difference in length
    // has to end the check here. The fatal assertion leaves just this function; the calling round
    // trip goes on to its cleanup.
    ASSERT_EQ(out.size(), in.size());
    const size_t half = in.size() / 2;
    EXPECT_NEAR(zavrel_test::powerDb(out, half, out.size()), zavrel_test::powerDb(in, half, in.size()), 2.0);
    const Samples tail_in(in.begin() + long(half), in.end()), tail_out(out.begin() + long(half), out.end());
    EXPECT_GT(zavrel_test::align(tail_in, tail_out, long(half / 2)).correlation, 0.95);
}

void opusRoundTrip() {
    // One encoder and one decoder, mono at 48 kHz, take the tone through packet by packet. The
    // controls are tried before the first packet, so the 24000 bit/s set here holds for the whole
    // tone.
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(error, OPUS_OK);
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    ASSERT_NE(decoder, nullptr);
    // The variadic controls with the header's macros: a value in, a value out through a pointer.
    EXPECT_EQ(tdav_opus_encoder_ctl()(encoder, OPUS_SET_BITRATE(24000)), OPUS_OK);
    opus_int32 bitrate = 0;
    EXPECT_EQ(tdav_opus_encoder_ctl()(encoder, OPUS_GET_BITRATE(&bitrate)), OPUS_OK);
    EXPECT_EQ(bitrate, 24000);
    // Opus takes two negative values as special settings, OPUS_AUTO and OPUS_BITRATE_MAX. -5 is
    // neither, so it has to come back as a bad argument, which shows that the library's error
    // codes pass through the variadic call too.
    EXPECT_EQ(tdav_opus_encoder_ctl()(encoder, OPUS_SET_BITRATE(-5)), OPUS_BAD_ARG);
    // A control without an argument. Nothing has been decoded yet, so the reset takes nothing away
    // from the tone.
    EXPECT_EQ(tdav_opus_decoder_ctl()(decoder, OPUS_RESET_STATE), OPUS_OK);

    const Samples in = tone(48000);
    Samples out(in.size());
    // Room for one packet, passed to the encoder as its limit. At 24000 bit/s a 20 ms frame comes
    // to about 60 bytes.
    std::vector<unsigned char> packet(1500);
    // 960 samples are 20 ms at 48 kHz, a frame length Opus accepts.
    for (size_t pos = 0; pos < in.size(); pos += 960) {
        const opus_int32 size = opus_encode(encoder, &in[pos], 960, packet.data(), opus_int32(packet.size()));
        // A negative size is an Opus error code, and the calls below must not get it as a length.
        ASSERT_GT(size, 0);
        EXPECT_EQ(opus_packet_get_nb_samples(packet.data(), size, 48000), 960);
        // Exactly 960 samples have to come back, or out would no longer line up with in. The final
        // 0 asks for normal decoding, not for recovery of a lost packet from in-band error
        // correction.
        ASSERT_EQ(opus_decode(decoder, packet.data(), size, &out[pos], 960, 0), 960);
    }
    expectSameTone(in, out);
    opus_encoder_destroy(encoder);
    opus_decoder_destroy(decoder);
}

void speexRoundTrip() {
    // The mode through the function, as the product takes it (not the header's macro, which reads the
    // library's data).
    const SpeexMode* mode = (speex_lib_get_mode)(SPEEX_MODEID_WB);
    ASSERT_NE(mode, nullptr);
    void* encoder = speex_encoder_init(mode);
    void* decoder = speex_decoder_init(mode);
    ASSERT_NE(encoder, nullptr);
    ASSERT_NE(decoder, nullptr);
    // Speex controls take a pointer even when setting a value, so both numbers need variables.
    int frame = 0, quality = 8;
    EXPECT_EQ(speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frame), 0);
    // Fatal, because the loop below steps by a fixed 320 samples (20 ms at 16 kHz); with another
    // frame size the codec would read and write different amounts than the loop advances.
    ASSERT_EQ(frame, 320);
    EXPECT_EQ(speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality), 0);
    EXPECT_EQ(speex_decoder_ctl(decoder, SPEEX_GET_FRAME_SIZE, &frame), 0);
    EXPECT_EQ(frame, 320);

    // in is not const here or in the GSM round trip, as both encoders take a pointer to non-const
    // samples.
    Samples in = tone(16000), out(in.size());
    // The one bit buffer serves both directions: a frame is encoded into it, written out as bytes,
    // then loaded again from those bytes for the decoder. So the decoder gets what a packet would
    // carry.
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<char> bytes(200);
    for (size_t pos = 0; pos < in.size(); pos += 320) {
        // The buffer still holds the previous packet, loaded for decoding. Without the reset the
        // new frame would be appended to it.
        speex_bits_reset(&bits);
        speex_encode_int(encoder, &in[pos], &bits);
        const int size = speex_bits_write(&bits, bytes.data(), int(bytes.size()));
        ASSERT_GT(size, 0);
        speex_bits_read_from(&bits, bytes.data(), size);
        EXPECT_GE(speex_bits_remaining(&bits), 5);
        // 0 means a decoded frame; the end of the stream and a corrupt stream give negative
        // results.
        ASSERT_EQ(speex_decode_int(decoder, &bits, &out[pos]), 0);
    }
    expectSameTone(in, out);
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    speex_decoder_destroy(decoder);
}

void gsmRoundTrip() {
    // GSM uses one handle type for both directions, but each carries the history of its own
    // signal, so encoding and decoding need separate handles.
    gsm encoder = gsm_create(), decoder = gsm_create();
    ASSERT_NE(encoder, nullptr);
    ASSERT_NE(decoder, nullptr);
    Samples in = tone(8000), out(in.size());
    gsm_frame frame;
    // 160 samples are 20 ms at 8 kHz; each frame is decoded before the next one overwrites it.
    for (size_t pos = 0; pos < in.size(); pos += 160) {
        gsm_encode(encoder, &in[pos], frame);
        ASSERT_EQ(gsm_decode(decoder, frame, &out[pos]), 0);
    }
    expectSameTone(in, out);
    // A frame without GSM's signature is refused.
    frame[0] = 0;
    // frame still holds the last encoded frame, with just its first byte changed. out has been
    // compared already, so using its start as the target can't disturb the tone check.
    EXPECT_LT(gsm_decode(decoder, frame, &out[0]), 0);
    gsm_destroy(encoder);
    gsm_destroy(decoder);
}

void bcg729RoundTrip() {
    // The 0 turns voice activity detection off. With it on, the encoder could give shorter or
    // empty frames in pauses, and the fixed length of 10 checked below would not hold.
    bcg729EncoderChannelContextStruct* encoder = initBcg729EncoderChannel(0);
    bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
    ASSERT_NE(encoder, nullptr);
    ASSERT_NE(decoder, nullptr);
    const Samples in = tone(8000);
    Samples out(in.size());
    uint8_t frame[10];
    // 80 samples are 10 ms at 8 kHz. Ten bytes for each make G.729's 8 kbit/s.
    for (size_t pos = 0; pos < in.size(); pos += 80) {
        uint8_t length = 0;
        bcg729Encoder(encoder, &in[pos], frame, &length);
        ASSERT_EQ(length, 10);
        // The three zeros say that the frame was not lost, is no silence description and has no
        // RFC 3389 comfort noise payload.
        bcg729Decoder(decoder, frame, length, 0, 0, 0, &out[pos]);
    }
    expectSameTone(in, out);
    closeBcg729EncoderChannel(encoder);
    closeBcg729DecoderChannel(decoder);
}

// A 64 x 64 picture, dark on the left and light on the right, through VP8 and back.
void vpxRoundTrip() {
    constexpr unsigned kSide = 64;
    vpx_codec_enc_cfg_t config;
    // The defaults fill the whole structure first; the fields set afterwards would be overwritten
    // if the order were turned around.
    ASSERT_EQ(vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0), VPX_CODEC_OK);
    config.g_w = config.g_h = kSide;
    // In kilobits per second.
    config.rc_target_bitrate = 500;
    vpx_codec_ctx_t encoder, decoder;
    ASSERT_EQ(vpx_codec_enc_init(&encoder, vpx_codec_vp8_cx(), &config, 0), VPX_CODEC_OK);
    // The same structure is changed and applied to the running encoder, so the picture size stays
    // as it was at the start.
    config.g_threads = 1;
    EXPECT_EQ(vpx_codec_enc_config_set(&encoder, &config), VPX_CODEC_OK);
    // Both kinds of control argument through the variadic call: an int, and a pointer below.
    EXPECT_EQ(vpx_codec_control(&encoder, VP8E_SET_CPUUSED, 8), VPX_CODEC_OK);

    // I420 takes 64 * 64 = 4096 bytes of luma, then two chroma planes of 32 * 32 = 1024, 6144 in
    // all. The 128 is neutral chroma, which stays; the loop overwrites the luma, 32 dark and 32
    // light pixels a row.
    std::vector<unsigned char> pixels(kSide * kSide * 3 / 2, 128);
    for (unsigned y = 0; y < kSide; ++y)
        std::memset(&pixels[y * kSide], 40, kSide / 2),
            std::memset(&pixels[y * kSide + kSide / 2], 210, kSide / 2);
    vpx_image_t image;
    // The image refers to pixels without copying them, so the vector has to live until the
    // encoding is done. Alignment 1 keeps the stride at 64, matching the rows packed above.
    ASSERT_NE(vpx_img_wrap(&image, VPX_IMG_FMT_I420, kSide, kSide, 1, pixels.data()), nullptr);
    // A forced key frame needs no earlier picture, so the decoder can start with it.
    ASSERT_EQ(vpx_codec_encode(&encoder, &image, 0, 1, VPX_EFLAG_FORCE_KF, VPX_DL_REALTIME), VPX_CODEC_OK);
    std::vector<uint8_t> coded;
    vpx_codec_iter_t iter = nullptr;
    // The encoder may also return packets of other kinds, such as statistics; just the compressed
    // frame data goes to the decoder.
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&encoder, &iter))
        if (packet->kind == VPX_CODEC_CX_FRAME_PKT) {
            EXPECT_TRUE(packet->data.frame.flags & VPX_FRAME_IS_KEY);
            const auto* data = static_cast<const uint8_t*>(packet->data.frame.buf);
            coded.insert(coded.end(), data, data + packet->data.frame.sz);
        }
    ASSERT_FALSE(coded.empty());

    // Postprocessing is optional in a libvpx build, and asking for it where it is lacking makes
    // the initialisation fail. The same test decides which result the control below has to give.
    const vpx_codec_flags_t postproc =
        (vpx_codec_get_caps(vpx_codec_vp8_dx()) & VPX_CODEC_CAP_POSTPROC) ? VPX_CODEC_USE_POSTPROC : 0;
    ASSERT_EQ(vpx_codec_dec_init(&decoder, vpx_codec_vp8_dx(), nullptr, postproc), VPX_CODEC_OK);
    vp8_postproc_cfg_t pp = {VP8_DEBLOCK, 4, 0};
    EXPECT_EQ(vpx_codec_control(&decoder, VP8_SET_POSTPROC, &pp),
              postproc ? VPX_CODEC_OK : VPX_CODEC_INCAPABLE);
    ASSERT_EQ(vpx_codec_decode(&decoder, coded.data(), unsigned(coded.size()), nullptr, 0), VPX_CODEC_OK);
    // The iterator was used up on the encoder's packets; null starts a new walk, now over the
    // decoder's pictures.
    iter = nullptr;
    const vpx_image_t* picture = vpx_codec_get_frame(&decoder, &iter);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->d_w, kSide);
    EXPECT_EQ(picture->d_h, kSide);
    // Rows are found by the stride, which may be larger than the width in the decoder's picture.
    // This is row 32, and columns 4 and 60 are read, well away from the edge at column 32 where
    // the coding may blur the two levels.
    const unsigned char* row = picture->planes[VPX_PLANE_Y] + picture->stride[VPX_PLANE_Y] * (kSide / 2);
    EXPECT_NEAR(row[4], 40, 12);
    EXPECT_NEAR(row[kSide - 4], 210, 12);

    // Bytes that are no VP8 are refused, and the error has the library's text.
    const std::vector<uint8_t> garbage(16, 0xff);
    // This comes after the pixel checks because picture belongs to the decoder, and another decode
    // call may invalidate it.
    const vpx_codec_err_t refused =
        vpx_codec_decode(&decoder, garbage.data(), unsigned(garbage.size()), nullptr, 0);
    EXPECT_NE(refused, VPX_CODEC_OK);
    EXPECT_STRNE(vpx_codec_err_to_string(refused), "");
    EXPECT_EQ(vpx_codec_destroy(&encoder), VPX_CODEC_OK);
    EXPECT_EQ(vpx_codec_destroy(&decoder), VPX_CODEC_OK);
}

// The resampler doubles the rate of the tone; the preprocessor takes steady noise down; the ring
// buffer gives back what it was given.
void speexdspRoundTrip() {
    // Success is 0, so starting from -1 shows that the library wrote the result.
    int error = -1;
    SpeexResamplerState* resampler = speex_resampler_init(1, 8000, 16000, 5, &error);
    ASSERT_NE(resampler, nullptr);
    ASSERT_EQ(error, RESAMPLER_ERR_SUCCESS);
    // This has to come before the first samples are processed: it drops the zeros the filter would
    // give out at the start.
    EXPECT_EQ(speex_resampler_skip_zeros(resampler), RESAMPLER_ERR_SUCCESS);
    const Samples in = tone(8000);
    Samples up(in.size() * 2);
    size_t written = 0;
    for (size_t pos = 0; pos < in.size(); pos += 160) {
        // Both lengths go in as the samples offered and the room left, and come back as the
        // samples consumed and written. Hence they are set anew for each block, and written
        // advances by what really came out.
        spx_uint32_t in_len = 160, out_len = spx_uint32_t(up.size() - written);
        ASSERT_EQ(speex_resampler_process_int(resampler, 0, &in[pos], &in_len, &up[written], &out_len),
                  RESAMPLER_ERR_SUCCESS);
        EXPECT_EQ(in_len, 160u);
        written += out_len;
    }
    // Twice the samples, less what the filter still holds (its delay, which skip_zeros took off the front).
    EXPECT_LE(written, up.size());
    // For 4000 samples in, more than 7900 and at most 8000 have to come out.
    EXPECT_GT(written, up.size() - 100);
    // Cuts off the zeros that were never written, which would lower the measured power.
    up.resize(written);
    const Samples expected = zavrel_test::sine(16000, 0.5, 440, 8000);
    EXPECT_NEAR(zavrel_test::powerDb(up, up.size() / 2, up.size()),
                zavrel_test::powerDb(expected, up.size() / 2, up.size()), 1.0);
    EXPECT_GT(zavrel_test::align(expected, up, 200).correlation, 0.95);
    EXPECT_EQ(speex_resampler_reset_mem(resampler), RESAMPLER_ERR_SUCCESS);
    speex_resampler_destroy(resampler);

    SpeexPreprocessState* preprocess = speex_preprocess_state_init(160, 8000);
    ASSERT_NE(preprocess, nullptr);
    int on = 1;
    EXPECT_EQ(speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DENOISE, &on), 0);
    // The fixed seed gives the same noise on each run.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 800);
    // Two seconds at 8 kHz. The levels are compared over the second one, so the preprocessor has
    // the first to learn the noise.
    Samples noisy(8000 * 2), cleaned(noisy.size());
    for (auto& s : noisy)
        s = int16_t(noise(random));
    // The preprocessor works in place, so the original is kept for the comparison.
    cleaned = noisy;
    for (size_t pos = 0; pos < cleaned.size(); pos += 160)
        speex_preprocess_run(preprocess, &cleaned[pos]);
    // 6 dB less is about a quarter of the power.
    EXPECT_LT(zavrel_test::powerDb(cleaned, 8000, cleaned.size()),
              zavrel_test::powerDb(noisy, 8000, noisy.size()) - 6.0);
    speex_preprocess_state_destroy(preprocess);

    SpeexRingBuffer* ring = speex_buffer_init(64);
    ASSERT_NE(ring, nullptr);
    // sizeof text is 17: sixteen characters and the terminator. The terminator goes through the
    // ring too, which lets back be compared as a string.
    char text[] = "sixteen bytes...", back[sizeof text] = {};
    EXPECT_EQ(speex_buffer_write(ring, text, int(sizeof text)), int(sizeof text));
    EXPECT_EQ(speex_buffer_get_available(ring), int(sizeof text));
    EXPECT_EQ(speex_buffer_read(ring, back, int(sizeof back)), int(sizeof back));
    EXPECT_STREQ(back, text);
    EXPECT_EQ(speex_buffer_get_available(ring), 0);
    speex_buffer_destroy(ring);
}

void bz2RoundTrip() {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "INVITE sip:bob@example.com SIP/2.0\r\n";
    // The text is 200 lines of 36 bytes, 7200 in all. The 600 bytes on top are room for bzip2's
    // own overhead.
    std::vector<char> packed(text.size() + 600), unpacked(text.size());
    // The size is the capacity on the way in and the bytes written on the way out.
    unsigned int packed_size = unsigned(packed.size());
    ASSERT_EQ(
        BZ2_bzBuffToBuffCompress(packed.data(), &packed_size, text.data(), unsigned(text.size()), 9, 0, 0),
        BZ_OK);
    EXPECT_LT(packed_size, text.size() / 10);
    unsigned int unpacked_size = unsigned(unpacked.size());
    ASSERT_EQ(BZ2_bzBuffToBuffDecompress(unpacked.data(), &unpacked_size, packed.data(), packed_size, 0, 0),
              BZ_OK);
    EXPECT_EQ(std::string(unpacked.data(), unpacked_size), text);
    // A stream without bzip2's signature is refused.
    packed[0] = 'X';
    // The successful call above may have changed the size, so the capacity is set again; the
    // refusal then has to come from the signature and not from a lack of room.
    unpacked_size = unsigned(unpacked.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(unpacked.data(), &unpacked_size, packed.data(), packed_size, 0, 0),
              BZ_DATA_ERROR_MAGIC);
}

// One row of the test's table. The round trips return void because GoogleTest's fatal assertions
// need that; such a failure ends the round trip alone, and the test still checks whether the
// library was loaded.
struct Library {
    const char* name;
    const char* file; // part of the shared object's path
    void (*roundTrip)();
};

class CodecOnFirstUse : public ::testing::TestWithParam<Library> {};

TEST_P(CodecOnFirstUse, LoadedByTheFirstCallAndWorkingThen) {
    const Library& library = GetParam();
    // This holds just as long as nothing earlier in the process has called the library. Another
    // test in this binary that uses it could make this check fail.
    EXPECT_FALSE(isLibraryLoaded(library.file));
    library.roundTrip();
    EXPECT_TRUE(isLibraryLoaded(library.file));
}

// The ".so" in the names matters: "libspeex.so" is not part of "libspeexdsp.so", so the two
// libraries are told apart. The last argument turns the name into the test's suffix, which
// GoogleTest wants unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Libraries, CodecOnFirstUse,
                         ::testing::Values(Library{"Opus", "libopus.so", opusRoundTrip},
                                           Library{"Speex", "libspeex.so", speexRoundTrip},
                                           Library{"Gsm", "libgsm.so", gsmRoundTrip},
                                           Library{"Bcg729", "libbcg729.so", bcg729RoundTrip},
                                           Library{"Vpx", "libvpx.so", vpxRoundTrip},
                                           Library{"SpeexDsp", "libspeexdsp.so", speexdspRoundTrip},
                                           Library{"Bz2", "libbz2.so", bz2RoundTrip}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
