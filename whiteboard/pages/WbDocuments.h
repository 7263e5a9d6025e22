// The whiteboard screen's documents: the list (the base whiteboard first, PDF documents after it), the
// document and page shown, and the rules by which documents and pages are made, found and removed.
// Document ids are found in list order, the first match winning; an id no document has finds the
// first document. Indexes count from 0, page numbers from 1.
//
// Main thread only: the screen applies the relay's commands and the document information there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "whiteboard/pages/DocumentObj.h"

namespace zavrel::whiteboard {

class WbDocuments {
public:
    // More pages than this in one document are not made (a count read from the relay is held to it).
    static constexpr int kMaxPages = 1000;

    void clear();
    // Appends a document with that many new pages (none for 0 or less), each carrying its id.
    DocumentObj& processNewDocument(const std::string& documentId, const std::string& name, int pageCount);

    int count() const { return int(mDocumentList_.size()); }
    bool empty() const { return mDocumentList_.empty(); }
    // The index of the first document with the id; 0 when none has it (also for an empty list).
    int indexOfDocument(const std::string& documentId) const;
    DocumentObj* document(int index);
    const DocumentObj* document(int index) const;
    // The names in list order: the document chooser's rows.
    std::vector<std::string> documentNames() const;

    int currDocument() const { return currDocument_; }
    int currPage() const { return currPage_; }
    DocumentObj* currentDocument() { return document(currDocument_); }
    NSPageObj* currentPage();
    // Sets the document and page shown; false (nothing changes, a log line) when either is outside
    // the list.
    bool setCurrent(int documentIndex, int pageIndex);
    // Chooses the document shown (the chooser); false when outside the list.
    bool setCurrentDocument(int documentIndex);

    // Where a page number of a document lands: (document index, page index), or none when the
    // number is outside the document's pages (logged).
    std::optional<std::pair<int, int>> locate(const std::string& documentId, int pageNumber) const;
    // The page at the number (from 1) removed from the document; outside its pages: ignored, logged.
    // The page shown stays inside the document when pages before or at it go.
    bool removePage(const std::string& documentId, int pageNumber);
    // A new page at the end of the document shown, with its id; null when there is no document.
    NSPageObj* appendPage();

private:
    std::vector<DocumentObj> mDocumentList_;
    int currDocument_ = 0;
    int currPage_ = 0;
};

} // namespace zavrel::whiteboard
