/*
 * Captures video from a V4L2 device node and lists the nodes that can do so. start() opens the
 * node, negotiates format and rate, maps the driver's buffers, starts streaming and launches a
 * thread. That thread polls, takes a filled buffer, passes the picture to the client and queues
 * the buffer again. Planar formats go out straight from the mapped memory, others through a
 * conversion to I420. stop() joins the thread before it releases the device, because the thread
 * uses the descriptor and the mappings without a lock. Focus modes are turned into control writes
 * by a function that needs no device.
 */
#include "platform/av/V4l2Camera.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <libyuv.h>

#include "kit/base/tsk_debug.h"

namespace zavrel::av {
namespace {

// Repeats a call that a signal interrupted, up to 100 times. On failure it returns -1 and leaves
// errno for the caller to report.
int xioctl(int fd, unsigned long request, void* arg) {
    for (int tries = 0; tries < 100; ++tries) {
        const int r = ioctl(fd, request, arg);
        if (r != -1 || errno != EINTR) return r;
    }
    return -1;
}

int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Pixel formats in the order we prefer them: planar 4:2:0 needs no conversion.
constexpr uint32_t kFormats[] = {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY,
                                 V4L2_PIX_FMT_MJPEG};

class V4l2CameraCapture final : public CameraCapture {
public:
    explicit V4l2CameraCapture(std::string path) : path_(std::move(path)) {}
    ~V4l2CameraCapture() override { stop(); }

    int start(const CameraFormat& asked, CameraClient* client) override {
        if (running_) return 0;
        if (!client) return fail(-EINVAL, "No client");
        format_ = asked;
        // Non-blocking, so taking a buffer fails with EAGAIN when none is ready and the thread
        // does its waiting in poll(), where it can notice a stop.
        fd_ = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return fail(-errno, "Cannot open " + path_ + ": " + strerror(errno));
        // configure() can fail with some buffers already mapped; closeDevice() copes with any such
        // half-built state.
        if (const int r = configure(asked); r != 0) {
            closeDevice();
            return r;
        }
        // Needs the open descriptor, and runs before the thread starts.
        readFocusControls();
        client_ = client;
        stopping_ = false;
        running_ = true;
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "camera"); // pictures are encoded on it too
            run();
        });
        return 0;
    }

    bool supportsFocus() const override { return focusControls_.any(); }
    FocusMode focusMode() const override { return focusMode_; }
    bool setFocusMode(FocusMode mode) override {
        // No value means the device cannot do this mode. An empty list means that nothing has to
        // be written, and the mode is then accepted as it is.
        const auto settings = v4l2FocusSettings(focusControls_, mode);
        if (!settings || fd_ < 0) return false;
        for (const auto& [id, value] : *settings) {
            v4l2_control control{id, value};
            // Controls are written in list order. A refusal ends the loop: earlier writes stay in
            // effect and focusMode_ keeps its former value.
            if (xioctl(fd_, VIDIOC_S_CTRL, &control) < 0) {
                TSK_DEBUG_WARN("%s: focus control %u refused: %s", path_.c_str(), id, strerror(errno));
                return false;
            }
        }
        focusMode_ = mode;
        return true;
    }

    void stop() override {
        // The thread sees the flag after its current poll, which lasts at most 100 ms, or after
        // the client call in progress. That is why a client must not call stop() from its
        // callback.
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        closeDevice();
        running_ = false;
    }

    bool isRunning() const override { return running_; }
    CameraFormat format() const override { return format_; }
    const std::string& why() const override { return why_; }

