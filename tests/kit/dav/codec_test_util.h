// Creating codec plugins in tests through the real registry, and running PCM through them.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/base/tsk_memory.h"
#include "kit/media/tmedia_codec.h"
#include "kit/rtp/trtp_rtp_header.h"

namespace zavrel::test {

// A registered and opened codec of the plugin; released by the destructor.
class CodecHandle {
public:
    // If the format can't be created or belongs to another plugin, codec_ ends up null and get()
    // returns null. A test has to check get() before encode() or decode(), which use codec_
    // directly.
    explicit CodecHandle(const tmedia_codec_plugin_def_t* plugin) {
        tmedia_codec_plugin_register(plugin);
        codec_ = tmedia_codec_create(plugin->format);
        if (codec_ && codec_->plugin != plugin)
            TSK_OBJECT_SAFE_FREE(codec_); // another plugin holds the format
        if (codec_) tmedia_codec_open(codec_);
    }
    ~CodecHandle() {
        tsk_object_unref(codec_);
        tsk_free(&out_);
    }
    // A copy would unref the same codec and free the same out_ a second time.
    CodecHandle(const CodecHandle&) = delete;
    CodecHandle& operator=(const CodecHandle&) = delete;
    tmedia_codec_t* get() const { return codec_; }

    std::vector<uint8_t> encode(const void* pcm, size_t bytes) {
        // encode() and decode() share out_ and capacity_, passed by address so that the plugin can
        // replace the buffer. The result is copied out, so it outlives the next call.
        tsk_size_t n = codec_->plugin->encode(codec_, pcm, bytes, &out_, &capacity_);
        return std::vector<uint8_t>((uint8_t*)out_, (uint8_t*)out_ + n);
    }
    std::vector<int16_t> decode(const std::vector<uint8_t>& payload, uint16_t seq = 0) {
        trtp_rtp_header_t* header = trtp_rtp_header_create(1, seq, 0, 0, tsk_false);
        tsk_size_t n =
            codec_->plugin->decode(codec_, payload.data(), payload.size(), &out_, &capacity_, header);
        tsk_object_unref(header);
        // n counts bytes: 320 bytes become 160 samples.
        return std::vector<int16_t>((int16_t*)out_, (int16_t*)out_ + n / 2);
    }
    size_t lastDecodedBytes(const std::vector<uint8_t>& payload, uint16_t seq) {
        return decode(payload, seq).size() * 2;
    }

private:
    tmedia_codec_t* codec_ = nullptr;
    void* out_ = nullptr;
    tsk_size_t capacity_ = 0;
};

} // namespace zavrel::test
