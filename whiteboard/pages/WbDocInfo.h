// The group's document information (the JSON the relay's "sync_data" names) read into what the
// screen needs: the base whiteboard's pages and their stored commands, the PDF documents and the page
// to show. Pure: no views, no files; read on the thread the text arrives on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zavrel::whiteboard {

// One PDF document: from its "doc_info" fields 2 (id), 0 (page count), 4 (name) and 6 (file list).
struct WbPdfDocInfo {
    std::string documentId;
    int pageCount = 0;
    std::string name;
    std::string fileList;
    // The rendering request: id, page count, file list.
    std::vector<std::string> request() const;
    bool operator==(const WbPdfDocInfo&) const = default;
};

struct WbDocInfo {
    std::string baseId;    // "doc_info" field 2, also the base document's name
    int basePageCount = 0; // field 0, held to 0 .. WbDocuments::kMaxPages
    std::string synCurrDocument = "base";
    int synCurrPage = -1; // field 1, the group's page of the base document (from 1)
    // One relay text per stored command of the base pages, page by page, in order.
    std::vector<std::string> synPageData;
    std::vector<WbPdfDocInfo> pdfs;    // in the order of the JSON text
    std::string currentDocument;       // "current_page" field 1
    int currentPage = 0;               // field 2, from 1; 0 when absent
    std::vector<std::string> problems; // what was missing or malformed, for the log
};

// Reads the document information. Never throws: what cannot be read is left out and said in
// `problems`; text that is no JSON object at all gives an empty result with one problem.
WbDocInfo parseDocInfo(std::string_view json);

// The text stored for command c of base page n: shaped as a drawing command relayed from "0500081".
std::string synPageText(int page, std::string_view command);

} // namespace zavrel::whiteboard
