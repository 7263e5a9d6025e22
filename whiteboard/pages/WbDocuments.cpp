/*
 * Keeps the document list together with the document and page being shown, and answers lookups
 * over it. Callers name a document by id and a page number from 1; locate() turns that pair into
 * indexes from 0, and removePage() builds on it. document() does the range check for index
 * lookups, so currentPage() and appendPage() give null when the list is empty. The objects live
 * inside the vector, so a returned reference or pointer lasts only until the list next grows or is
 * cleared.
 */
#include "whiteboard/pages/WbDocuments.h"

#include <algorithm>

#include "kit/base/tsk_debug.h"

namespace zavrel::whiteboard {

void WbDocuments::clear() {
    mDocumentList_.clear();
    currDocument_ = 0;
    currPage_ = 0;
}

DocumentObj& WbDocuments::processNewDocument(const std::string& documentId, const std::string& name,
                                             int pageCount) {
    if (pageCount > kMaxPages) {
        TSK_DEBUG_WARN("whiteboard document \"%s\": %d pages held to %d", documentId.c_str(), pageCount,
                       kMaxPages);
        pageCount = kMaxPages;
    }
    DocumentObj doc(documentId, name);
    for (int i = 0; i < pageCount; ++i)
        doc.addObject(NSPageObj(documentId));
    mDocumentList_.push_back(std::move(doc));
    TSK_DEBUG_INFO("documentId %s", documentId.c_str());
    return mDocumentList_.back();
}

int WbDocuments::indexOfDocument(const std::string& documentId) const {
    for (size_t i = 0; i < mDocumentList_.size(); ++i)
        if (mDocumentList_[i].documentId == documentId) return int(i);
    // The same 0 answers for an unknown id and for an empty list, so a caller that indexes with it
    // must check empty() first, as locate() does.
    return 0;
}

DocumentObj* WbDocuments::document(int index) {
    if (index < 0 || index >= count()) return nullptr;
    return &mDocumentList_[size_t(index)];
}

const DocumentObj* WbDocuments::document(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return &mDocumentList_[size_t(index)];
}

std::vector<std::string> WbDocuments::documentNames() const {
    std::vector<std::string> names;
    names.reserve(mDocumentList_.size());
    for (const auto& d : mDocumentList_)
        names.push_back(d.documentName);
    return names;
}

NSPageObj* WbDocuments::currentPage() {
    DocumentObj* d = currentDocument();
    return d ? d->page(currPage_) : nullptr;
}

bool WbDocuments::setCurrent(int documentIndex, int pageIndex) {
    const DocumentObj* d = document(documentIndex);
    // Both indexes are checked before either is stored, so a refused call leaves the old pair
    // whole. With 3 pages, indexes 0 to 2 pass and 3 is refused.
    if (!d || pageIndex < 0 || pageIndex >= d->numberOfPage()) {
        TSK_DEBUG_WARN("whiteboard page %d of document %d not shown: outside the documents", pageIndex + 1,
                       documentIndex);
        return false;
    }
    currDocument_ = documentIndex;
    currPage_ = pageIndex;
    return true;
}

bool WbDocuments::setCurrentDocument(int documentIndex) {
    if (!document(documentIndex)) {
        TSK_DEBUG_WARN("whiteboard document %d not chosen: there are %d", documentIndex, count());
        return false;
    }
    currDocument_ = documentIndex;
    return true;
}

std::optional<std::pair<int, int>> WbDocuments::locate(const std::string& documentId, int pageNumber) const {
    if (empty()) return std::nullopt;
    const int d = indexOfDocument(documentId);
    const int pages = mDocumentList_[size_t(d)].numberOfPage();
    // With 5 pages, number 5 gives index 4, while 0 and 6 give none. For an unknown id the count
    // is that of the first document.
    if (pageNumber < 1 || pageNumber > pages) {
        TSK_DEBUG_WARN("whiteboard page %d of \"%s\" ignored: the document has %d pages", pageNumber,
                       documentId.c_str(), pages);
        return std::nullopt;
    }
    return std::make_pair(d, pageNumber - 1);
}

bool WbDocuments::removePage(const std::string& documentId, int pageNumber) {
    auto at = locate(documentId, pageNumber);
    if (!at) return false;
    DocumentObj& d = mDocumentList_[size_t(at->first)];
    d.removeObjectAtIndex(at->second);
    // The count is read after the removal: with 3 pages and index 2 shown, removing one leaves 2
    // pages, so the index drops to 1. The max keeps it at 0 when no page is left.
    if (at->first == currDocument_ && currPage_ >= d.numberOfPage())
        currPage_ = std::max(0, d.numberOfPage() - 1);
    return true;
}

NSPageObj* WbDocuments::appendPage() {
    DocumentObj* d = currentDocument();
    if (!d) return nullptr;
    if (d->numberOfPage() >= kMaxPages) {
        TSK_DEBUG_WARN("whiteboard document \"%s\" has %d pages: no more", d->documentId.c_str(), kMaxPages);
        return nullptr;
    }
    d->addObject(NSPageObj(d->documentId));
    return d->page(d->numberOfPage() - 1);
}

} // namespace zavrel::whiteboard
