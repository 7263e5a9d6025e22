// Helpers of the engine's SIP tests: the configuration a user would type for an account at a local
// server, and a recorder of the SIP event objects that reach the main thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/services/NgnEventArgs.h"
#include "engine/sip/NgnAVSession.h"
#include "kit/bindings/SipStack.h" // twrap_media_type_t
#include "platform/foundation/NotificationCenter.h"
#include "tests/engine/sip/accept_incoming_calls.h"
#include "tests/support/peer_process.h"

namespace sip_test {

// Fills the engine's configuration for user@127.0.0.1:port over UDP with that password.
void configureAccount(const std::string& user, int port, const std::string& password = "secret");

// No session of any class is left: each lives only until its dialog ends and its users let go.
bool registriesEmpty();

// Records the event objects posted under the SIP notification names, and whether each arrived on the
// thread that created the recorder (the main thread of the tests).
class SipEvents {
public:
    SipEvents();
    ~SipEvents();
    SipEvents(const SipEvents&) = delete;
    SipEvents& operator=(const SipEvents&) = delete;

    struct Entry {
        std::string name;
        std::shared_ptr<const zavrel::engine::NgnEventArgs> args;
    };
    // Waits (running the main loop) for an event of that name matching the predicate, searching from
    // the first event not yet returned by an earlier wait for that name; null on time-out.
    template <typename Args>
    std::shared_ptr<const Args>
    waitFor(const std::string& name, const std::function<bool(const Args&)>& match, int timeoutMs = 15000) {
        std::shared_ptr<const Args> found;
        waitForEntry(
            name,
            [&](const Entry& e) {
                auto args = std::dynamic_pointer_cast<const Args>(e.args);
                if (!args || !match(*args)) return false;
                found = args;
                return true;
            },
            timeoutMs);
        return found;
    }
    std::vector<Entry> entries() const;
    bool allOnMainThread() const { return !offMainThread_; }

private:
    void waitForEntry(const std::string& name, const std::function<bool(const Entry&)>& match, int timeoutMs);

    std::thread::id mainThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<size_t> consumed_; // indexes already returned
    bool offMainThread_ = false;
};

// baresip registered as bob (or another user) at domain (secret password) with alice (or `contact`)
// as its message contact; null (and error set) when it did not start or register.
std::unique_ptr<zavrel::test::PeerProcess> startRegisteredBob(const std::string& domain, std::string* error,
                                                              const std::string& extraConfig = "",
                                                              const std::string& user = "bob",
                                                              const std::string& contact = "alice");

// Opens the database and the call history, so that ended calls are stored.
void startHistory();
// A file in the test's ZAVREL_HOME.
std::string homeFile(const std::string& name);
// The file audio device plays a minute of a `hz` tone (written to `in`) as the microphone and records
// the loudspeaker into `out` (written when the call's audio stops).
bool useFileAudio(double hz, const std::string& in, const std::string& out);
// The tone of `tones` that carries ten times the power of each other one in a WAV file; 0 when none
// does or the file is silent, -1 when it cannot be read.
double dominantTone(const std::string& wavPath, const std::vector<double>& tones);

// Packets a session received, counted from the last sequence numbers it reports one read after another.
struct HeardPackets {
    int count = 0;
    int last = -1;
    void see(int seq) {
        if (seq > 0 && last >= 0) count += (seq - last) & 0xFFFF;
        if (seq > 0) last = seq;
    }
};

// Waits until the call's audio (or other media) session has received `packets` RTP packets (counted
// from the sequence numbers it reports), however long a loaded machine takes to get the media going.
bool waitForHeardPackets(zavrel::engine::NgnAVSession& call, int packets, int timeoutMs = 30000,
                         int media = twrap_media_audio);

// This test program started again as a second engine that runs only `testName`, with `envName` set to
// the registrar's port; ready once it prints "peer registered". Null (and a test failure) otherwise.
std::unique_ptr<zavrel::test::PeerProcess> startSecondEngine(const std::string& testName, const char* envName,
                                                             int port);

// Registers the engine's SIP service with the configured account and waits for the answer; true when
// registered.
bool registerAndWait(SipEvents& events);

} // namespace sip_test
