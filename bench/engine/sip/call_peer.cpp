/*
 * Prepares a callee in steps: the account is written to the engine's configuration service, the
 * sound file becomes the current audio device configuration, and the registration runs last. The
 * functions pass nothing to each other; they meet only in the engine singleton and in that current
 * configuration. Each reports failure by its result, except the account step, which only stores
 * values.
 */
#include "bench/engine/sip/call_peer.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "bench/engine/sip/event_loop_wait.h"
#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "platform/av/AudioDevice.h"

namespace zavrel::bench {

using namespace zavrel::engine;

void configurePeerAccount(const std::string& user, int port) {
    auto config = NgnEngine::getInstance()->getConfigurationService();
    const std::string domain = "127.0.0.1:" + std::to_string(port);
    for (const auto& [key, value] : {std::pair<const char*, std::string>{"NETWORK_REALM", domain},
                                     {"IDENTITY_IMPI", user},
                                     {"IDENTITY_IMPU_2", "sip:" + user + "@" + domain},
                                     {"IDENTITY_PASSWORD", "secret"},
                                     {"NETWORK_PCSCF_HOST_2", "127.0.0.1"},
                                     {"NETWORK_TRANSPORT", "udp"},
                                     {"NETWORK_IP_VERSION", "ipv4"}})
        config->setStringWithKey(key, value);
    config->setIntWithKey("NETWORK_PCSCF_PORT", port);
    for (const char* key : {"NATT_USE_STUN", "NETWORK_USE_SIGBBQ", "NETWORK_USE_SIGCOMP"})
        config->setBoolWithKey(key, false);
}

bool useSoundFileFromEnvironment() {
    const char* in = std::getenv(kSoundFileEnv);
    zavrel::av::AudioDeviceConfiguration c;
    // A missing variable must be caught before the string is built from it.
    if (!in || !zavrel::av::AudioDeviceConfiguration::parse(std::string("file:") + in, c)) return false;
    zavrel::av::AudioDeviceConfiguration::setCurrent(c);
    return true;
}

bool registerPeer() {
    auto sip = NgnEngine::getInstance()->getSipService();
    // When the start does not return 1, the 15 s wait is skipped.
    const bool registered =
        sip->registerIdentity() == 1 && runEventLoopUntil([&] { return sip->isRegistered(); }, 15000, 20);
    std::printf(registered ? "peer registered\n" : "peer did not register\n");
    // Standard output to a pipe is buffered in blocks, so a reader would wait for this line
    // without the flush.
    std::fflush(stdout);
    return registered;
}

} // namespace zavrel::bench
