/*
 * Produces camera frames without a device, from a drawn pattern or a still picture. start() fixes
 * the format, draws the still picture once if there is one, and launches a thread; that thread
 * waits for each frame's due time, draws it as I420, rearranges it into NV12 and hands it to the
 * observer and then the client. stop() wakes the thread and joins it. The observer and the
 * process-wide still picture are shared by all these cameras, each behind a mutex of its own. The
 * stamp writer and reader use the same block constants, so they must change together.
 */
#include "platform/av/SyntheticCamera.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>

#include "kit/dav/video/tdav_producer_video_pattern.h"
#include "platform/av/MovieInfo.h"

namespace zavrel::av {
namespace {

// 32 blocks of 8 pixels make the stamp 256 pixels wide and 8 high.
constexpr int kStampBits = 32, kStampBlock = 8;
// The bounds of video-range luma, far enough apart that the reader can leave a wide undecided band
// between them.
constexpr uint8_t kStampOne = 235, kStampZero = 16;

std::mutex g_observerMutex;
SyntheticFrameObserver g_observer; // guarded by g_observerMutex

std::mutex g_stillMutex;
std::shared_ptr<const SyntheticStillPicture> g_still; // guarded by g_stillMutex

// Returns a shared reference, so a frame being drawn keeps its picture alive while another thread
// replaces it.
std::shared_ptr<const SyntheticStillPicture> stillPicture() {
    std::lock_guard<std::mutex> guard(g_stillMutex);
    return g_still;
}

// The picture centred on mid-grey, cut to the frame; chroma neutral.
void drawStill(const SyntheticStillPicture& still, int width, int height, uint8_t* i420) {
    const size_t lumaSize = size_t(width) * size_t(height);
    memset(i420, 128, lumaSize + 2 * (size_t(width / 2) * size_t(height / 2)));
    // Both offsets are negative when the picture is larger than the frame. A picture 800 wide in a
    // frame 640 wide gives left = -80, so columns 80 to 719 are copied and both sides lose 80.
    const int left = (width - still.width) / 2, top = (height - still.height) / 2;
    for (int row = std::max(0, -top); row < still.height && top + row < height; ++row) {
        const int from = std::max(0, -left), to = std::min(still.width, width - left);
        if (from >= to) break;
        memcpy(i420 + size_t(top + row) * size_t(width) + size_t(left + from),
               still.grey.data() + size_t(row) * size_t(still.width) + size_t(from), size_t(to - from));
    }
}

void notifyObserver(uint64_t index, int64_t captureTimeUs) {
    // The lock is held during the call, which is what makes a replacement wait for it. An observer
    // must therefore not set another observer itself: the mutex is not recursive.
    std::lock_guard<std::mutex> guard(g_observerMutex);
    if (g_observer) g_observer(index, captureTimeUs);
}

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void drawStamp(uint32_t value, int width, int height, uint8_t* luma, int stride) {
    // A frame too small for the whole stamp goes without one; the reader refuses such sizes too.
    if (width < kStampBits * kStampBlock || height < kStampBlock) return;
    for (int bit = 0; bit < kStampBits; ++bit) {
        // The leftmost block holds the highest bit: for value 5, blocks 29 and 31 are bright and
        // the others dark.
        const bool one = (value >> (kStampBits - 1 - bit)) & 1u;
        for (int row = 0; row < kStampBlock; ++row)
            memset(luma + size_t(row) * size_t(stride) + size_t(bit * kStampBlock),
                   one ? kStampOne : kStampZero, kStampBlock);
    }
}

class SyntheticCameraCapture final : public CameraCapture {
public:
    explicit SyntheticCameraCapture(CameraPosition position, std::string picturePath = {})
        : position_(position), picturePath_(std::move(picturePath)) {}
    ~SyntheticCameraCapture() override { stop(); }

