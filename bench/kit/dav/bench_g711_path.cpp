// One 20 ms G.711 packet through the send path (encode, packetise, serialise) and the receive path
// (deserialise, jitter buffer, decode), each next to the same work done by libavcodec's G.711 codec with a
// bare 12-byte RTP header written or read by hand.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/dav/audio/tdav_consumer_audio.h"
#include "kit/dav/audio/tdav_wav_plugins.h"
#include "kit/dav/codecs/g711/tdav_codec_g711.h"
#include "kit/rtp/trtp_rtp_packet.h"
#include "tests/fixtures/audio_playout_buffer.h"

namespace {

constexpr int kSamples = 160; // 20 ms at 8 kHz

// Three sines at about 395, 2165 and 3692 Hz for 8 kHz sampling. The amplitudes add up to 8800 at
// most, so the cast to 16 bits cannot overflow.
std::vector<int16_t> speech_like_frame() {
    std::vector<int16_t> pcm(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        pcm[i] = (int16_t)(6000 * std::sin(i * 0.31) + 2500 * std::sin(i * 1.7) + 300 * std::sin(i * 2.9));
    }
    return pcm;
}

void register_plugins() {
    // Both benchmarks of our own path call this, in whichever order they are selected; the flag
    // makes the registration happen once per process.
    static bool done = false;
    if (done) return;
    done = true;
    tmedia_codec_plugin_register(tdav_codec_pcmu_plugin_def_t);
    tmedia_consumer_plugin_register(tdav_consumer_wav_plugin_def_t);
    tmedia_jitterbuffer_plugin_register(zavrel::test::audio_playout_buffer_plugin_def_t);
}

// Writes the fixed 12-byte RTP header, so `out` needs at least that much room. 0x80 is version 2
// without padding, extension or contributing sources; the zero after it is a clear marker and
// payload type 0, PCMU.
void write_header(uint8_t* out, uint16_t seq, uint32_t ts, uint32_t ssrc) {
    out[0] = 0x80;
    out[1] = 0;
    // Network byte order: sequence number 0x1234 is written as 0x12, 0x34. The loops below do the
    // same for 32 bits with shifts of 24, 16, 8 and 0.
    out[2] = (uint8_t)(seq >> 8);
    out[3] = (uint8_t)seq;
    for (int i = 0; i < 4; ++i)
        out[4 + i] = (uint8_t)(ts >> (24 - 8 * i));
    for (int i = 0; i < 4; ++i)
        out[8 + i] = (uint8_t)(ssrc >> (24 - 8 * i));
}

// ---- send path ---------------------------------------------------------------------------------------

void BM_Send_Ours(benchmark::State& state) {
    register_plugins();
    tmedia_codec_t* codec = tmedia_codec_create("0");
    const auto pcm = speech_like_frame();
    // Kept across iterations and handed back to the encoder each time, then freed once after the
    // loop.
    void* encoded = nullptr;
    tsk_size_t encoded_size = 0;
    std::vector<uint8_t> wire(1500);
    uint16_t seq = 0;
    uint32_t ts = 0;
    for (auto _ : state) {
        // The input size is in bytes: 160 samples are 320 bytes and encode to 160.
        const tsk_size_t n =
            codec->plugin->encode(codec, pcm.data(), pcm.size() * 2, &encoded, &encoded_size);
        trtp_rtp_packet_t* packet = trtp_rtp_packet_create(0x11223344, seq++, ts, 0, tsk_false);
        // The RTP timestamp counts samples, so it advances by 160 for each packet, while the
        // sequence number advances by 1.
        ts += kSamples;
        trtp_rtp_packet_set_payload_ref(packet, encoded, n);
        benchmark::DoNotOptimize(trtp_rtp_packet_serialize_to(packet, wire.data(), wire.size()));
        // Released before the next pass encodes into the buffer its payload was set from.
        tsk_object_unref(packet);
    }
    tsk_free(&encoded);
    tsk_object_unref(codec);
}
BENCHMARK(BM_Send_Ours);

void BM_Send_Reference_Libavcodec(benchmark::State& state) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PCM_MULAW);
    AVCodecContext* ctx = avcodec_alloc_context3(encoder);
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    avcodec_open2(ctx, encoder, nullptr);
    AVFrame* frame = av_frame_alloc();
    // PCM has no fixed frame size, so the frame carries its own sample count. Count, format and
    // channel layout must be set before av_frame_get_buffer, which sizes the allocation from them.
    frame->nb_samples = kSamples;
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&frame->ch_layout, 1);
    av_frame_get_buffer(frame, 0);
    const auto pcm = speech_like_frame();
    AVPacket* packet = av_packet_alloc();
    std::vector<uint8_t> wire(1500);
    uint16_t seq = 0;
    uint32_t ts = 0;
    for (auto _ : state) {
        std::memcpy(frame->data[0], pcm.data(), pcm.size() * 2);
        avcodec_send_frame(ctx, frame);
        // Needs no loop: the PCM encoder gives one packet for each frame.
        avcodec_receive_packet(ctx, packet);
        write_header(wire.data(), seq++, ts, 0x11223344);
        ts += kSamples;
        // The payload follows the 12 header bytes, 172 bytes in all, well within the 1500 of the
        // buffer.
        std::memcpy(wire.data() + 12, packet->data, (size_t)packet->size);
        benchmark::DoNotOptimize(wire.data());
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_Send_Reference_Libavcodec);

