// Arbitrary extras and body into a history record: never a crash, the party is "username", and the
// start is the send time read from "time" or the given now.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "screens/chat/IncomingChatRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel::engine;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t a = text.find('|'), b = a == std::string::npos ? a : text.find('|', a + 1);
    const std::string username = text.substr(0, a);
    const std::string time =
        a == std::string::npos ? "" : text.substr(a + 1, b == std::string::npos ? b : b - a - 1);
    const std::string body = b == std::string::npos ? "" : text.substr(b + 1);
    NgnMessagingEventArgs e(1, MESSAGING_EVENT_INCOMING, "Incoming Request.", {body.begin(), body.end()});
    e.putExtraWithKey("username", zavrel::foundation::Value(username));
    e.putExtraWithKey("time", zavrel::foundation::Value(time));
    e.putExtraWithKey("contentType", zavrel::foundation::Value(std::string("text/plain")));
    const auto record = zavrel::screens::incomingChatRecord(e, 42);
    if (!record || record->msgId().empty()) std::abort();
    if (time.empty() && record->start() != 42) std::abort();
    return 0;
}