    int start(const CameraFormat& asked, CameraClient* client) override {
        // A second start changes nothing: the first client and format stay in use.
        if (running_) return 0;
        if (!client || asked.width < 2 || asked.height < 2 || asked.width > 4096 || asked.height > 4096) {
            why_ = "Invalid capture format or client";
            return -22; // EINVAL
        }
        format_ = asked;
        // Even sizes, as a camera gives them, and a sane rate.
        format_.width &= ~1;
        format_.height &= ~1;
        // The lower bound also keeps the division that gives the frame period away from zero.
        format_.fps = std::clamp(asked.fps, 1, 120);
        if (!picturePath_.empty()) {
            // Read once: every frame shows the same picture.
            const RgbaPicture picture = readMovieInfo(picturePath_).firstFrame;
            if (picture.empty()) {
                why_ = "No picture in " + picturePath_;
                return -22; // EINVAL
            }
            // A full luma plane plus two quarter-size chroma planes; the even sizes make 3 / 2
            // exact.
            still_.resize(size_t(format_.width) * size_t(format_.height) * 3 / 2);
            drawStillFrame(picture.pixels.data(), picture.width, picture.height, format_.width,
                           format_.height, still_.data());
        }
        // The client, format and picture are set before the thread exists, so it reads them
        // without a lock. The client must stay alive until stop() has returned.
        client_ = client;
        stopping_ = false;
        running_ = true;
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "camera"); // pictures are encoded on it too
            run();
        });
        return 0;
    }

    void stop() override {
        {
            // Changing the flag under the mutex keeps the wake-up from falling between the
            // thread's check and its wait.
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        // Waits for a client call in progress, so stop() must not be called from cameraFrame():
        // the thread would be joining itself.
        if (thread_.joinable()) thread_.join();
        running_ = false;
    }

    bool isRunning() const override { return running_; }
    CameraFormat format() const override { return format_; }
    const std::string& why() const override { return why_; }

private:
    void run() {
        const int w = format_.width, h = format_.height;
        // Rounds up to a multiple of 64: a width of 640 keeps 640, while 650 becomes 704.
        const int strideY = (w + kSyntheticStrideAlign - 1) / kSyntheticStrideAlign * kSyntheticStrideAlign;
        // The picture is drawn as I420 at the start of the frame's own buffer and laid out there as NV12
        // with padded rows: only its chroma needs room of its own while it is interleaved.
        std::vector<uint8_t> nv12(size_t(strideY) * h + size_t(strideY) * (h / 2));
        const size_t lumaSize = size_t(w) * h, planeSize = size_t(w / 2) * (h / 2);
        std::vector<uint8_t> chroma(2 * planeSize);
        const auto period = std::chrono::microseconds(1000000 / format_.fps);
        const auto begin = std::chrono::steady_clock::now();
        for (uint64_t index = 0;; ++index) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Due times count from the common start, so drawing time does not add up as drift.
                // At 30 frames a second the period is 33333 us; frame 0 is due at once, and a late
                // frame goes out without waiting. True means a stop was asked for.
                if (wake_.wait_until(lock, begin + period * index, [this] { return stopping_; })) return;
            }
            uint8_t* const picture = nv12.data();
            if (still_.empty())
                drawSyntheticFrame(position_, index, w, h, picture);
            else
                memcpy(picture, still_.data(), lumaSize * 3 / 2);
            // Into NV12 with padded rows, as a camera's buffer looks. The rows move backwards: each only
            // moves further on, onto rows already moved or onto the chroma kept aside.
            memcpy(chroma.data(), picture + lumaSize, chroma.size());
            // Row 0 is already in place. With width 650 and stride 704, row 1 moves from offset
            // 650 to 704 and overlaps itself, hence memmove; going from the top down would
            // overwrite rows not yet moved.
            for (int row = h - 1; row > 0; --row)
                memmove(picture + size_t(row) * strideY, picture + size_t(row) * w, size_t(w));
            const uint8_t* u = chroma.data();
            const uint8_t* v = u + planeSize;
            uint8_t* uv = nv12.data() + size_t(strideY) * h;
            for (int row = 0; row < h / 2; ++row) {
                uint8_t* out = uv + size_t(row) * strideY;
                // NV12 holds U and V in turn, so a chroma row takes as many bytes as a luma row.
                for (int col = 0; col < w / 2; ++col) {
                    out[2 * col] = u[size_t(row) * (w / 2) + col];
                    out[2 * col + 1] = v[size_t(row) * (w / 2) + col];
                }
            }
            CameraFrame frame;
            frame.width = w;
            frame.height = h;
            frame.layout = PixelLayout::NV12;
            // The planes point into a buffer that the next frame overwrites, so the client must
            // use or copy them before cameraFrame() returns.
            frame.planes[0] = nv12.data();
            frame.planes[1] = uv;
            frame.strides[0] = frame.strides[1] = strideY;
            frame.captureTimeUs = nowUs();
            frame.index = index;
            notifyObserver(index, frame.captureTimeUs);
            client_->cameraFrame(frame);
        }
    }

    const CameraPosition position_;
    const std::string picturePath_;
    std::vector<uint8_t> still_; // I420 of the still picture; written before the thread starts
    CameraFormat format_;
    CameraClient* client_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false; // guarded by mutex_
    std::atomic<bool> running_{false};
    std::string why_;
};

} // namespace

std::unique_ptr<CameraCapture> createSyntheticCameraCapture(CameraPosition position) {
    return std::make_unique<SyntheticCameraCapture>(position);
}

