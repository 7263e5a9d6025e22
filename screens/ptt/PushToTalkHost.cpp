/*
 * Keeps the process-wide host in one function-local static; shared() lends a raw pointer, valid
 * while someone owns the host, and sharedPtr() shares that ownership.
 */
#include "screens/ptt/PushToTalkHost.h"

namespace zavrel::ptt {

namespace {
std::shared_ptr<PushToTalkHost>& sharedHost() {
    static std::shared_ptr<PushToTalkHost> host;
    return host;
}
} // namespace

PushToTalkHost* PushToTalkHost::shared() {
    return sharedHost().get();
}
std::shared_ptr<PushToTalkHost> PushToTalkHost::sharedPtr() {
    return sharedHost();
}
void PushToTalkHost::setShared(std::shared_ptr<PushToTalkHost> host) {
    sharedHost() = std::move(host);
}

} // namespace zavrel::ptt
