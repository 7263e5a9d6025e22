// Reads arbitrary bytes as a web API reply: the JSON object, its result code and text, the company
// users it may list, and its text written back, which must read again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/services/NgnGroupUser.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/Json.h"

using namespace zavrel;
using namespace zavrel::engine;

namespace {

// Every object reached, as a company user entry.
void users(const foundation::Value& value, int depth) {
    if (depth > 32) return;
    if (const foundation::Dictionary* entry = value.dictionary()) {
        if (auto user = NgnGroupUser::fromReply(*entry)) (void)user->userId();
        for (const auto& [key, child] : *entry)
            users(child, depth + 1);
    } else if (const foundation::Array* list = value.array()) {
        for (const auto& child : *list)
            users(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        tsk_system_log_set_sink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    foundation::Value value;
    if (!foundation::parseJson(text, value)) return 0;
    NgnWebReply reply;
    if (const foundation::Dictionary* object = value.dictionary()) reply = *object;
    const int result = NgnWebServiceUtils::checkResult(reply);
    if (!reply && result != 3) std::abort();
    (void)NgnWebServiceUtils::getResultInfo(reply);
    users(value, 0);
    foundation::Value again;
    if (!foundation::parseJson(foundation::dumpJson(value), again)) std::abort();
    return 0;
}
