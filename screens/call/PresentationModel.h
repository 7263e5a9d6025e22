// The presentation viewer's arithmetic, apart from any view: the local name of a presented document,
// the page titles, the page moves of the page-curl view and which pages its cache keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zavrel::call {

// 32-bit FNV-1a of the text: the same number for the same URL on every run and machine.
uint32_t presentationUrlHash(const std::string& url);

// The file name a document is kept under in the media folder: the URL's last path component, or for
// a ".php" URL the last "filename=" item of its query, else "<hash>.pdf". Only a safe base name comes
// out: no folder parts, no "..", no control characters, at most 128 bytes; a name with nothing left
// falls back to "<hash>.pdf".
std::string presentationFileName(const std::string& url);

// The last component of a name or path (percent-decoded), with what would leave its folder or trouble
// a file system taken out; empty when nothing is left.
std::string safeBaseFileName(const std::string& name);

// The title for page n (from 1) of `total`; facing pages name both pages of a spread.
std::string presentationPageTitle(unsigned n, unsigned total, bool facing,
                                  const std::function<std::string(const std::string&)>& localize);

// A "GP" value as a page index (value - 1); nothing for anything but a page number from 1.
std::optional<unsigned> presentationPageIndex(const std::string& value);

// A call in progress as a presentation may belong to it: the peer's user name, and for a meeting call
// the meeting's id ("" for a one-to-one call).
struct PresentationCall {
    std::string peer;
    std::string meeting;
};

// Whether the call a presentation of `sender` for `meeting` belongs to is among `calls`: the meeting
// call of its meeting, or a one-to-one call with the sender.
bool presentationCallInProgress(const std::string& sender, const std::string& meeting,
                                const std::vector<PresentationCall>& calls);

// Why a document ("DL") presented by `sender` (a user name) for `meeting` is not opened, or nothing
// when it is: it names a document, and it belongs to a call in progress, either the meeting call of
// its meeting or a one-to-one call with the sender, who presents to the peer. Anyone else's document
// opens nothing.
std::optional<std::string> presentationRefusal(const std::string& sender, const std::string& url,
                                               const std::string& meeting,
                                               const std::vector<PresentationCall>& calls);

// The page position of the page-curl view: single pages (mode 0) or facing pages (mode 1, the index
// always even, naming the right-hand page).
struct FolvetPaging {
    int mode = 0;
    unsigned numberOfPages = 0;
    unsigned currentPageIndex = 0;

    unsigned numberOfVisiblePages() const { return mode == 1 ? 2 : 1; }
    bool hasPrevPage() const { return currentPageIndex >= numberOfVisiblePages(); }
    bool hasNextPage() const;
    // An odd index moves to the next even one in facing mode.
    void setCurrentPageIndex(unsigned index);
    // Facing: two visible pages, an odd index moved up; single: the index clamped to the last page.
    void setMode(int newMode);
    // Pages farther than this from the current index leave the cache.
    unsigned cacheRadius() const { return mode == 1 ? 3 : 2; }
    // The page rendered ahead after a move to `index`: the one before it.
    std::optional<unsigned> pageBefore(unsigned index) const;
};

} // namespace zavrel::call
