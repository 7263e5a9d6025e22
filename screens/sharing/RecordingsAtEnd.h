// Movie recordings that run while the program ends. Each running recording holds a RecordingAtEnd for
// the temporary file it writes. At the end ("UIApplicationWillTerminateNotification") every one is
// asked to stop, then the end waits, within one bound for all of them, until each has settled (its
// movie finished and stored among the videos, or given up); the file of one that has not is removed
// and the next start says so, once. A start also removes what an earlier run left half-written in
// the temporary folder (a run that was killed) and says so. Main thread, except settled().
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zavrel::sharing {

class RecordingAtEnd {
public:
    // Registers a recording writing `temporaryPath`; `stop` (main thread) asks it to end, keeping
    // what it recorded.
    static std::shared_ptr<RecordingAtEnd> begin(std::string temporaryPath, std::function<void()> stop);
    // Any thread: the movie was stored, or given up and its file removed; the end waits no more for it.
    void settled();
    bool isSettled() const;
    const std::string& temporaryPath() const { return path_; }
    // Unregisters; a recording dropped before it settled (abandoned) leaves no file behind.
    ~RecordingAtEnd();
    RecordingAtEnd(const RecordingAtEnd&) = delete;
    RecordingAtEnd& operator=(const RecordingAtEnd&) = delete;

private:
    RecordingAtEnd(std::string path, std::function<void()> stop);
    friend void finishRecordingsAtEnd(double seconds);
    std::string path_;
    std::function<void()> stop_;
};

// A new temporary file for a recording, in the temporary folder; its name marks it as a recording
// for the start's sweep.
std::string temporaryRecordingPath();

// How long the end waits for the recordings, all together.
inline constexpr double kRecordingsEndSeconds = 5;

// The end's wait (run by the end's notification): every recording is stopped, each that has not
// settled within `seconds` loses its file, noted for the next start.
void finishRecordingsAtEnd(double seconds = kRecordingsEndSeconds);

// At start: the recordings an earlier run could not finish (noted at its end, or left half-written in
// the temporary folder) are removed and said once in the log; how many.
int tellUnfinishedRecordings();

} // namespace zavrel::sharing
