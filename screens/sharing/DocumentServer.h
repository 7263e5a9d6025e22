// The document server: a group's list of shared office documents (their files live on Google Drive),
// the registration of a freshly uploaded document, and the office page opened in a web view. Building
// the requests and reading the replies is pure code; the exchanges themselves block and run off the
// main thread (DocumentServerClient).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zavrel::sharing {

inline constexpr const char* kDocumentListPath = "/coeditor/index.php/api/documents/group/";
inline constexpr const char* kDocumentRegistrationPath = "/coeditor/index.php/api/documents";

// One entry of a group's list, as the server gave it; only these keys are read.
struct GroupDocument {
    std::string name;    // "Name", the file name with its extension
    std::string owner;   // "Owner", who uploaded it
    float fileSize = 0;  // "FileSize" in bytes, a number or a numeric string; 0 when neither
    std::string viewURL; // "ViewURL", used unchanged
    std::string editURL; // "EditURL", used unchanged
};

struct DocumentListReply {
    std::vector<GroupDocument> documents; // in the server's order
    // Empty when the reply was read; otherwise why not (the list is then empty).
    std::string error;
    bool ok() const { return error.empty(); }
};

// What the Drive upload announces to the server.
struct DocumentRegistration {
    std::string name;        // the Drive file's title: the local file name
    std::string owner;       // the signed-in user name
    std::string viewURL;     // the Drive file's embed link
    std::string downloadURL; // the Drive file's browser link
    int64_t fileSize = 0;    // bytes of the uploaded data
    std::string fileID;      // the Drive file identifier
    std::string groupKey;    // the group of the list that opened the upload
};

// The document server of this installation: ZAVREL_DOCUMENT_SERVER (scheme and authority, e.g.
// "http://127.0.0.1:8080" from scripts/local-documents), else the deployment's placeholder
// "http://documents.example.com".
std::string configuredDocumentServerHost();

// host: scheme and authority of the document server, e.g. "http://docs.example.com".
// The group name is percent-encoded, so that a blank or "/" in it cannot break or redirect the path.
std::string documentListURL(const std::string& host, const std::string& groupName);
std::string documentRegistrationURL(const std::string& host);
// The office page; every value is percent-encoded.
std::string officePageURL(const std::string& host, const std::string& userName, const std::string& groupKey,
                          const std::string& action);

// "Name=…&Owner=…&ViewURL=…&EditURL=%20&DownloadURL=…&FileSize=…&FileID=…&GroupKey=…": every value is
// percent-encoded (a "&" in a file name would otherwise cut it); EditURL is always one blank.
std::string registrationForm(const DocumentRegistration& registration);

// Reads the group list reply: one JSON object whose "documents" is an array of objects. Anything else
// gives an empty list and an error saying what was wrong; entries that are not objects are skipped.
DocumentListReply readDocumentList(std::string_view body);

} // namespace zavrel::sharing
