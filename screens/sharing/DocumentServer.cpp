/*
 * Builds the addresses and form text sent to the document server and turns its list reply into
 * GroupDocument records. No traffic happens here: DocumentServerClient passes in its host, sends
 * what these functions return and hands the received body to readDocumentList. No state is kept
 * between calls, and the environment is consulted just for the configured host. A list reply that
 * cannot be used comes back as a text in its error field.
 */
#include "screens/sharing/DocumentServer.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/foundation/Json.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::sharing {

std::string configuredDocumentServerHost() {
    const char* host = std::getenv("ZAVREL_DOCUMENT_SERVER");
    std::string out = host && *host ? host : "http://documents.example.com";
    while (!out.empty() && out.back() == '/')
        out.pop_back();
    return out;
}

using foundation::urlEncode;

std::string documentListURL(const std::string& host, const std::string& groupName) {
    return host + kDocumentListPath + urlEncode(groupName);
}

std::string documentRegistrationURL(const std::string& host) {
    return host + kDocumentRegistrationPath;
}

std::string officePageURL(const std::string& host, const std::string& userName, const std::string& groupKey,
                          const std::string& action) {
    return host + "/mobileoffice/index.php?r=documents/API&UserName=" + urlEncode(userName) +
           "&GroupKey=" + urlEncode(groupKey) + "&Action=" + urlEncode(action);
}

std::string registrationForm(const DocumentRegistration& r) {
    return "Name=" + urlEncode(r.name) + "&Owner=" + urlEncode(r.owner) + "&ViewURL=" + urlEncode(r.viewURL) +
           "&EditURL=" + urlEncode(" ") + "&DownloadURL=" + urlEncode(r.downloadURL) +
           "&FileSize=" + std::to_string(r.fileSize) + "&FileID=" + urlEncode(r.fileID) +
           "&GroupKey=" + urlEncode(r.groupKey);
}

namespace {

// A missing key, a null and a number all give an empty string. The type is checked first because
// the JSON library throws when a string is asked of another type.
std::string textMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// A number, or a text read as strtof reads it (leading decimal part); anything else, or a value that is
// not finite, is 0.
float fileSizeMember(const nlohmann::json& object) {
    const auto it = object.find("FileSize");
    if (it == object.end()) return 0;
    double value = 0;
    if (it->is_number()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        errno = 0;
        value = std::strtod(text.c_str(), nullptr);
    }
    const float size = float(value);
    // strtod also accepts "inf" and "nan", so a text can produce a value no size can have. A text
    // like "2048 KB" stops at the blank and gives 2048.
    return std::isfinite(size) ? size : 0;
}

} // namespace

DocumentListReply readDocumentList(std::string_view body) {
    DocumentListReply reply;
    nlohmann::json json;
    std::string error;
    if (!foundation::parseJson(body, json, &error)) {
        reply.error = "the document list is not JSON: " + error;
        return reply;
    }
    // Tested before the lookup: find on an array or a number just returns end(), and the error
    // would then blame a missing "documents" key.
    if (!json.is_object()) {
        reply.error = "the document list is not a JSON object";
        return reply;
    }
    const auto documents = json.find("documents");
    if (documents == json.end()) {
        reply.error = "the document list has no \"documents\"";
        return reply;
    }
    if (!documents->is_array()) {
        reply.error = "the document list's \"documents\" is not an array";
        return reply;
    }
    // A sparse object still makes an entry: {} is listed with empty texts and size 0.
    for (const auto& entry : *documents) {
        if (!entry.is_object()) continue;
        GroupDocument document;
        document.name = textMember(entry, "Name");
        document.owner = textMember(entry, "Owner");
        document.fileSize = fileSizeMember(entry);
        document.viewURL = textMember(entry, "ViewURL");
        document.editURL = textMember(entry, "EditURL");
        reply.documents.push_back(std::move(document));
    }
    return reply;
}

} // namespace zavrel::sharing
