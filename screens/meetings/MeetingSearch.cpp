/*
 * Finds meetings and participants by the start of their topic or name. Both searches pass the
 * typed text and the stored text through the same folding, then compare bytes, so the two sides
 * must keep using one function. No state is kept between calls.
 */
#include "screens/meetings/MeetingSearch.h"

#include <cctype>

namespace zavrel::meetings {

namespace {

// Base letters of U+00C0..U+00FF and of U+0100..U+017F ('x' and '/' keep the two signs of the block).
constexpr std::string_view kLatin1 = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
constexpr std::string_view kLatinA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOo"
    "OoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// Both tables are indexed by code point minus block start, so a letter added or lost would shift
// all later ones.
static_assert(kLatin1.size() == 64 && kLatinA.size() == 128);

} // namespace

std::string foldForSearch(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Two-byte sequences cover U+0080..U+07FF, where both blocks lie.
        if ((c & 0xE0) == 0xC0 && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            // Five bits of the lead byte and six of the next: C3 89 gives 0xC9, index 9 of the
            // first table, E, which becomes e.
            const unsigned cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            char base = 0;
            if (cp >= 0xC0 && cp <= 0xFF && cp != 0xD7 && cp != 0xF7)
                base = kLatin1[cp - 0xC0];
            else if (cp >= 0x100 && cp <= 0x17F)
                base = kLatinA[cp - 0x100];
            // Zero means no table entry, as for Greek or the signs U+00D7 and U+00F7; both bytes
            // are then copied unchanged, case included.
            if (base) {
                out += char(std::tolower(static_cast<unsigned char>(base)));
            } else {
                out.append(text.substr(i, 2));
            }
            i += 2;
            continue;
        }
        // Bytes of longer or broken sequences pass through one at a time.
        out += c < 0x80 ? char(std::tolower(c)) : char(c);
        ++i;
    }
    return out;
}

std::vector<MeetingInfo> searchMeetings(const std::vector<std::vector<MeetingInfo>>& sections,
                                        std::string_view text) {
    // Text that folds to nothing matches every meeting.
    const std::string wanted = foldForSearch(text);
    std::vector<MeetingInfo> out;
    for (const auto& section : sections)
        for (const MeetingInfo& m : section)
            if (foldForSearch(m.topic).compare(0, wanted.size(), wanted) == 0 &&
                foldForSearch(m.topic).size() >= wanted.size())
                out.push_back(m);
    return out;
}

} // namespace zavrel::meetings

namespace zavrel::meetings {

// Returns positions instead of copies, so they hold only while the list keeps its order.
std::vector<size_t> searchParticipants(const std::vector<Participant>& people, std::string_view text) {
    const std::string wanted = foldForSearch(text);
    std::vector<size_t> out;
    for (size_t i = 0; i < people.size(); ++i) {
        const auto name = people[i].find("name");
        const std::string folded = foldForSearch(name == people[i].end() ? "" : valueText(name->second));
        if (folded.size() >= wanted.size() && folded.compare(0, wanted.size(), wanted) == 0) out.push_back(i);
    }
    return out;
}

} // namespace zavrel::meetings
