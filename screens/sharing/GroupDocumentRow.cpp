/*
 * Turns a group document's record into the finished texts and picture name of its list row.
 */
#include "screens/sharing/GroupDocumentRow.h"

#include <cmath>
#include <cstdio>

#include "platform/ui/Ui.h"

namespace zavrel::sharing {

std::string documentPictureName(const std::string& fileName) {
    // The match is case-sensitive and the first hit wins: "a.docx" and "a.doc.xls" both get the
    // Word picture, "A.DOC" the general one.
    if (fileName.find(".doc") != std::string::npos) return "ic_word_document.png";
    if (fileName.find(".xls") != std::string::npos) return "ic_excel_document.png";
    if (fileName.find(".ppt") != std::string::npos) return "ic_powerpoint_document.png";
    return "document-new.png";
}

std::string documentSizeText(float fileSize) {
    // A size the server gave as infinite or not a number shows as 0.
    const double kb = std::isfinite(fileSize) ? double(fileSize) * (1.0 / 1024) : 0.0;
    // Room enough for the largest float, which makes 36 digits before the point; 1536 bytes gives
    // "1.50 KB".
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f KB", kb);
    return text;
}

GroupDocumentRow groupDocumentRow(const GroupDocument& document) {
    GroupDocumentRow row;
    row.fileName = document.name;
    // The owner is put in after translation; a translation without the placeholder is shown as it
    // stands.
    row.userName = ui::localized("Upload by %@");
    if (const auto at = row.userName.find("%@"); at != std::string::npos)
        row.userName.replace(at, 2, document.owner);
    row.size = documentSizeText(document.fileSize);
    row.picture = documentPictureName(document.name);
    return row;
}

} // namespace zavrel::sharing
