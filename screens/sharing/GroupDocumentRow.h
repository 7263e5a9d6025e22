// What a row of the group documents list shows for a document: its name, who uploaded it, its size in
// KB and the file-type picture, chosen by plain containment in the name (not by the extension).
#pragma once

#include <string>

#include "screens/sharing/DocumentServer.h"

namespace zavrel::sharing {

struct GroupDocumentRow {
    std::string fileName; // lbNameFile
    std::string userName; // lbUserName: "Upload by <owner>"
    std::string size;     // lbSize: "%0.2f KB"
    std::string picture;  // the file-type picture's name
};

// "ic_word_document.png" when the name holds ".doc", else "ic_excel_document.png" for ".xls", else
// "ic_powerpoint_document.png" for ".ppt", else "document-new.png".
std::string documentPictureName(const std::string& fileName);
// The size as the row shows it: bytes / 1024 with two decimals and " KB".
std::string documentSizeText(float fileSize);
GroupDocumentRow groupDocumentRow(const GroupDocument& document);

} // namespace zavrel::sharing
