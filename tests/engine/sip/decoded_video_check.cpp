#include "tests/engine/sip/decoded_video_check.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <utility>

#include "engine/media/NgnCallVideoPlugins.h"
#include "engine/media/NgnProxyVideoConsumer.h"
#include "engine/sip/NgnAVSession.h"
#include "platform/av/SyntheticCamera.h"

namespace sip_test {

namespace {
// Mean absolute luma difference up to which a decoded picture counts as the frame drawn: codecs at
// the call's bit rates stay in single figures, another frame of the pattern or the other camera is far
// above.
constexpr double kMaxDifference = 24;

// The luma plane turned by quarter turns clockwise into out; the turned width and height.
std::pair<int, int> turn(const std::vector<uint8_t>& in, int w, int h, int quarterTurns,
                         std::vector<uint8_t>& out) {
    out.resize(in.size());
    const size_t W = size_t(w), H = size_t(h);
    switch (quarterTurns & 3) {
    case 0:
        out = in;
        return {w, h};
    case 1: // out is h wide, w high
        for (size_t y = 0; y < W; ++y)
            for (size_t x = 0; x < H; ++x)
                out[y * H + x] = in[(H - 1 - x) * W + y];
        return {h, w};
    case 2:
        for (size_t y = 0; y < H; ++y)
            for (size_t x = 0; x < W; ++x)
                out[y * W + x] = in[(H - 1 - y) * W + (W - 1 - x)];
        return {w, h};
    default:
        for (size_t y = 0; y < W; ++y)
            for (size_t x = 0; x < H; ++x)
                out[y * H + x] = in[x * W + (W - 1 - y)];
        return {h, w};
    }
}
} // namespace

DecodedVideoCheck::DecodedVideoCheck(const zavrel::engine::NgnAVSession& call) {
    auto end = std::dynamic_pointer_cast<zavrel::engine::NgnProxyCallVideoConsumer>(call.getVideoConsumer());
    if (end) consumer_ = end->consumer();
    if (consumer_)
        consumer_->setFrameTap(
            [this](const uint8_t* bgrx, int width, int height) { see(bgrx, width, height); });
}

DecodedVideoCheck::~DecodedVideoCheck() {
    if (consumer_) consumer_->setFrameTap(nullptr);
}

void DecodedVideoCheck::see(const uint8_t* bgrx, int decodedWidth, int decodedHeight) {
    const size_t pixels = size_t(decodedWidth) * size_t(decodedHeight);
    decoded_.resize(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const int b = bgrx[4 * i], g = bgrx[4 * i + 1], r = bgrx[4 * i + 2];
        decoded_[i] = uint8_t(std::clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, 0, 255));
    }
    // The decoder may have turned the picture as the sender's rotation said: turn it back to the
    // camera's frame (the last turn that worked first). A dark corner reads as stamp 0, so a turn counts
    // only when the picture also looks like the frame of its stamp.
    bool stamped = false;
    std::optional<uint32_t> stamp;
    int camera = 0;
    double difference = 1e9;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int turns = (turns_ + attempt) & 3;
        const auto [width, height] = turn(decoded_, decodedWidth, decodedHeight, turns, luma_);
        const auto read = zavrel::av::readSyntheticFrameStamp(luma_.data(), width, width, height);
        if (!read) continue;
        stamped = true;
        // The back camera's frame is the front one's with the brightness inverted (the stamp aside).
        expected_.resize(pixels * 3 / 2);
        zavrel::av::drawSyntheticFrame(zavrel::av::CameraPosition::Front, *read, width, height,
                                       expected_.data());
        uint64_t front = 0, back = 0;
        for (size_t i = 0; i < pixels; ++i) {
            front += uint64_t(std::abs(int(luma_[i]) - int(expected_[i])));
            back += uint64_t(std::abs(int(luma_[i]) - (255 - int(expected_[i]))));
        }
        const double here = double(std::min(front, back)) / double(pixels);
        if (here < difference) {
            difference = here;
            camera = front <= back ? 0 : 1;
            stamp = read;
        }
        if (here <= kMaxDifference) {
            turns_ = turns;
            break;
        }
    }
    if (!stamped) {
        std::lock_guard<std::mutex> guard(lock_);
        ++unstamped_;
        return;
    }

    std::lock_guard<std::mutex> guard(lock_);
    lastSize_ = std::to_string(decodedWidth) + "x" + std::to_string(decodedHeight) + " turned back " +
                std::to_string(90 * turns_);
    worstDifference_ = std::max(worstDifference_, difference);
    if (difference > kMaxDifference) {
        ++mismatched_;
        return;
    }
    ++matched_;
    if (turns_ != 0) ++turned_;
    if (camera == lastCamera_) {
        if (*stamp > lastStamp_)
            ++(camera == 0 ? risingFront_ : risingBack_);
        else
            ++backwards_;
    }
    lastCamera_ = camera;
    lastStamp_ = *stamp;
}

size_t DecodedVideoCheck::risingFront() const {
    std::lock_guard<std::mutex> guard(lock_);
    return risingFront_;
}

size_t DecodedVideoCheck::risingBack() const {
    std::lock_guard<std::mutex> guard(lock_);
    return risingBack_;
}

bool DecodedVideoCheck::clean() const {
    std::lock_guard<std::mutex> guard(lock_);
    return backwards_ == 0 && mismatched_ * 10 <= matched_;
}

size_t DecodedVideoCheck::mismatched() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mismatched_;
}

size_t DecodedVideoCheck::backwards() const {
    std::lock_guard<std::mutex> guard(lock_);
    return backwards_;
}

size_t DecodedVideoCheck::turned() const {
    std::lock_guard<std::mutex> guard(lock_);
    return turned_;
}

std::string DecodedVideoCheck::summary() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::ostringstream out;
    out << "decoded " << lastSize_ << ": matched " << matched_ << " (rising front " << risingFront_
        << ", back " << risingBack_ << "), mismatched " << mismatched_ << ", unstamped " << unstamped_
        << ", backwards " << backwards_ << ", turned " << turned_ << ", last stamp " << lastStamp_
        << ", worst difference " << worstDifference_;
    return out.str();
}

} // namespace sip_test
