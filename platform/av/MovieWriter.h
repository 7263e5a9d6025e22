// Writes BGRA pictures into a QuickTime movie (MP4 for an ".mp4" name) with one H.264 track: each
// picture is converted to YUV 4:2:0 (libswscale) and encoded (libx264) on a worker thread, stamped
// with its time in milliseconds (time scale 1000). With sound, a second track holds AAC at 48 kHz
// mono made from the 16-bit samples given (any rate), starting with the movie. A failure of the encoder or
// the file ends the movie: later pictures are refused and the completion reports the error.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zavrel::av {

class MovieWriter {
public:
    // The layout of the pictures given to append(): BGRA rows, or packed 4:2:0 planes (Y, then U and
    // V planes, or one interleaved UV plane) as cameras deliver them.
    enum class Input { BGRA, I420, NV12 };

    // On the worker thread, once: whether the file was finished, and the first error.
    using Completion = std::function<void(bool ok, const std::string& error)>;

    MovieWriter();
    ~MovieWriter(); // abandons an unfinished movie and joins
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Before open(): the movie gets a sound track.
    void setSound(bool on) { sound_ = on; }
    // Creates the file (replacing one there) for pictures of that size (odd sizes lose their last
    // column or row: 4:2:0 wants even ones). False with the reason when it cannot.
    bool open(const std::string& path, int width, int height, std::string* error = nullptr,
              Input input = Input::BGRA);
    // Queues one picture at least of the open size, rows stride bytes apart (BGRA; the packed 4:2:0
    // inputs take 0 and the open size's own rows); false once the movie failed or for a picture too
    // small. Times that do not grow are moved one millisecond past the last.
    bool append(std::vector<uint8_t> bgra, int stride, int64_t milliseconds);
    // Mono samples at the rate (any thread); the first ones given are placed at their time since the
    // movie's start (silence before them), later ones follow on. False without a sound track, once the
    // movie failed or is finishing.
    bool appendSound(const int16_t* samples, size_t frames, uint32_t rate, int64_t milliseconds);
    // Sound samples (48 kHz) written to the file so far.
    int64_t soundSamplesWritten() const;
    // Pictures queued and not yet encoded.
    size_t pending() const;
    int framesWritten() const;
    bool failed() const;
    // Called on the worker thread after each picture was encoded (or refused): the recorder takes its
    // next snapshot then. Set before the first append.
    void setFrameHandler(std::function<void()> handler) { frameHandler_ = std::move(handler); }
    // Encodes what is queued, flushes the encoder and writes the file's index; then completion. With
    // endMilliseconds past the last picture's time, the last picture lasts until then (a recording
    // stopped between two pictures lasts as long as it ran); else as long as the one before it.
    void finish(Completion completion, int64_t endMilliseconds = -1);

private:
    struct Codec;
    struct Frame {
        std::vector<uint8_t> bgra;
        int stride = 0;
        int64_t ms = 0;
    };
    struct Sound {
        std::vector<int16_t> samples;
        uint32_t rate = 0;
        int64_t ms = 0;
    };
    void work();
    bool encode(const Frame* frame); // null flushes
    bool openSound(Codec& codec, std::string* error);
    bool encodeSound(const Sound* sound); // null flushes
    void fail(const std::string& error);

    int width_ = 0, height_ = 0;
    Input input_ = Input::BGRA;
    std::function<void()> frameHandler_;
    std::unique_ptr<Codec> codec_; // worker thread only after open()
    std::thread worker_;
    mutable std::mutex mutex_; // guards queue_, soundQueue_, finishing_, completion_, failed_, error_,
                               // frames_, soundSamples_, lastMs_, endMs_
    std::condition_variable wake_;
    std::deque<Frame> queue_;
    std::deque<Sound> soundQueue_;
    bool sound_ = false;
    bool finishing_ = false;
    bool abandon_ = false;
    Completion completion_;
    bool failed_ = false;
    std::string error_;
    int frames_ = 0;
    int64_t soundSamples_ = 0;
    int64_t lastMs_ = -1;
    int64_t endMs_ = -1; // guarded by mutex_
};

} // namespace zavrel::av