// ---- receive path ------------------------------------------------------------------------------------

// The wire bytes of a run of consecutive PCMU packets.
std::vector<std::vector<uint8_t>> wire_packets(int count) {
    // All packets carry the same 20 ms of sound; only the sequence number and the timestamp (0,
    // 160, 320 and so on) differ. Both receive benchmarks read these bytes, so they decode the
    // same input.
    const auto pcm = speech_like_frame();
    std::vector<std::vector<uint8_t>> out;
    for (int k = 0; k < count; ++k) {
        std::vector<uint8_t> bytes(12 + kSamples);
        write_header(bytes.data(), (uint16_t)k, (uint32_t)(k * kSamples), 0x55667788);
        for (int i = 0; i < kSamples; ++i)
            bytes[12 + i] = tdav_codec_g711_linear2ulaw(pcm[i]);
        out.push_back(std::move(bytes));
    }
    return out;
}

void BM_Receive_Ours(benchmark::State& state) {
    register_plugins();
    tmedia_consumer_t* consumer = tmedia_consumer_create(tmedia_audio, 1);
    tmedia_jitterbuffer_t* jb = tmedia_jitterbuffer_create(tmedia_audio);
    // The jitter buffer is initialised before the consumer gets it, and both are in place before
    // the first packet is put.
    tmedia_jitterbuffer_init(jb);
    tdav_consumer_audio_t* audio = TDAV_CONSUMER_AUDIO(consumer);
    tdav_consumer_audio_attach_jitterbuffer(audio, jb);
    // 4096 packets are almost 82 s of sound. The count must stay a power of two, because the loop
    // wraps its index with a mask: 4096 & 4095 is 0.
    const auto packets = wire_packets(1 << 12);
    std::vector<uint8_t> out(kSamples * 2);
    size_t k = 0;
    for (auto _ : state) {
        const auto& bytes = packets[k++ & (packets.size() - 1)];
        trtp_rtp_packet_t* packet = trtp_rtp_packet_deserialize(bytes.data(), bytes.size());
        // One packet goes in and 20 ms come out in each pass, so input and playout advance at the
        // same pace. The payload pointer is taken from the packet, which is therefore released
        // only afterwards.
        tdav_consumer_audio_put(audio, packet->payload.data_const, packet->payload.size, packet->header);
        benchmark::DoNotOptimize(tdav_consumer_audio_get(audio, out.data(), out.size()));
        tsk_object_unref(packet);
    }
    tsk_object_unref(jb);
    tsk_object_unref(consumer);
}
BENCHMARK(BM_Receive_Ours);

void BM_Receive_Reference_Libavcodec(benchmark::State& state) {
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_PCM_MULAW);
    AVCodecContext* ctx = avcodec_alloc_context3(decoder);
    ctx->sample_rate = 8000;
    // Raw PCM carries no stream header, so the decoder has to be told the channel count before it
    // is opened.
    av_channel_layout_default(&ctx->ch_layout, 1);
    avcodec_open2(ctx, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto packets = wire_packets(1 << 12);
    std::vector<uint8_t> out(kSamples * 2);
    size_t k = 0;
    for (auto _ : state) {
        const auto& bytes = packets[k++ & (packets.size() - 1)];
        // Bare header read: version, payload type, sequence number, timestamp, then the payload.
        const bool valid = (bytes[0] >> 6) == 2;
        const uint16_t seq = (uint16_t)(bytes[2] << 8 | bytes[3]);
        // Nothing else uses the two header fields, so without these calls the compiler could drop
        // the reads that are to be measured.
        benchmark::DoNotOptimize(valid);
        benchmark::DoNotOptimize(seq);
        packet->data = (uint8_t*)bytes.data() + 12;
        // What is left after the header: 172 - 12 = 160 bytes, one per sample.
        packet->size = (int)bytes.size() - 12;
        avcodec_send_packet(ctx, packet);
        avcodec_receive_frame(ctx, frame);
        // 160 decoded samples of two bytes fill the 320-byte buffer exactly.
        std::memcpy(out.data(), frame->data[0], (size_t)frame->nb_samples * 2);
        benchmark::DoNotOptimize(out.data());
        av_frame_unref(frame);
    }
    // The bytes belong to the packet vectors, so the packet lets go of them before it is freed.
    packet->data = nullptr;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_Receive_Reference_Libavcodec);

} // namespace
