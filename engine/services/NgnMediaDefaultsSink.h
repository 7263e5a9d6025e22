// The media settings sink that writes into the media framework's process-wide defaults, the way the
// call interface's MediaSessionMgr::defaultsSet... functions do. Codec set and priorities are kept as
// recorded values until the framework's codec table exists.
#pragma once

#include "engine/services/NgnMediaSettingsSink.h"

namespace zavrel::engine {

class NgnMediaDefaultsSink : public NgnRecordingMediaSettingsSink {
public:
    bool defaultsSetPrefVideoSize(int size) override;
    bool defaultsSetProfile(int profile) override;
    bool defaultsSetIceEnabled(bool enabled) override;
    bool defaultsSetSRTPMode(int mode) override;
};

} // namespace zavrel::engine
