// Reads arbitrary bytes as what the meeting screens read back from disk: a participant count file
// (counted into and ranked from) and a participant-set text. Nothing may crash; what is read keeps its
// promises: counts stay decimal text of at least 1, the list text sent splits back into id and role.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/FileUtil.h"
#include "screens/meetings/FrequentContacts.h"
#include "screens/meetings/MeetingCreation.h"
#include "screens/meetings/RecentMeetings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zavrel;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz-meeting-files-XXXXXX";
        const char* made = ::mkdtemp(dir);
        return std::string(made ? made : "/tmp") + "/count.tmp";
    }();
    if (!foundation::writeFileAtomically(path, bytes, nullptr, 0644, false)) return 0;
    foundation::Dictionary nodes = meetings::readCountFile(path);

    // The same bytes as a participant set, counted into what was read.
    const auto people = meetings::recentParticipants(bytes);
    foundation::Dictionary pairs = nodes;
    meetings::countParticipants(people, nodes, pairs);
    for (const auto& p : people) {
        const auto id = p.at("id").toString();
        if (meetings::integerOfText(nodes.at(id).toString()) < 1) std::abort();
    }
    const std::string list = meetings::submissionListText(people);
    // "id,0" pairs: an even number of fields, every second one the role.
    size_t fields = list.empty() ? 0 : 1;
    for (char c : list)
        fields += c == ',';
    if (fields % 2 != 0) std::abort();

    std::vector<std::string> ids;
    for (const auto& p : people)
        ids.push_back(p.at("id").toString());
    if (const auto r = meetings::rankFriends(ids, nodes, pairs, false)) {
        if (r->topFriends.size() != r->members.size()) std::abort();
        for (size_t i : r->topFriends)
            if (i >= ids.size()) std::abort();
    }
    return 0;
}
