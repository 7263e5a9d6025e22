// The peers a push-to-talk call meets in the integration tests: kamailio as the registrar whose REGISTER
// answer names the push-to-talk server as the registrar itself, and baresip registered as the room,
// standing in for the voice server and answering every member's call at once.
#pragma once

#include <memory>
#include <string>

#include "tests/support/peers.h"

namespace zavrel::test {

inline PeerOptions kamailioWithPttTag() {
    auto options = peers::kamailio();
    std::string& cfg = options.files["kamailio.cfg"];
    const std::string save = "if (!save(\"location\"))";
    const size_t saving = cfg.find(save);
    if (saving != std::string::npos) cfg.insert(saving, "append_to_reply(\"X-Tag: ptt=127.0.0.1\\r\\n\"); ");
    return options;
}

// The voice server of room at the registrar's domain; extraConfig is added to baresip's config. Null
// (with error said) when it did not start or register.
inline std::unique_ptr<PeerProcess> startPttVoiceServer(const std::string& room, const std::string& domain,
                                                        const std::string& extraConfig, std::string* error) {
    auto b = peers::baresip(room);
    b.files["accounts"] = "<sip:" + room + "@" + domain + ">;auth_pass=secret;regint=300;answermode=auto\n";
    // Its tone source plays at 48 kHz only.
    b.files["config"] +=
        "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n" + extraConfig;
    auto baresip = PeerProcess::start(b, error);
    if (baresip && !baresip->waitForOutput("200 OK", 15000)) {
        *error = "the voice server did not register: " + baresip->output();
        return nullptr;
    }
    return baresip;
}

} // namespace zavrel::test
