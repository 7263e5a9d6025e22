// Records what one view shows into an H.264 QuickTime movie: a snapshot of the view (as drawn, at one
// pixel per point) is taken on the main thread once the encoder has taken the previous one, at most 25
// a second (the main thread keeps time for input and painting), and
// stamped with the milliseconds since the start. Encoding runs on the writer's worker thread. A stop
// still writes the snapshot taken; a stop before the first snapshot gives a movie without frames.
// A writer that fails ends the recording and tells the parent. The two recorders differ only in what
// they tell the parent on success. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class View;
}

namespace zavrel::sharing {

// One snapshot about to be encoded: BGRA rows, stride bytes apart.
struct ScreenFrame {
    const uint8_t* bgra = nullptr;
    int width = 0, height = 0, stride = 0;
    int64_t milliseconds = 0;
};

class ScreenRecorderDelegate {
public:
    virtual ~ScreenRecorderDelegate() = default;
    // ZVRecordScreen: the movie is finished.
    virtual void recordCompleted() {}
    // ScreenRecorder: a snapshot is about to be added to the movie (main thread).
    virtual void recordCompleted(const ScreenFrame& /*frame*/) {}
    // Either recorder: the movie could not be made or was cut short; the file is what was written.
    virtual void recordFailed(const std::string& /*error*/) {}
};

class ScreenRecorderBase {
public:
    virtual ~ScreenRecorderBase(); // abandons a recording without telling the parent
    ScreenRecorderBase(const ScreenRecorderBase&) = delete;
    ScreenRecorderBase& operator=(const ScreenRecorderBase&) = delete;

    // The view to record (not owned: the recording ends when it goes).
    void readyGo(const std::shared_ptr<ui::View>& view);
    void setParentID(ScreenRecorderDelegate* parent) { parent_ = parent; }
    ScreenRecorderDelegate* ParentID() const { return parent_; }

    // Before startRecord: the movie also gets the sound of the call running (what the microphone took
    // and what the speaker played, mixed). One recording at a time takes the call's sound.
    void setRecordsCallSound(bool on) { recordsCallSound_ = on; }
    // Deletes any file at the path, then starts recording into it unless a recording is still being
    // finished; false (and recordFailed) when the movie cannot be created.
    bool startRecord(const std::string& path);
    void stopRecord();
    // True while no recording is being finished: a new one may start.
    bool isVideo() const;
    bool isRecording() const;
    // Whether the recording running now took its first picture: stopped before it, the movie shows
    // nothing.
    bool hasPicture() const;
    int framesWritten() const;
    // Samples of sound (48 kHz) written so far.
    int64_t soundSamplesWritten() const;

protected:
    ScreenRecorderBase() = default;
    // Before each snapshot goes to the encoder.
    virtual void frameTaken(const ScreenFrame& /*frame*/) {}
    // The movie is finished without a fault.
    virtual void movieFinished() {}

private:
    struct Session;
    static void captureImage(const std::shared_ptr<Session>& session);
    static void end(const std::shared_ptr<Session>& session, bool failed, const std::string& error);

    std::weak_ptr<ui::View> targetView_;
    ScreenRecorderDelegate* parent_ = nullptr; // not owned
    bool recordsCallSound_ = false;
    std::shared_ptr<Session> session_; // main thread only
};

} // namespace zavrel::sharing
