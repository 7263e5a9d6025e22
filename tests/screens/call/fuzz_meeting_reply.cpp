// Reads arbitrary bytes as the web API's answer about a meeting: its participants (without the user)
// and the number the user typed to invite. Neither may crash; the list never names the user.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "screens/call/MeetingInvitations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    foundation::Value value;
    if (foundation::parseJson(text, value) && value.dictionary()) {
        const auto list = call::meetingParticipants(0, *value.dictionary(), "01001");
        if (!list) std::abort();
        if (list->rfind("01001,", 0) == 0 || list->find(";01001,") != std::string::npos) std::abort();
    }
    if (const auto number = call::phoneNumberToInvite(text)) {
        if (number->empty()) std::abort();
    }
    return 0;
}
