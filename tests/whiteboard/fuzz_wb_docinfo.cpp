// The document information: read, then its documents built, its stored texts parsed as relay texts and
// each page shown once, checking what the reading promises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "whiteboard/command/WbCommand.h"
#include "whiteboard/pages/WbDocInfo.h"
#include "whiteboard/pages/WbDocuments.h"
#include "whiteboard/pages/WbPageSync.h"

using namespace zavrel::whiteboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const WbDocInfo info = parseDocInfo(text);
    if (info.basePageCount < 0 || info.basePageCount > WbDocuments::kMaxPages) abort();
    WbDocuments docs;
    docs.processNewDocument(info.baseId, info.baseId, info.basePageCount);
    for (const auto& pdf : info.pdfs) {
        if (pdf.pageCount < 0 || pdf.pageCount > WbDocuments::kMaxPages) abort();
        if (pdf.request().size() != 3) abort();
        docs.processNewDocument(pdf.documentId, pdf.name, pdf.pageCount);
    }
    if (docs.count() != int(info.pdfs.size()) + 1) abort();
    WbPageSync sync;
    sync.reset(info.synPageData, info.synCurrDocument, info.synCurrPage);
    size_t replayed = 0;
    for (int n = 1; n <= info.basePageCount; ++n)
        sync.doSynPageAtDoc("base", n, [&](const std::string& t) {
            ++replayed;
            for (auto piece : splitFrame(t))
                (void)parsePiece(piece, 1);
        });
    // Every stored text belongs to one of the base pages.
    if (replayed != info.synPageData.size() || sync.stored() != 0) abort();
    if (auto at = docs.locate(info.currentDocument, info.currentPage)) {
        if (!docs.setCurrent(at->first, at->second)) abort();
        docs.removePage(info.currentDocument, info.currentPage);
        if (docs.currentDocument() && docs.currPage() > 0 &&
            docs.currPage() >= docs.currentDocument()->numberOfPage())
            abort();
    }
    return 0;
}
