// Reads arbitrary bytes as a directory reply. Whatever the text, the reader returns: no records without
// a "contacts" array, and every element is either a record or counted as skipped.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/Json.h"
#include "screens/contacts/DirectoryRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = contacts::readDirectoryRecords(text);
    if (!reply.hasList && (!reply.records.empty() || reply.skipped != 0)) std::abort();
    foundation::Value value;
    if (reply.hasList) {
        if (!foundation::parseJson(text, value)) std::abort();
        const auto* list = value.get("contacts").array();
        if (!list || list->size() != reply.records.size() + reply.skipped) std::abort();
    }
    contacts::DirectoryPager pager;
    pager.applyFirstPage(reply.records);
    pager.applyNextPage(reply.records);
    if (pager.nextFrom() != int(2 * reply.records.size())) std::abort();
    return 0;
}
