// What the callee programs of the call benchmarks share: an engine registered as a user at the local
// kamailio, its sound from the file the benchmark wrote (answering every call is the tests'
// AcceptIncomingCalls).
#pragma once

#include <string>

namespace zavrel::bench {

// The benchmark hands its callee the sound file to send in this variable.
constexpr const char* kSoundFileEnv = "ZAVREL_BENCH_SOUND_FILE";

// `user` at the kamailio on 127.0.0.1:<port> over UDP, as a user would type the account.
void configurePeerAccount(const std::string& user, int port);
// The file audio device with the file of kSoundFileEnv in (silence after its end) and nothing
// recorded; false without it.
bool useSoundFileFromEnvironment();
// Registers the account and prints "peer registered" (or "peer did not register"); false when it is
// not registered within 15 s.
bool registerPeer();

} // namespace zavrel::bench
