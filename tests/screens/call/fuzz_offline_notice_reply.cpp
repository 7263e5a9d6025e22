// Reads arbitrary bytes as the reply to the offline-peer notice. Every reply gets one of the three
// alert texts; an unreadable one says why.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "screens/call/CallInvitations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel::call;
    const auto reply = parseOfflineNoticeReply(std::string_view(reinterpret_cast<const char*>(data), size));
    if (reply.result == OfflineNoticeResult::Unreadable && reply.reason.empty()) std::abort();
    if (reply.result != OfflineNoticeResult::Refused && reply.err != 0) std::abort();
    if (offlineNoticeAlertText(reply.result) == nullptr) std::abort();
    return 0;
}
