// The people of a directory reply (the "contacts" array of a user search or of an add), and the
// paging of a user search.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace zavrel::contacts {

struct DirectoryRecord {
    std::string userId{}, name{}, email{}, avatar{}, accountName{};
    bool operator==(const DirectoryRecord&) const = default;
};

struct DirectoryReply {
    std::vector<DirectoryRecord> records;
    size_t skipped = 0;   // elements that were not objects
    bool hasList = false; // the reply carried a "contacts" array
};

// Missing or null values read as empty texts, numbers as their decimal text; an element that is not an
// object is skipped and counted. A reply without a "contacts" array has no records.
DirectoryReply readDirectoryRecords(const foundation::Value& reply);
// The same over the reply's text; text that is no JSON object has no records.
DirectoryReply readDirectoryRecords(std::string_view replyText);

// Pages of a user search. A new search starts at 0; every page moves the offset by the number of
// records it brought, so a failed or empty page asks for the same records again next time.
class DirectoryPager {
public:
    static constexpr int kPageSize = 20;

    // The offset of the next page.
    int nextFrom() const { return mNextFrom; }
    const std::vector<DirectoryRecord>& records() const { return mRecords; }

    // A new search: the records shown become the first page's.
    void applyFirstPage(std::vector<DirectoryRecord> records);
    // A further page: appended.
    void applyNextPage(std::vector<DirectoryRecord> records);

private:
    int mNextFrom = 0;
    std::vector<DirectoryRecord> mRecords;
};

} // namespace zavrel::contacts