private:
    // Starts as MAP_FAILED, so that cleanup can tell buffers that were never mapped.
    struct Buffer {
        void* start = MAP_FAILED;
        size_t length = 0;
    };

    // Keeps the reason for why(), logs it, and passes the negative errno code through so that
    // callers can return it directly.
    int fail(int code, std::string why) {
        why_ = std::move(why);
        TSK_DEBUG_ERROR("%s", why_.c_str());
        return code;
    }

    int configure(const CameraFormat& asked) {
        v4l2_capability cap{};
        if (xioctl(fd_, VIDIOC_QUERYCAP, &cap) < 0) return fail(-errno, path_ + " is not a V4L2 device");
        // The general capabilities cover the whole physical device; device_caps, where present,
        // describes just the node that was opened.
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            return fail(-ENODEV, path_ + " does not stream video");
        bool chosen = false;
        for (uint32_t pixfmt : kFormats) {
            v4l2_format fmt{};
            fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            fmt.fmt.pix.width = uint32_t(asked.width);
            fmt.fmt.pix.height = uint32_t(asked.height);
            fmt.fmt.pix.pixelformat = pixfmt;
            fmt.fmt.pix.field = V4L2_FIELD_ANY;
            // The driver may adjust the size and still succeed, so the values it writes back are
            // the ones that count. A format it refuses or replaces moves the loop on to the next
            // one.
            if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) continue;
            if (fmt.fmt.pix.pixelformat != pixfmt) continue; // the driver offered another one
            pix_ = fmt.fmt.pix;
            chosen = true;
            break;
        }
        if (!chosen) return fail(-ENOTSUP, path_ + " offers no pixel format we can read");
        // Reports the size really granted, which can differ from the one asked for.
        format_.width = int(pix_.width);
        format_.height = int(pix_.height);
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = 1;
        parm.parm.capture.timeperframe.denominator = uint32_t(std::max(asked.fps, 1));
        // The interval is in seconds per frame, so the rate is its inverse, rounded down:
        // 1001/30000 gives 29. If the driver refuses the call, the asked rate stays in format_.
        if (xioctl(fd_, VIDIOC_S_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator)
            format_.fps =
                int(parm.parm.capture.timeperframe.denominator / parm.parm.capture.timeperframe.numerator);

        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        // The driver may grant another number than four. Two are the least accepted, so that one
        // can be filled while the other is with the client.
        if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count < 2)
            return fail(-ENOMEM, path_ + ": no capture buffers");
        buffers_.resize(req.count);
        for (uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            buf.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buf) < 0) return fail(-errno, path_ + ": buffer query failed");
            buffers_[i].length = buf.length;
            // The offset comes from the query just made and identifies this buffer to mmap; it is
            // no position in a file.
            buffers_[i].start =
                mmap(nullptr, buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buf.m.offset);
            if (buffers_[i].start == MAP_FAILED) return fail(-errno, path_ + ": cannot map a buffer");
            // Buffers are handed to the driver before streaming starts, so it has somewhere to put
            // the first pictures.
            if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) return fail(-errno, path_ + ": cannot queue a buffer");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return fail(-errno, path_ + ": cannot start streaming");
        // Set after streaming has really begun, so closeDevice() does not switch off a stream that
        // never ran.
        streaming_ = true;
        return 0;
    }

    bool hasControl(uint32_t id) const {
        v4l2_queryctrl query{};
        query.id = id;
        // A control the driver lists but marks as disabled counts as absent.
        return xioctl(fd_, VIDIOC_QUERYCTRL, &query) == 0 && !(query.flags & V4L2_CTRL_FLAG_DISABLED);
    }

    void readFocusControls() {
        focusControls_.continuousAuto = hasControl(V4L2_CID_FOCUS_AUTO);
        focusControls_.autoFocusStart = hasControl(V4L2_CID_AUTO_FOCUS_START);
        // The device may have been left in either state, so the starting mode is read from it;
        // without continuous focus, or when the read fails, it counts as Locked.
        v4l2_control control{V4L2_CID_FOCUS_AUTO, 0};
        focusMode_ =
            focusControls_.continuousAuto && xioctl(fd_, VIDIOC_G_CTRL, &control) == 0 && control.value
                ? FocusMode::Continuous
                : FocusMode::Locked;
    }

    // Stops the stream, then unmaps, then closes, so the driver no longer fills memory that is
    // going away. Resetting fd_ makes a repeated call do nothing, as when the destructor follows
    // an explicit stop().
    void closeDevice() {
        if (fd_ < 0) return;
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (auto& b : buffers_)
            if (b.start != MAP_FAILED) munmap(b.start, b.length);
        buffers_.clear();
        close(fd_);
        fd_ = -1;
    }

    void run() {
        // The index grows with each buffer passed to deliver(). A picture dropped in there leaves
        // a gap in the numbers; a buffer flagged as faulty by the driver does not.
        for (uint64_t index = 0; !stopping_;) {
            pollfd pfd{fd_, POLLIN, 0};
            const int ready = poll(&pfd, 1, 100); // wakes to see a stop
            if (ready < 0 && errno == EINTR) continue;
            // An error or a hang-up ends the thread after telling the client; the device itself
            // stays open until stop().
            if (ready < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) {
                client_->cameraLost(path_ + ": the device stopped");
                return;
            }
            if (ready == 0) continue;
            v4l2_buffer buf{};
            buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buf.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &buf) < 0) {
                // Nothing to take after all, so poll again.
                if (errno == EAGAIN) continue;
                client_->cameraLost(path_ + ": " + strerror(errno));
                return;
            }
            if (buf.index < buffers_.size() && !(buf.flags & V4L2_BUF_FLAG_ERROR))
                deliver(static_cast<const uint8_t*>(buffers_[buf.index].start), buf.bytesused, index++);
            // Handing the buffer back lets the driver overwrite it, so this has to follow
            // deliver(). Faulty buffers go back too, or the driver would run out of them.
            if (xioctl(fd_, VIDIOC_QBUF, &buf) < 0) {
                client_->cameraLost(path_ + ": cannot queue a buffer again");
                return;
            }
        }
    }

    // Describes the picture to the client without copying planar data, so the planes are valid
    // just until cameraFrame() returns. A picture that is too short for its format is dropped.
    void deliver(const uint8_t* data, size_t size, uint64_t index) {
        const int w = int(pix_.width), h = int(pix_.height);
        // Rows may be padded; a driver that reports no row length is taken to pack them tightly.
        const int stride = pix_.bytesperline ? int(pix_.bytesperline) : w;
        CameraFrame frame;
        frame.width = w;
        frame.height = h;
        frame.captureTimeUs = nowUs();
        frame.index = index;
        switch (pix_.pixelformat) {
        case V4L2_PIX_FMT_NV12:
            // At stride 640 and height 480 this asks for 460800 bytes: 307200 of luma and half as
            // many of interleaved chroma.
            if (size < size_t(stride) * size_t(h) * 3 / 2) return;
            frame.layout = PixelLayout::NV12;
            frame.planes[0] = data;
            frame.planes[1] = data + size_t(stride) * size_t(h);
            frame.strides[0] = frame.strides[1] = stride;
            break;
        case V4L2_PIX_FMT_YUV420: {
            // Each chroma plane has half the luma stride and half the rows, with U before V.
            const int cstride = stride / 2;
            if (size < size_t(stride) * size_t(h) + 2 * size_t(cstride) * size_t(h / 2)) return;
            frame.layout = PixelLayout::I420;
            frame.planes[0] = data;
            frame.planes[1] = data + size_t(stride) * size_t(h);
            frame.planes[2] = frame.planes[1] + size_t(cstride) * size_t(h / 2);
            frame.strides[0] = stride;
            frame.strides[1] = frame.strides[2] = cstride;
            break;
        }
        default: {
            // The output is packed without padding. The vector keeps its memory between frames, so
            // the size stays the same and later pictures need no new allocation.
            converted_.resize(size_t(w) * size_t(h) * 3 / 2);
            uint8_t* y = converted_.data();
            uint8_t* u = y + size_t(w) * size_t(h);
            uint8_t* v = u + size_t(w / 2) * size_t(h / 2);
            // Stays -1 when a packed picture is too short, which drops it like a failed
            // conversion. MJPEG has no fixed length, so its byte count goes to the decoder
            // instead.
            int r = -1;
            if (pix_.pixelformat == V4L2_PIX_FMT_YUYV && size >= size_t(stride) * size_t(h))
                r = libyuv::YUY2ToI420(data, stride, y, w, u, w / 2, v, w / 2, w, h);
            else if (pix_.pixelformat == V4L2_PIX_FMT_UYVY && size >= size_t(stride) * size_t(h))
                r = libyuv::UYVYToI420(data, stride, y, w, u, w / 2, v, w / 2, w, h);
            else if (pix_.pixelformat == V4L2_PIX_FMT_MJPEG)
                r = libyuv::MJPGToI420(data, size, y, w, u, w / 2, v, w / 2, w, h, w, h);
            if (r != 0) return; // a damaged picture: skip it
            frame.layout = PixelLayout::I420;
            frame.planes[0] = y;
            frame.planes[1] = u;
            frame.planes[2] = v;
            frame.strides[0] = w;
            frame.strides[1] = frame.strides[2] = w / 2;
        }
        }
        client_->cameraFrame(frame);
    }

    const std::string path_;
    int fd_ = -1;
    bool streaming_ = false;
    v4l2_pix_format pix_{};
    std::vector<Buffer> buffers_;
    std::vector<uint8_t> converted_; // capture thread only
    CameraFormat format_;
    CameraClient* client_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
    std::string why_;
    V4l2FocusControls focusControls_;                     // set at start
    // Atomic, as it may be read while another thread sets the mode.
    std::atomic<FocusMode> focusMode_{FocusMode::Locked}; // the last mode set
};

} // namespace

