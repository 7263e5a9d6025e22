// The media settings sink that writes into the media framework's process-wide defaults, the way the
// call interface's MediaSessionMgr::defaultsSet... functions do; codec set and priorities go to the
// framework's codec table, so the next call's offer follows them.
#pragma once

#include "engine/media/NgnMediaSettingsSink.h"

namespace zavrel::engine {

class NgnMediaDefaultsSink : public NgnRecordingMediaSettingsSink {
public:
    bool defaultsSetPrefVideoSize(int size) override;
    bool defaultsSetProfile(int profile) override;
    bool defaultsSetIceEnabled(bool enabled) override;
    bool defaultsSetSRTPMode(int mode) override;
    bool setCodecPriority(int64_t codecId, int priority) override;
    void setCodecs(int64_t mask) override;
};

} // namespace zavrel::engine
