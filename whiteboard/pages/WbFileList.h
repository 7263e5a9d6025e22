// A PDF document's file list: the JSON text {"files":{"0":{"link":...},"1":...}} of its doc_info,
// possibly followed by stray text after its last "}". Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zavrel::whiteboard {

struct WbFileList {
    bool ok = false; // a "files" object with an entry "0"
    // One link per file, entries "0", "1", ... up to the number of entries less one; an entry that
    // is missing or has no "link" text stays empty (it contributes no pages).
    std::vector<std::string> links;
    std::string error; // why nothing was read, when !ok
};

WbFileList parseFileList(std::string_view text);

// The address a file is fetched from: characters a URL cannot hold percent-escaped (UTF-8), and
// "http://" put in front unless it is an http or https address already.
std::string pdfLink(std::string_view link);

} // namespace zavrel::whiteboard
