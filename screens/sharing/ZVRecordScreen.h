// Records what one view shows into an H.264 QuickTime movie: a snapshot of the view (as drawn, at one
// pixel per point) is taken on the main thread whenever the encoder has taken the previous one, and
// stamped with the milliseconds since the start. Encoding runs on the writer's worker thread. A stop
// still writes the snapshot taken; a stop before the first snapshot gives a movie without frames.
// A writer that fails ends the recording and tells the parent. Main thread only.
#pragma once

#include <memory>
#include <string>

namespace ui {
class View;
}

namespace zavrel::sharing {

class ScreenRecorderDelegate {
public:
    virtual ~ScreenRecorderDelegate() = default;
    // The movie is finished.
    virtual void recordCompleted() {}
    // The movie could not be made or was cut short; the file is what was written.
    virtual void recordFailed(const std::string& /*error*/) {}
};

class ZVRecordScreen {
public:
    ZVRecordScreen();
    ~ZVRecordScreen(); // abandons a recording without telling the parent
    ZVRecordScreen(const ZVRecordScreen&) = delete;
    ZVRecordScreen& operator=(const ZVRecordScreen&) = delete;

    // The view to record (not owned: the recording ends when it goes).
    void readyGo(const std::shared_ptr<ui::View>& view);
    void setParentID(ScreenRecorderDelegate* parent) { parent_ = parent; }
    ScreenRecorderDelegate* ParentID() const { return parent_; }

    // Deletes any file at the path, then starts recording into it unless a recording is still being
    // finished; false (and recordFailed) when the movie cannot be created.
    bool startRecord(const std::string& path);
    void stopRecord();
    // True while no recording is being finished: a new one may start.
    bool isVideo() const;
    bool isRecording() const;
    int framesWritten() const;

private:
    struct Session;
    static void captureImage(const std::shared_ptr<Session>& session);
    static void end(const std::shared_ptr<Session>& session, bool failed, const std::string& error);

    std::weak_ptr<ui::View> targetView_;
    ScreenRecorderDelegate* parent_ = nullptr; // not owned
    std::shared_ptr<Session> session_;         // main thread only
};

} // namespace zavrel::sharing
