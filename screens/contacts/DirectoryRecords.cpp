/*
 * Turns a directory reply into plain records and keeps the running offset of a paged search. The
 * text overload parses and hands over to the Value overload; the pager is fed the resulting
 * records page by page.
 */
#include "screens/contacts/DirectoryRecords.h"

#include "platform/foundation/Json.h"

namespace zavrel::contacts {
namespace {

std::string text(const foundation::Value& record, const char* key) {
    const auto& value = record.get(key);
    if (value.isString() || value.isNumber()) return value.toString();
    return {};
}

} // namespace

DirectoryReply readDirectoryRecords(const foundation::Value& reply) {
    DirectoryReply out;
    const auto* list = reply.get("contacts").array();
    if (!list) return out;
    out.hasList = true;
    for (const auto& element : *list) {
        if (!element.isDictionary()) {
            ++out.skipped;
            continue;
        }
        // The values follow the field order of DirectoryRecord, so a reordered struct needs the
        // same change here.
        out.records.push_back({text(element, "user_id"), text(element, "name"), text(element, "email"),
                               text(element, "avatar"), text(element, "accountName")});
    }
    return out;
}

DirectoryReply readDirectoryRecords(std::string_view replyText) {
    foundation::Value value;
    if (!foundation::parseJson(replyText, value) || !value.isDictionary()) return {};
    return readDirectoryRecords(value);
}

void DirectoryPager::applyFirstPage(std::vector<DirectoryRecord> records) {
    // The size is read before the move, which may leave records empty.
    mNextFrom = int(records.size());
    mRecords = std::move(records);
}

// After a first page of 20, a page of 15 moves the offset to 35; an empty one leaves it there.
void DirectoryPager::applyNextPage(std::vector<DirectoryRecord> records) {
    mNextFrom += int(records.size());
    for (auto& record : records)
        mRecords.push_back(std::move(record));
}

} // namespace zavrel::contacts
