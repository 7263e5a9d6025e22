/*
 * Holds the stored texts of the base document and releases them page by page. reset() fills the
 * store, and doSynPageAtDoc() moves one page's texts to a queue and hands them on, so showing that
 * page again replays nothing until the next reset(). The group's pending page is kept apart and is
 * given out once by takeSynCurrPage().
 */
#include "whiteboard/pages/WbPageSync.h"

#include "whiteboard/command/WbCommand.h"

namespace zavrel::whiteboard {

namespace {

// Field 6 of a stored text: its page number.
bool ofPage(const std::string& text, int page) {
    if (text.find("frame") == std::string::npos) return false;
    size_t at = 0;
    // Skips six ">" marks: in "frame>b>c>d>e>f>3" the rest is "3", so the text belongs to page 3.
    // A text with fewer marks belongs to no page.
    for (int i = 0; i < 6; ++i) {
        at = text.find('>', at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return leadingInt(std::string_view(text).substr(at)) == page;
}

} // namespace

void WbPageSync::reset(std::vector<std::string> texts, std::string synCurrDocument, int synCurrPage) {
    std::lock_guard lock(synPageDataMutex_);
    synPageData_ = std::move(texts);
    synCurrDocument_ = std::move(synCurrDocument);
    synCurrPage_ = synCurrPage;
}

void WbPageSync::doSynPageAtDoc(const std::string& documentId, int page,
                                const std::function<void(const std::string&)>& doFrameProcess) {
    if (documentId != "base") return;
    // Both locks are held until the replay ends, so doFrameProcess must not call back into this
    // object: the mutexes are not recursive and it would block on itself.
    std::lock_guard lock(synPageDataMutex_);
    std::lock_guard queueLock(syncPageArrayMutex_);
    syncPageArray_.clear();
    std::vector<std::string> rest;
    rest.reserve(synPageData_.size());
    for (auto& text : synPageData_) {
        if (ofPage(text, page))
            syncPageArray_.push_back(std::move(text));
        else
            rest.push_back(std::move(text));
    }
    synPageData_ = std::move(rest);
    // syncPageData: a loop, not a recursion, whatever the number of texts.
    while (!syncPageArray_.empty()) {
        std::string text = std::move(syncPageArray_.front());
        syncPageArray_.pop_front();
        if (doFrameProcess) doFrameProcess(text);
    }
}

size_t WbPageSync::stored() const {
    std::lock_guard lock(synPageDataMutex_);
    return synPageData_.size();
}

std::string WbPageSync::synCurrDocument() const {
    std::lock_guard lock(synPageDataMutex_);
    return synCurrDocument_;
}

int WbPageSync::synCurrPage() const {
    std::lock_guard lock(synPageDataMutex_);
    return synCurrPage_;
}

int WbPageSync::takeSynCurrPage(std::string* document) {
    std::lock_guard lock(synPageDataMutex_);
    const int page = synCurrPage_;
    if (document) *document = synCurrDocument_;
    synCurrPage_ = -1;
    return page;
}

} // namespace zavrel::whiteboard
