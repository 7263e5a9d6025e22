// The G.711 plugins against libavcodec's pcm_mulaw / pcm_alaw on every 16-bit sample and every code
// byte, plus the plugin contract (sizes, buffer growth, odd input, SDP) and the pseudo codecs.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/base/tsk_string.h"
#include "kit/dav/codecs/dtmf/tdav_codec_dtmf.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/dav/codecs/msrp/tdav_codec_msrp.h"

namespace {

// Drives the codec plugins through their function tables and holds the G.711 results against
// libavcodec and against the plugin's own per-sample conversion functions. CodecGuard gives a test
// a codec whose plugin stays registered for the guard's lifetime, while av_encode and av_decode
// produce the libavcodec side from the same input. The parameterised tests run once per law; the
// rest check fixed values and the pseudo codecs. Output buffers grow through a pointer and
// capacity pair that starts at null and zero, and a test that received one frees it itself.
struct CodecGuard {
    // Leaves the registry as it found it (other tests of this binary register the same plugins).
    explicit CodecGuard(const tmedia_codec_plugin_def_t* plugin) : plugin_(plugin) {
        // True only when this guard does the registering, so the destructor leaves alone a plugin
        // that was there before.
        registered_ = !tmedia_codec_plugin_is_registered(plugin);
        if (registered_) tmedia_codec_plugin_register(plugin);
        codec = tmedia_codec_create(plugin->format);
    }
    ~CodecGuard() {
        // The codec is released before its plugin is unregistered, because it refers to that
        // plugin's definition.
        tsk_object_unref(codec);
        if (registered_) tmedia_codec_plugin_unregister(plugin_);
    }
    const tmedia_codec_plugin_def_t* plugin_;
    bool registered_ = false;
    tmedia_codec_t* codec = nullptr;
};

// Encodes all samples with libavcodec's encoder of that id.
std::vector<uint8_t> av_encode(AVCodecID id, const std::vector<int16_t>& pcm) {
    const AVCodec* encoder = avcodec_find_encoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(encoder);
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    EXPECT_EQ(avcodec_open2(ctx, encoder, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    // The PCM encoders impose no fixed frame size, so the whole input travels as one frame and a
    // single receive call collects it all.
    frame->nb_samples = (int)pcm.size();
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&frame->ch_layout, 1);
    av_frame_get_buffer(frame, 0);
    std::memcpy(frame->data[0], pcm.data(), pcm.size() * 2);
    avcodec_send_frame(ctx, frame);
    AVPacket* packet = av_packet_alloc();
    // Stays empty when no packet comes out, which the caller's size check then reports.
    std::vector<uint8_t> out;
    if (avcodec_receive_packet(ctx, packet) == 0) out.assign(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<int16_t> av_decode(AVCodecID id, const std::vector<uint8_t>& codes) {
    const AVCodec* decoder = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    ctx->sample_rate = 8000;
    av_channel_layout_default(&ctx->ch_layout, 1);
    EXPECT_EQ(avcodec_open2(ctx, decoder, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    // The packet only borrows the vector's bytes and has no buffer reference of its own, so the
    // vector must outlive the send.
    packet->data = (uint8_t*)codes.data();
    packet->size = (int)codes.size();
    avcodec_send_packet(ctx, packet);
    AVFrame* frame = av_frame_alloc();
    std::vector<int16_t> out;
    if (avcodec_receive_frame(ctx, frame) == 0) {
        const int16_t* s = (const int16_t*)frame->data[0];
        out.assign(s, s + frame->nb_samples);
    }
    av_frame_free(&frame);
    // Drops the borrowed pointer before the packet is freed; the bytes still belong to the
    // caller's vector.
    packet->data = nullptr;
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
    return out;
}

struct LawCase {
    const char* name;
    // Address of the global plugin pointer, dereferenced only when a test runs, so building the
    // case does not depend on that global being initialised already.
    const tmedia_codec_plugin_def_t* const* plugin;
    AVCodecID av_id;
};

class G711Law : public testing::TestWithParam<LawCase> {};

// libavcodec rounds to the nearest level where the reference conversion truncates within the segment, so
// the two may pick adjacent codes; both must reconstruct every sample within one quantisation step.
TEST_P(G711Law, EncodesEverySampleWithinOneStepOfLibavcodec) {
    CodecGuard g(*GetParam().plugin);
    ASSERT_NE(g.codec, nullptr);
    std::vector<int16_t> pcm(65536);
    // Index 0 holds -32768 and index 65535 holds 32767, so every 16-bit value occurs exactly once.
    for (int i = 0; i < 65536; ++i)
        pcm[i] = (int16_t)(i - 32768);
    void* out = nullptr;
    tsk_size_t out_size = 0;
    ASSERT_EQ(g.codec->plugin->encode(g.codec, pcm.data(), pcm.size() * 2, &out, &out_size), 65536u);
    const uint8_t* ours = (const uint8_t*)out;
    const std::vector<uint8_t> theirs = av_encode(GetParam().av_id, pcm);
    ASSERT_EQ(theirs.size(), 65536u);
    const bool mu = GetParam().av_id == AV_CODEC_ID_PCM_MULAW;
    auto expand = [mu](uint8_t code) {
        return (int)(mu ? tdav_codec_g711_ulaw2linear(code) : tdav_codec_g711_alaw2linear(code));
    };
    int identical = 0;
    for (int i = 0; i < 65536; ++i) {
        // Flipping the lowest code bit gives a neighbouring level in the same segment, so the
        // distance is the local step size. For mu-law 0xFF and 0xFE expand to 0 and 8, a step of
        // 8; higher segments have wider steps.
        const int step = std::abs(expand(ours[i]) - expand(ours[i] ^ 1));
        // The extra 4 or 8 is half the smallest step of the law, 8 for mu-law and 16 for A-law.
        ASSERT_LE(std::abs(expand(ours[i]) - pcm[i]), step + (mu ? 4 : 8)) << "sample " << pcm[i];
        ASSERT_LE(std::abs(expand(ours[i]) - expand(theirs[i])), step) << "sample " << pcm[i];
        identical += ours[i] == theirs[i];
    }
    EXPECT_GT(identical, 32768); // adjacent codes only where the two roundings disagree
    // The plugin's table gives exactly the reference segment conversion.
    for (int i = 0; i < 65536; ++i) {
        const uint8_t reference =
            mu ? tdav_codec_g711_linear2ulaw(pcm[i]) : tdav_codec_g711_linear2alaw(pcm[i]);
        ASSERT_EQ(ours[i], reference) << "sample " << pcm[i];
    }
    tsk_free(&out);
}

TEST_P(G711Law, DecodesEveryCodeAsLibavcodecDoes) {
    CodecGuard g(*GetParam().plugin);
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i)
        codes[i] = (uint8_t)i;
    void* out = nullptr;
    tsk_size_t out_size = 0;
    // Each code byte expands to one 16-bit sample, so 256 codes give 512 bytes. The RTP header
    // argument may be null here.
    ASSERT_EQ(g.codec->plugin->decode(g.codec, codes.data(), codes.size(), &out, &out_size, nullptr), 512u);
    const std::vector<int16_t> ours((int16_t*)out, (int16_t*)out + 256);
    EXPECT_EQ(ours, av_decode(GetParam().av_id, codes));
    tsk_free(&out);
}

TEST_P(G711Law, FrameSizesOddInputAndBufferGrowth) {
    CodecGuard g(*GetParam().plugin);
    std::vector<int16_t> frame(160, 1000);
    void* out = nullptr;
    tsk_size_t capacity = 0;
    EXPECT_EQ(g.codec->plugin->encode(g.codec, frame.data(), 320, &out, &capacity), 160u);
    EXPECT_EQ(capacity, 160u);
    // The sample count is the byte count halved and rounded down: 3 bytes give one code, 1 byte
    // gives none.
    EXPECT_EQ(g.codec->plugin->encode(g.codec, frame.data(), 3, &out, &capacity), 1u); // odd byte ignored
    EXPECT_EQ(g.codec->plugin->encode(g.codec, frame.data(), 1, &out, &capacity), 0u);
    EXPECT_EQ(capacity, 160u); // a smaller frame keeps the larger buffer
    void* pcm = nullptr;
    tsk_size_t pcm_capacity = 0;
    // Still 160 usable codes: the short encodes above rewrote at most the first one, from the same
    // sample value, and kept the buffer.
    EXPECT_EQ(g.codec->plugin->decode(g.codec, out, 160, &pcm, &pcm_capacity, nullptr), 320u);
    EXPECT_EQ(pcm_capacity, 320u);
    EXPECT_EQ(g.codec->plugin->encode(g.codec, nullptr, 320, &out, &capacity), 0u);
    EXPECT_TRUE(g.codec->plugin->sdp_att_match(g.codec, "fmtp", "anything at all"));
    tsk_free(&out);
    tsk_free(&pcm);
}

INSTANTIATE_TEST_SUITE_P(
    Laws, G711Law,
    testing::Values(LawCase{"PCMU", &tdav_codec_pcmu_plugin_def_t, AV_CODEC_ID_PCM_MULAW},
                    LawCase{"PCMA", &tdav_codec_pcma_plugin_def_t, AV_CODEC_ID_PCM_ALAW}),
    [](const auto& info) { return std::string(info.param.name); });

// Mu-law has a level at exactly zero, but A-law does not: zero encodes to 0xD5, which expands to
// 8, the middle of the first interval from 0 to 16.
TEST(G711, SilenceCodes) {
    EXPECT_EQ(tdav_codec_g711_linear2ulaw(0), 0xFF);
    EXPECT_EQ(tdav_codec_g711_linear2alaw(0), 0xD5);
    EXPECT_EQ(tdav_codec_g711_ulaw2linear(0xFF), 0);
    EXPECT_EQ(tdav_codec_g711_alaw2linear(0xD5), 8);
}

TEST(PseudoCodecs, TelephoneEventOffersEvents0To16AndCarriesNoAudio) {
    CodecGuard g(tdav_codec_dtmf_plugin_def_t);
    ASSERT_NE(g.codec, nullptr);
    // The upper-case name shows that the attribute lookup ignores case; the returned string
    // belongs to the caller.
    char* fmtp = g.codec->plugin->sdp_att_get(g.codec, "FMTP");
    ASSERT_NE(fmtp, nullptr);
    EXPECT_STREQ(fmtp, "0-16");
    tsk_free((void**)&fmtp);
    EXPECT_EQ(g.codec->plugin->sdp_att_get(g.codec, "rtpmap"), nullptr);
    EXPECT_TRUE(g.codec->plugin->sdp_att_match(g.codec, "fmtp", "0-11"));
    int16_t pcm[160] = {};
    void* out = nullptr;
    tsk_size_t capacity = 0;
    EXPECT_EQ(g.codec->plugin->encode(g.codec, pcm, sizeof(pcm), &out, &capacity), 0u);
    EXPECT_EQ(g.codec->plugin->decode(g.codec, pcm, sizeof(pcm), &out, &capacity, nullptr), 0u);
    // Neither call allocated anything, so there is no buffer to free.
    EXPECT_EQ(out, nullptr);
    char* rtpmap = tmedia_codec_get_rtpmap(g.codec);
    // A reverse search limited to position 0 is a prefix test, so text after the clock rate is
    // allowed.
    EXPECT_EQ(std::string(rtpmap).rfind("101 telephone-event/8000", 0), 0u);
    tsk_free((void**)&rtpmap);
}

TEST(PseudoCodecs, MsrpAcceptsAnyAttributeAndOffersNone) {
    CodecGuard g(tdav_codec_msrp_plugin_def_t);
    ASSERT_NE(g.codec, nullptr);
    EXPECT_STREQ(g.codec->format, "*");
    EXPECT_TRUE(g.codec->plugin->sdp_att_match(g.codec, "accept-types", "text/plain"));
    // The function pointer itself is null, so code that collects attributes has to test it before
    // calling.
    EXPECT_EQ(g.codec->plugin->sdp_att_get, nullptr);
}

} // namespace
