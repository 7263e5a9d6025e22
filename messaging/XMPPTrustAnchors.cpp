#include "messaging/XMPPTrustAnchors.h"

#include <QCoreApplication>
#include <QSslConfiguration>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace zavrel::messaging::XMPPTrustAnchors {
namespace {

std::mutex g_mutex; // guards everything below
std::function<Anchors()> g_reader;
uint64_t g_generation = 0; // a reset drops the result of a read under way
bool g_started = false;
std::shared_ptr<const Anchors> g_anchors;
std::vector<std::function<void()>> g_waiting;
Reads g_reads;
std::vector<std::thread> g_readers; // the reads started, joined before Qt and this file's state go

constexpr char kWillTerminate[] = "UIApplicationWillTerminateNotification";

// A read still under way when the process ends would use Qt's certificate code and the state above as
// they are torn down: the application's end waits for it (about as long as one read takes).
void joinReaders() {
    std::vector<std::thread> running;
    {
        std::lock_guard lock(g_mutex);
        running.swap(g_readers);
    }
    for (auto& t : running)
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

Anchors readSystemStore() {
    return QSslConfiguration::systemCaCertificates();
}

void startLocked() {
    if (g_started) return;
    g_started = true;
    const auto reader = g_reader ? g_reader : readSystemStore;
    const uint64_t generation = g_generation;
    static const bool joinedAtTheEnd = [] {
        std::atexit(joinReaders);
        // The application's end joins it before anything goes: an exit() that Qt makes itself (the
        // display gone) tears down at once what a read under way uses, OpenSSL and Qt's statics, which
        // the read then hangs on or crashes in.
        foundation::NotificationCenter::defaultCenter().addObserver(
            &g_readers, kWillTerminate, [](const foundation::Notification&) { joinReaders(); });
        return true;
    }();
    (void)joinedAtTheEnd;
    if (QCoreApplication::instance()) qAddPostRoutine(joinReaders);
    g_readers.emplace_back([reader, generation] {
        auto anchors = std::make_shared<const Anchors>(reader());
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(g_mutex);
            if (generation != g_generation) return;
            g_anchors = anchors;
            ++g_reads.count;
            g_reads.thread = std::this_thread::get_id();
            waiting.swap(g_waiting);
        }
        TSK_DEBUG_INFO("XMPP: %d trust anchors of the system read", int(anchors->size()));
        for (auto& fn : waiting)
            foundation::dispatchMain(std::move(fn));
    });
}

} // namespace

void preload() {
    std::lock_guard lock(g_mutex);
    startLocked();
}

std::shared_ptr<const Anchors> loaded() {
    std::lock_guard lock(g_mutex);
    return g_anchors;
}

void whenLoaded(std::function<void()> fn) {
    {
        std::lock_guard lock(g_mutex);
        if (!g_anchors) {
            g_waiting.push_back(std::move(fn));
            startLocked();
            return;
        }
    }
    foundation::dispatchMain(std::move(fn));
}

void setReaderForTesting(std::function<Anchors()> reader) {
    std::lock_guard lock(g_mutex);
    g_reader = std::move(reader);
    ++g_generation;
    g_started = false;
    g_anchors.reset();
    g_reads = {};
    // Callers waiting for the dropped read wait for the next one.
    if (!g_waiting.empty()) startLocked();
}

Reads readsForTesting() {
    std::lock_guard lock(g_mutex);
    return g_reads;
}

} // namespace zavrel::messaging::XMPPTrustAnchors