std::unique_ptr<CameraCapture> createStillPictureCapture(const std::string& path) {
    // An empty path would select the moving pattern in the constructor's class, so it is swapped
    // for one that is not empty and start() takes the picture branch.
    return std::make_unique<SyntheticCameraCapture>(CameraPosition::Back, path.empty() ? "/" : path);
}

void drawStillFrame(const uint8_t* rgba, int pictureWidth, int pictureHeight, int width, int height,
                    uint8_t* i420) {
    if (!i420 || width < 2 || height < 2) return;
    std::vector<uint8_t> canvas(size_t(width) * size_t(height) * 4);
    // Opaque mid grey, which stays visible around the picture.
    for (size_t i = 0; i < canvas.size(); i += 4) {
        canvas[i] = canvas[i + 1] = canvas[i + 2] = 128;
        canvas[i + 3] = 255;
    }
    if (rgba && pictureWidth > 0 && pictureHeight > 0) {
        // The tighter side decides. A 1000 x 500 picture in a 640 x 480 frame gets 0.9 * 0.64, so
        // about 576 x 288. The clamps below keep very thin pictures at least one pixel wide and
        // high.
        const double scale = 0.9 * std::min(double(width) / pictureWidth, double(height) / pictureHeight);
        const int w = std::clamp(int(pictureWidth * scale), 1, width);
        const int h = std::clamp(int(pictureHeight * scale), 1, height);
        uint8_t* at =
            canvas.data() + (size_t((height - h) / 2) * size_t(width) + size_t((width - w) / 2)) * 4;
        // The byte order does not matter to the scaler: it treats the four channels alike.
        libyuv::ARGBScale(rgba, pictureWidth * 4, pictureWidth, pictureHeight, at, width * 4, w, h,
                          libyuv::kFilterBilinear);
    }
    uint8_t* u = i420 + size_t(width) * size_t(height);
    uint8_t* v = u + size_t(width / 2) * size_t(height / 2);
    // libyuv's "ABGR" is R, G, B, A in memory.
    libyuv::ABGRToI420(canvas.data(), width * 4, i420, width, u, width / 2, v, width / 2, width, height);
}

void setSyntheticFrameObserver(SyntheticFrameObserver observer) {
    std::lock_guard<std::mutex> guard(g_observerMutex);
    g_observer = std::move(observer);
}

void setSyntheticStillPicture(SyntheticStillPicture picture) {
    std::shared_ptr<const SyntheticStillPicture> still;
    // A picture whose bytes do not cover its size is no picture.
    if (picture.width > 0 && picture.height > 0 && picture.width <= 4096 && picture.height <= 4096 &&
        picture.grey.size() >= size_t(picture.width) * size_t(picture.height))
        still = std::make_shared<const SyntheticStillPicture>(std::move(picture));
    // The new picture is built before the lock is taken, so drawing threads wait just for the
    // pointer swap. A refused picture leaves the pointer null, which brings the pattern back.
    std::lock_guard<std::mutex> guard(g_stillMutex);
    g_still = std::move(still);
}

void drawSyntheticFrame(CameraPosition position, uint64_t index, int width, int height, uint8_t* i420) {
    if (!i420 || width <= 0 || height <= 0) return;
    if (const auto still = stillPicture()) {
        drawStill(*still, width, height, i420); // a card held up: the same picture, no stamp
        return;
    }
    tdav_producer_video_pattern_draw(index, unsigned(width), unsigned(height), i420);
    // Inverts luma alone, and before the stamp is drawn, so the stamp reads the same from either
    // camera.
    if (position == CameraPosition::Back) {
        for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
            i420[i] = uint8_t(255 - i420[i]);
    }
    // The stamp carries the low 32 bits of the index.
    drawStamp(uint32_t(index), width, height, i420, width);
}

std::optional<uint32_t> readSyntheticFrameStamp(const uint8_t* luma, int stride, int width, int height) {
    if (!luma || width < kStampBits * kStampBlock || height < kStampBlock) return std::nullopt;
    uint32_t value = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        // The middle of the block, away from the codec's blurred edges.
        unsigned sum = 0;
        // Sums rows and columns 2 to 5 of the block, 16 pixels in all.
        for (int row = 2; row < 6; ++row)
            for (int col = 2; col < 6; ++col)
                sum += luma[size_t(row) * size_t(stride) + size_t(bit * kStampBlock + col)];
        const unsigned mean = sum / 16;
        // A mean of 97 to 159 counts as undecided, and one such block rejects the whole stamp; a
        // bright block dimmed from 235 to 200 still reads as 1.
        if (mean > 96 && mean < 160) return std::nullopt;
        value = (value << 1) | (mean >= 160 ? 1u : 0u);
    }
    return value;
}

} // namespace zavrel::av
