// Documents shown as pictures of their pages, as the phone's web view shows PDF and Office files: a
// PDF is drawn page by page through poppler; an Office file (Word, Excel, PowerPoint) is first turned
// into a PDF by LibreOffice without a window ("soffice --headless --convert-to pdf"), with a profile
// of its own under the cache folder. Blocking: call off the main thread.
#pragma once

#include <string>
#include <vector>

namespace graphics {

enum class DocumentKind { Other, Pdf, Office };

// By the file name's extension, in any case: ".pdf"; ".doc", ".docx", ".xls", ".xlsx", ".ppt",
// ".pptx", ".odt", ".ods", ".odp", ".rtf".
DocumentKind documentKind(const std::string& fileName);

struct DocumentPages {
    std::vector<std::string> pictures; // PNG files, one a page, in page order
    int width = 0, height = 0;         // of the first picture, in pixels
    int pageCount = 0;                 // pages in the document (more than pictures when cut at the limit)
    std::string error;                 // why there are no pictures; empty on success
    bool ok() const { return error.empty(); }
};

// Draws the pages of the document at `path` (a PDF or an Office file) `widthPixels` wide, at most
// `maxPages` of them, into PNG files in a fresh folder under cacheFolder. An Office file waits for
// LibreOffice at most timeoutSeconds. Every failure (no such file, not a document, a conversion that
// fails or takes too long, LibreOffice missing) comes back as an error.
DocumentPages renderDocumentPages(const std::string& path, const std::string& cacheFolder, int widthPixels,
                                  int maxPages = 50, int timeoutSeconds = 120);

} // namespace graphics
