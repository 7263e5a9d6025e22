// The local endpoint of remote notifications and links: a socket in the data folder (mode 0600) that
// the running instance listens on; a second start hands its link or payload over and exits.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/push/PushPayload.h"

namespace zavrel::push {

class LocalEndpoint {
public:
    LocalEndpoint();
    ~LocalEndpoint();
    LocalEndpoint(const LocalEndpoint&) = delete;
    LocalEndpoint& operator=(const LocalEndpoint&) = delete;

    // <data folder>/zavrel.sock
    static std::string socketPath();
    // Listens (a socket nobody answers on is removed first). Each message comes to `onMessage` on the
    // main thread; malformed ones are logged and dropped. False when the socket cannot be made.
    bool listen(std::function<void(const HandOver&)> onMessage);
    bool isListening() const;
    // Hands the message to the instance listening; false when none answers.
    static bool handOver(const HandOver& message, int timeoutMs = 3000);
    // Whether an instance listens on the socket now (a socket left by one that ended does not count).
    static bool answers(int timeoutMs = 500);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace zavrel::push
