// Checks the pictures a call decodes against the synthetic camera of the other side: each picture's
// stamp says which frame it is, and the picture must look like the frame the camera drew under that
// number (front camera, or the back one with its brightness inverted).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zavrel::engine {
class NgnAVSession;
class NgnProxyVideoConsumer;
} // namespace zavrel::engine

namespace sip_test {

class DecodedVideoCheck {
public:
    // Taps the call's video consumer (the call must be wired); attached() is false when it has none.
    explicit DecodedVideoCheck(const zavrel::engine::NgnAVSession& call);
    ~DecodedVideoCheck();
    DecodedVideoCheck(const DecodedVideoCheck&) = delete;
    DecodedVideoCheck& operator=(const DecodedVideoCheck&) = delete;

    bool attached() const { return consumer_ != nullptr; }
    // Pictures that matched a frame of the front (back) camera with a higher stamp than the picture
    // before them from the same camera.
    size_t risingFront() const;
    size_t risingBack() const;
    // True while every stamped picture looked like its frame (a tenth may be damaged, as the first ones
    // after a key frame or a bit-rate change can be) and no stamp of a camera went backwards.
    bool clean() const;
    // Stamped pictures that did not look like their frame, and stamps that went backwards.
    size_t mismatched() const;
    size_t backwards() const;
    // Pictures that matched their frame only once turned back: the sender's picture arrived turned.
    size_t turned() const;
    std::string summary() const;

private:
    void see(const uint8_t* bgrx, int decodedWidth, int decodedHeight);

    std::shared_ptr<zavrel::engine::NgnProxyVideoConsumer> consumer_;
    mutable std::mutex lock_; // guards the counts below
    size_t unstamped_ = 0, matched_ = 0, mismatched_ = 0, backwards_ = 0, turned_ = 0;
    size_t risingFront_ = 0, risingBack_ = 0;
    int lastCamera_ = -1; // 0 front, 1 back
    uint32_t lastStamp_ = 0;
    double worstDifference_ = 0;
    std::string lastSize_;
    // Decode thread only.
    std::vector<uint8_t> decoded_, luma_, expected_;
    int turns_ = 0; // quarter turns that brought the last picture back upright
};

} // namespace sip_test
