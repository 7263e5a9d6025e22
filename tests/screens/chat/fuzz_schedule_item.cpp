// Reads arbitrary bytes as the service's schedule reply: the items come out sorted by id, never more
// than the list held, and each row's texts are made without fault.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/foundation/Json.h"
#include "screens/chat/ScheduleItems.h"

namespace chat = zavrel::screens::chat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zavrel::foundation::Value reply;
    if (!zavrel::foundation::parseJson(std::string_view(reinterpret_cast<const char*>(data), size), reply))
        return 0;
    const zavrel::foundation::Value& list = reply.isArray() ? reply : reply.get("list");
    const auto items = chat::sortListArray(chat::scheduleItemsFromList(list));
    if (items.size() > (list.array() ? list.array()->size() : 0)) std::abort();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0 && items[i].idValue < items[i - 1].idValue) std::abort();
        (void)chat::scheduleRowTitle(items[i]);
        if (chat::scheduleRowDetail(items[i], "x").find("\nto:") == std::string::npos) std::abort();
        if (chat::scheduleParty(items[i].to).find('@') != std::string::npos) std::abort();
    }
    return 0;
}
