/*
 * Sees to it that a video recording still running when the application ends is either finished or
 * removed and reported. begin() registers a recording and observes termination;
 * finishRecordingsAtEnd then stops what is running and waits a limited time for settled(). Files
 * that miss the deadline are deleted and their names written to a note, which
 * tellUnfinishedRecordings reads later, together with files left in the temporary folder. One
 * mutex guards both registry lists.
 */
#include "screens/sharing/RecordingsAtEnd.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "screens/sharing/VideoUploadRequest.h"

namespace zavrel::sharing {

namespace fs = std::filesystem;

namespace {

// Used both to name new files and to find leftovers; after a change, files under the old prefix
// would no longer be found.
constexpr char kPrefix[] = "recording-";
constexpr char kEarlierScreenPrefix[] = "screen-"; // the call page's recordings of earlier versions
constexpr char kNoteName[] = "UnfinishedRecordings.txt";

// The registry extends no recording's life: running is weak, and settled holds bare addresses that
// are compared but not followed.
struct Registry {
    std::mutex mutex; // guards running, settled
    std::condition_variable changed;
    std::vector<std::weak_ptr<RecordingAtEnd>> running;
    std::vector<const RecordingAtEnd*> settled;
};

Registry& registry() {
    static Registry* r = new Registry; // threads still finishing at exit may settle
    return *r;
}

// Only its address matters: it identifies the observer when it is removed and added again.
const char gEndObserver = 0;

std::string notePath() {
    return foundation::documentsDirectory() + "/" + kNoteName;
}

void say(const std::string& name) {
    tsk_system_warn("a video recording could not be finished when zavrel ended and was removed: %s",
                    name.c_str());
}

} // namespace

RecordingAtEnd::RecordingAtEnd(std::string path, std::function<void()> stop)
    : path_(std::move(path)), stop_(std::move(stop)) {}

std::shared_ptr<RecordingAtEnd> RecordingAtEnd::begin(std::string temporaryPath, std::function<void()> stop) {
    std::shared_ptr<RecordingAtEnd> recording(new RecordingAtEnd(std::move(temporaryPath), std::move(stop)));
    {
        std::lock_guard guard(registry().mutex);
        auto& running = registry().running;
        std::erase_if(running, [](const auto& r) { return r.expired(); });
        running.push_back(recording);
    }
    // Observed again each time: a test's fresh notification centre keeps it too.
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Removed first, so that repeated calls leave one observer and not one per recording.
    center.removeObserver(&gEndObserver);
    center.addObserver(&gEndObserver, "UIApplicationWillTerminateNotification",
                       [](const foundation::Notification&) { finishRecordingsAtEnd(); });
    return recording;
}

void RecordingAtEnd::settled() {
    {
        std::lock_guard guard(registry().mutex);
        // One entry per recording, since the destructor erases only one; a second would outlive it
        // and could make a new object at that address look settled.
        if (std::find(registry().settled.begin(), registry().settled.end(), this) == registry().settled.end())
            registry().settled.push_back(this);
    }
    registry().changed.notify_all();
}

bool RecordingAtEnd::isSettled() const {
    std::lock_guard guard(registry().mutex);
    const auto& settled = registry().settled;
    return std::find(settled.begin(), settled.end(), this) != settled.end();
}

RecordingAtEnd::~RecordingAtEnd() {
    bool wasSettled;
    {
        std::lock_guard guard(registry().mutex);
        auto& settled = registry().settled;
        const auto found = std::find(settled.begin(), settled.end(), this);
        wasSettled = found != settled.end();
        if (wasSettled) settled.erase(found);
    }
    // A recording dropped without being settled takes its temporary file with it.
    if (!wasSettled) std::remove(path_.c_str());
}

std::string temporaryRecordingPath() {
    return foundation::temporaryDirectory() + "/" + kPrefix + generateUuidString() + ".mov";
}

void finishRecordingsAtEnd(double seconds) {
    std::vector<std::shared_ptr<RecordingAtEnd>> running;
    {
        // The strong copies let the rest run without this lock, which isSettled() and settled()
        // take themselves; the mutex is not recursive.
        std::lock_guard guard(registry().mutex);
        for (const auto& weak : registry().running)
            if (auto r = weak.lock()) running.push_back(std::move(r));
    }
    std::erase_if(running, [](const auto& r) { return r->isSettled(); });
    if (running.empty()) return;
    // All are stopped before any is waited for, so they share the one deadline.
    for (const auto& r : running)
        if (r->stop_) r->stop_();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto unsettled = [&] {
        return std::any_of(running.begin(), running.end(), [](const auto& r) { return !r->isSettled(); });
    };
    while (unsettled() && std::chrono::steady_clock::now() < deadline) {
        // The main loop has ended: what the recorders post to the main thread (a finished movie's
        // store) runs here.
        foundation::runPendingMainCalls();
        std::unique_lock lock(registry().mutex);
        // The short timeout brings the loop back to the pending main calls even when nothing
        // settles, and limits the delay if a notification came just before the wait.
        registry().changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    for (const auto& r : running) {
        if (r->isSettled()) continue;
        TSK_DEBUG_ERROR("recording not finished within %.0f s of the end: removed", seconds);
        std::remove(r->path_.c_str());
        if (FILE* note = std::fopen(notePath().c_str(), "a")) {
            std::fprintf(note, "%s\n", fs::path(r->path_).filename().string().c_str());
            std::fclose(note);
        }
        // Marked settled so that the destructor does not remove the path a second time.
        r->settled();
    }
}

// Call it before a recording begins: the folder scan does not consult the registry and would
// remove a file still being written.
int tellUnfinishedRecordings() {
    int told = 0;
    std::string noted;
    if (foundation::readFile(notePath(), noted)) {
        // Removed before it is told, so each noted name is reported once.
        std::remove(notePath().c_str());
        size_t start = 0;
        while (start < noted.size()) {
            size_t end = noted.find('\n', start);
            if (end == std::string::npos) end = noted.size();
            // Blank lines are skipped and a last line without a newline still counts: "a\n\nb"
            // tells two names.
            if (end > start) {
                say(noted.substr(start, end - start));
                ++told;
            }
            start = end + 1;
        }
    }
    std::error_code error;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(foundation::temporaryDirectory(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() == ".mov" &&
            (name.rfind(kPrefix, 0) == 0 || name.rfind(kEarlierScreenPrefix, 0) == 0))
            leftovers.push_back(it->path());
    }
    // Files are deleted after the listing has ended, so the folder does not change under the
    // iterator; sorting fixes the order of the messages.
    std::sort(leftovers.begin(), leftovers.end());
    for (const auto& path : leftovers) {
        fs::remove(path, error);
        say(path.filename().string());
        ++told;
    }
    return told;
}

} // namespace zavrel::sharing
