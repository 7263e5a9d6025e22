// Where the configuration service pushes its computed media settings: the call interface's static
// functions (media defaults, codec set and priorities). The default sink writes the media framework's
// defaults and records the rest; tests install a plain recorder to see the pushes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zavrel::engine {

class NgnMediaSettingsSink {
public:
    virtual ~NgnMediaSettingsSink() = default;
    // MediaSessionMgr::defaultsSet...; each returns whether the setter succeeded.
    virtual bool defaultsSetPrefVideoSize(int size) = 0;
    virtual bool defaultsSetProfile(int profile) = 0;
    virtual bool defaultsSetIceEnabled(bool enabled) = 0;
    virtual bool defaultsSetSRTPMode(int mode) = 0;
    // SipStack::setCodecPriority and SipStack::setCodecs.
    virtual bool setCodecPriority(int64_t codecId, int priority) = 0;
    virtual void setCodecs(int64_t mask) = 0;

    // The process-wide sink; a NgnMediaDefaultsSink until another one is installed.
    static std::shared_ptr<NgnMediaSettingsSink> current();
    // Installs a sink (none puts a fresh NgnMediaDefaultsSink back).
    static void install(std::shared_ptr<NgnMediaSettingsSink> sink);
};

// Keeps what was pushed: the latest value of each setting and the order of the calls.
class NgnRecordingMediaSettingsSink : public NgnMediaSettingsSink {
public:
    struct State {
        int prefVideoSize = -1;
        int profile = -1;
        int iceEnabled = -1; // -1 never set, else 0/1
        int srtpMode = -1;
        int64_t codecs = -1;
        bool codecsSet = false;
        std::vector<std::pair<int64_t, int>> priorities; // (codec id, priority) in call order
        std::vector<std::string> calls;                  // names of the setters in call order
    };

    bool defaultsSetPrefVideoSize(int size) override;
    bool defaultsSetProfile(int profile) override;
    bool defaultsSetIceEnabled(bool enabled) override;
    bool defaultsSetSRTPMode(int mode) override;
    bool setCodecPriority(int64_t codecId, int priority) override;
    void setCodecs(int64_t mask) override;

    State state() const;
    void clear();

private:
    mutable std::mutex mutex_; // guards state_
    State state_;
};

} // namespace zavrel::engine
