/*
 * Turns what arrives with a presentation into values the viewer can use: a local file name, a
 * title, a page index, a verdict on whether a document may open, and a page position. The free
 * functions keep no state. FolvetPaging holds mode, page count and index, and its two setters keep
 * the index even in facing mode. Names taken from a URL or its query pass through safeBaseName,
 * and the hash supplies one when nothing is left of them.
 */
#include "screens/call/PresentationModel.h"

#include <algorithm>
#include <cstdio>

namespace zavrel::call {

uint32_t presentationUrlHash(const std::string& url) {
    uint32_t h = 2166136261u;
    for (unsigned char c : url) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

namespace {

std::string hashName(const std::string& url) {
    char name[32];
    std::snprintf(name, sizeof name, "%u.pdf", presentationUrlHash(url));
    return name;
}

std::string percentDecoded(const std::string& s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The last component of a path-like name, cleaned: what would leave the folder or trouble a file
// system goes.
std::string safeBaseName(std::string name) {
    // Decoding comes before the cut at the last separator, so that "..%2F..%2Fa.pdf" is seen as a
    // path and yields "a.pdf"; in the other order the slashes would appear after the cut.
    name = percentDecoded(name);
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    std::string out;
    for (unsigned char c : name)
        if (c >= 0x20 && c != 0x7f && c != ':' && c != '*' && c != '?' && c != '"' && c != '<' && c != '>' &&
            c != '|')
            out += char(c);
    // The end of a long name (it holds the extension), then no hidden or parent names: leading dots go.
    if (out.size() > 128) out.erase(0, out.size() - 128);
    // For an empty name or one of dots alone the search gives npos and everything is erased, the
    // empty result presentationFileName tests for. This follows the shortening, because that cut
    // can leave a dot in front.
    out.erase(0, out.find_first_not_of('.'));
    return out;
}

} // namespace

std::string safeBaseFileName(const std::string& name) {
    return safeBaseName(name);
}

std::string presentationFileName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    std::string last =
        path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const size_t dot = last.rfind('.');
    std::string name = last;
    if (dot != std::string::npos && last.substr(dot + 1) == "php") {
        name = hashName(url);
        const size_t q = url.find('?');
        if (q != std::string::npos) {
            std::string query = url.substr(q + 1);
            query = query.substr(0, query.find('#'));
            size_t start = 0;
            while (start <= query.size()) {
                // min turns the npos of the last item into the query's length, after which start
                // passes it and the loop ends. In "a=1&filename=x.pdf" the items run from 0 to 3
                // and from 4 to 18.
                const size_t end = std::min(query.find('&', start), query.size());
                const std::string item = query.substr(start, end - start);
                if (item.rfind("filename=", 0) == 0) name = item.substr(9);
                start = end + 1;
            }
        }
    }
    name = safeBaseName(name);
    return name.empty() ? hashName(url) : name;
}

std::string presentationPageTitle(unsigned n, unsigned total, bool facing,
                                  const std::function<std::string(const std::string&)>& localize) {
    auto fill = [](std::string format, std::initializer_list<unsigned> values) {
        for (unsigned v : values) {
            const size_t at = format.find("%u");
            if (at == std::string::npos) break;
            format.replace(at, 2, std::to_string(v));
        }
        return format;
    };
    const std::string one = localize ? localize("Page %u of %u") : "Page %u of %u";
    // In facing mode n is the right-hand page. With 6 pages the last spread has n = 7 and holds
    // page 6 alone: "Page 6 of 6". With n = 3 the next case gives "Pages 2-3 of 6", and n = 1,
    // with nothing on its left, falls to the last line.
    if (facing && n > total) return fill(one, {n - 1, total});
    if (facing && n > 1 && n <= total)
        return fill(localize ? localize("Pages %u-%u of %u") : "Pages %u-%u of %u", {n - 1, n, total});
    return fill(one, {n, total});
}

std::optional<unsigned> presentationPageIndex(const std::string& value) {
    // At most nine digits, so that the largest value, 999999999, still fits a 32-bit unsigned and
    // the sum below cannot overflow.
    if (value.empty() || value.size() > 9) return std::nullopt;
    unsigned n = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + unsigned(c - '0');
    }
    if (n == 0) return std::nullopt;
    return n - 1;
}

bool presentationCallInProgress(const std::string& sender, const std::string& meeting,
                                const std::vector<PresentationCall>& calls) {
    for (const auto& call : calls) {
        if (!call.meeting.empty() && call.meeting == meeting) return true;
        // The peer counts only for a one-to-one call: a meeting call matches by its id alone, even
        // when its peer is the sender. An empty sender matches no call here.
        if (call.meeting.empty() && !sender.empty() && call.peer == sender) return true;
    }
    return false;
}

std::optional<std::string> presentationRefusal(const std::string& sender, const std::string& url,
                                               const std::string& meeting,
                                               const std::vector<PresentationCall>& calls) {
    if (url.empty()) return std::string("it names no document");
    if (calls.empty()) return std::string("no call or meeting is in progress");
    if (presentationCallInProgress(sender, meeting, calls)) return std::nullopt;
    return "it belongs to no call or meeting in progress (" + sender + " is not the peer" +
           (meeting.empty() ? std::string() : ", meeting " + meeting + " is not the one joined") + ")";
}

// The numbers are unsigned, so zero pages must leave before the subtractions, where 0 - 1 would
// wrap to the largest value. Facing with 6 pages, index 4 still has a next spread, as 4 < 5: index
// 6, with the last page alone.
bool FolvetPaging::hasNextPage() const {
    if (numberOfPages == 0) return false;
    if (mode == 0) return currentPageIndex < numberOfPages - 1;
    if (currentPageIndex % 2 == 0) return currentPageIndex < numberOfPages - 1;
    return numberOfPages >= 2 && currentPageIndex < numberOfPages - 2;
}

void FolvetPaging::setCurrentPageIndex(unsigned index) {
    if (mode == 1 && index % 2 == 1) ++index;
    currentPageIndex = index;
}

void FolvetPaging::setMode(int newMode) {
    mode = newMode == 1 ? 1 : 0;
    // Moving up to an even index may pass the last page: of 6 pages, index 5 becomes 6, the spread
    // whose left side is the last page. Going back to single pages brings that 6 down to 5.
    if (mode == 1) {
        if (currentPageIndex % 2 == 1) ++currentPageIndex;
    } else if (numberOfPages > 0 && currentPageIndex > numberOfPages - 1) {
        currentPageIndex = numberOfPages - 1;
    }
}

std::optional<unsigned> FolvetPaging::pageBefore(unsigned index) const {
    if (mode == 1) return index >= 2 ? std::optional<unsigned>(index - 2) : std::nullopt;
    return index > 0 ? std::optional<unsigned>(index - 1) : std::nullopt;
}

} // namespace zavrel::call
