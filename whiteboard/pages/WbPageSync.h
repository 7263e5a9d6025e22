// The base document's stored commands, kept from the document information until their page is first
// shown, then replayed once, in order.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zavrel::whiteboard {

class WbPageSync {
public:
    // A new document information: its texts replace every stored one (pages of the old documents
    // never shown are not replayed onto the new ones).
    void reset(std::vector<std::string> texts, std::string synCurrDocument, int synCurrPage);
    // The page shown (document id, page number from 1): for "base", hands every stored text of that
    // page to doFrameProcess in order and forgets them. Other documents have none.
    void doSynPageAtDoc(const std::string& documentId, int page,
                        const std::function<void(const std::string&)>& doFrameProcess);

    size_t stored() const;
    // The group's page of the base document from the last document information, -1 once taken.
    std::string synCurrDocument() const;
    int synCurrPage() const;
    // Takes the pending page: its number (and the document), and leaves -1.
    int takeSynCurrPage(std::string* document);

private:
    mutable std::mutex synPageDataMutex_; // guards synPageData_, synCurrDocument_, synCurrPage_
    std::vector<std::string> synPageData_;
    std::string synCurrDocument_ = "base";
    int synCurrPage_ = -1;
    std::mutex syncPageArrayMutex_; // guards syncPageArray_; taken after synPageDataMutex_
    std::deque<std::string> syncPageArray_;
};

} // namespace zavrel::whiteboard