std::unique_ptr<CameraCapture> createV4l2CameraCapture(const std::string& path) {
    return std::make_unique<V4l2CameraCapture>(path);
}

// Gives the controls to write, in order, for a mode. No value means that the mode is out of reach,
// whereas an empty list means it already holds.
std::optional<std::vector<std::pair<uint32_t, int32_t>>> v4l2FocusSettings(const V4l2FocusControls& controls,
                                                                           FocusMode mode) {
    using Settings = std::vector<std::pair<uint32_t, int32_t>>;
    switch (mode) {
    case FocusMode::Locked:
        if (controls.continuousAuto) return Settings{{V4L2_CID_FOCUS_AUTO, 0}};
        if (controls.autoFocusStart) return Settings{}; // it holds still between one-shot focuses
        return std::nullopt;
    case FocusMode::Auto:
        if (controls.autoFocusStart) {
            Settings s;
            // Continuous focus is switched off first, so that it does not compete with the single
            // focus run started next.
            if (controls.continuousAuto) s.push_back({V4L2_CID_FOCUS_AUTO, 0});
            s.push_back({V4L2_CID_AUTO_FOCUS_START, 1});
            return s;
        }
        // Without a one-shot control, continuous focus stands in for Auto.
        if (controls.continuousAuto) return Settings{{V4L2_CID_FOCUS_AUTO, 1}};
        return std::nullopt;
    case FocusMode::Continuous:
        if (controls.continuousAuto) return Settings{{V4L2_CID_FOCUS_AUTO, 1}};
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<CameraDevice> v4l2CameraDevices() {
    std::vector<CameraDevice> out;
    // Node numbers can have gaps, so a missing one is skipped and does not end the search. Nodes
    // that cannot be opened for reading and writing are left out as well.
    for (int n = 0; n < 64; ++n) {
        const std::string path = "/dev/video" + std::to_string(n);
        const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        v4l2_capability cap{};
        const bool ok = xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
        close(fd);
        if (!ok) continue;
        const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        // Metadata and output nodes of the same camera are left out.
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) continue;
        CameraDevice device;
        device.uniqueId = path;
        // The length is bounded by the field, so a name that fills it without a terminator is not
        // read past its end.
        device.name = std::string(reinterpret_cast<const char*>(cap.card),
                                  strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        // V4L2 capabilities do not tell which way a camera faces, so the order found decides: the
        // first is Front, the second Back, later ones Unspecified.
        device.position = out.empty()       ? CameraPosition::Front
                          : out.size() == 1 ? CameraPosition::Back
                                            : CameraPosition::Unspecified;
        out.push_back(std::move(device));
    }
    return out;
}

} // namespace zavrel::av
