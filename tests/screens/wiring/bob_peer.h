// Bob, the second person of the application's wiring tests: baresip registered at the tests' kamailio
// as 01002, his one contact the account the tests sign in as (01001), where his calls and messages go.
#pragma once

#include <memory>
#include <string>

#include "tests/support/peer_process.h"
#include "tests/support/peers.h"

namespace wiringtest {

// Started and registered at the registrar (host:port); with video, a fake camera's VP8 (which the
// deployment must turn on). Null with the error otherwise.
inline std::unique_ptr<zavrel::test::PeerProcess> startBob(const std::string& registrar, bool video,
                                                           std::string* error, int waitMs = 20000) {
    auto bob = zavrel::test::peers::baresip("01002");
    bob.files["accounts"] = "<sip:01002@" + registrar + ">;auth_pass=secret;regint=300\n";
    bob.files["contacts"] = "\"Alice\" <sip:01001@" + registrar + ">\n";
    bob.files["config"] += "module_app contact.so\n";
    // Its tone source plays only at 48 kHz.
    bob.files["config"] += "ausrc_srate 48000\nauplay_srate 48000\nausrc_channels 2\nauplay_channels 2\n";
    if (video)
        bob.files["config"] += "module vp8.so\nmodule fakevideo.so\nvideo_source fakevideo,nil\n"
                               "video_display fakevideo,nil\nvideo_size 320x240\nvideo_fps 15\n";
    auto peer = zavrel::test::PeerProcess::start(bob, error);
    if (peer && !peer->waitForOutput("200 OK", waitMs)) {
        *error = "Bob never registered:\n" + peer->output();
        return nullptr;
    }
    return peer;
}

// Bob calls the account the tests sign in as.
inline bool bobDials(const zavrel::test::PeerProcess& bob, const std::string& registrar) {
    return zavrel::test::peers::baresipCommand(bob.port("ctrl"), "dial", "sip:01001@" + registrar);
}

} // namespace wiringtest
