/*
 * Uploads an office file to Google Drive for conversion and opens an uploaded file to others. For
 * an upload, the title decides the MIME type, a boundary is picked that the file's bytes do not
 * contain, and metadata and bytes are joined into one multipart body. The answer is judged by
 * transportResult first, and its JSON is read only when the status is 2xx. The permission is a
 * separate request that needs the id from the upload's reply, so the upload comes first.
 */
#include "platform/cloud/GoogleDrive.h"

#include <nlohmann/json.hpp>
#include <random>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"

namespace zavrel::cloud {

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string stringMember(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An HttpStatus error counts as an answer and is worded from its number: 403 gives "Drive refused
// the upload (403)". A request that got no answer carries the transport's own message.
DriveResult transportResult(const foundation::URLResponse& response, const char* what) {
    DriveResult result;
    result.status = response.status;
    if (response.error != foundation::URLErrorKind::None &&
        response.error != foundation::URLErrorKind::HttpStatus)
        result.error = std::string("Drive could not be reached for ") + what + " (" +
                       foundation::urlErrorKindName(response.error) + "): " + response.errorMessage;
    else if (response.status < 200 || response.status >= 300)
        result.error = std::string("Drive refused ") + what + " (" + std::to_string(response.status) + ")";
    return result;
}

} // namespace

std::optional<std::string> driveMimeType(std::string_view title) {
    // Order matters because the test is containment: "report.docx" also contains ".doc" and would
    // get the older Word type if that row came first. The same holds for ".xlsx" and ".pptx".
    static const std::pair<const char*, const char*> kTypes[] = {
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".doc", "application/msword"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".xls", "application/vnd.ms-excel"},
        {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {".ppt", "application/vnd.ms-powerpoint"},
    };
    for (const auto& [part, type] : kTypes)
        if (contains(title, part)) return std::string(type);
    return std::nullopt;
}

// The three short forms cover the longer ones too, so a name accepted here also gets a type from
// driveMimeType. The match is case-sensitive: "A.DOC" is not accepted.
bool isOfficeFileName(std::string_view name) {
    return contains(name, ".doc") || contains(name, ".ppt") || contains(name, ".xls");
}

// Sees the body alone, so status stays 0 and the caller has to fill it in.
DriveResult readDriveFileReply(std::string_view body) {
    DriveResult result;
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded()) {
        result.error = "the files-insert reply is not JSON";
    } else if (!json.is_object()) {
        result.error = "the files-insert reply is not a JSON object";
    } else if (stringMember(json, "id").empty()) {
        result.error = "the files-insert reply has no \"id\"";
    } else {
        // Only the id is certain to be non-empty; the title and both links may be empty strings.
        result.file = DriveFile{stringMember(json, "id"), stringMember(json, "title"),
                                stringMember(json, "embedLink"), stringMember(json, "alternateLink")};
    }
    return result;
}

std::string driveFileMetadata(const std::string& title, const std::string& description,
                              const std::optional<std::string>& mimeType) {
    nlohmann::json metadata = {{"title", title}, {"description", description}};
    // Without a known type the key is left out altogether, while the file's own part falls back to
    // application/octet-stream.
    if (mimeType) metadata["mimeType"] = *mimeType;
    // Titles are the user's file names: bytes that are not UTF-8 are replaced, not refused.
    return metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string driveMultipartBody(const std::string& metadata, const std::string& bytes,
                               const std::optional<std::string>& mimeType, const std::string& boundary) {
    std::string body;
    // The boundary occurs three times; four and the 200 spare bytes leave room for the fixed text,
    // so appending a large file does not reallocate the body.
    body.reserve(bytes.size() + metadata.size() + 4 * boundary.size() + 200);
    body += "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata + "\r\n";
    body +=
        "--" + boundary + "\r\nContent-Type: " + mimeType.value_or("application/octet-stream") + "\r\n\r\n";
    body += bytes;
    // The line break before the closing boundary belongs to the delimiter and not to the file, so
    // the bytes need no newline of their own.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// Draws random numbers until the candidate is absent from the bytes. The metadata needs no check:
// it is JSON on a single line with newlines escaped, so no delimiter line can start inside it.
std::string driveBoundaryFor(const std::string& bytes) {
    std::random_device device;
    std::mt19937_64 random(device());
    while (true) {
        const std::string boundary = "zavrel-" + std::to_string(random());
        if (bytes.find(boundary) == std::string::npos) return boundary;
    }
}

std::string drivePermissionBody() {
    return R"({"type":"anyone","role":"writer","value":""})";
}

DriveResult GoogleDriveClient::insertFile(const std::string& title, const std::string& bytes) const {
    const auto mimeType = driveMimeType(title);
    // The same boundary must go into the Content-Type header and the body, or the server cannot
    // split the parts.
    const std::string boundary = driveBoundaryFor(bytes);
    foundation::URLRequest request;
    request.url = mEndpoint + "/upload/drive/v2/files?uploadType=multipart&convert=true";
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer " + mAccessToken},
                       {"Content-Type", "multipart/related; boundary=" + boundary}};
    request.body =
        driveMultipartBody(driveFileMetadata(title, kDescription, mimeType), bytes, mimeType, boundary);
    request.timeoutSeconds = mTimeoutSeconds;
    const auto response = foundation::sendSynchronousRequest(request);
    DriveResult result = transportResult(response, "the upload");
    if (result.ok()) {
        // This replaces the whole result, including the status, which is therefore set again on
        // the next line.
        result = readDriveFileReply(response.body);
        result.status = response.status;
    }
    if (!result.ok()) TSK_DEBUG_WARN("Drive upload of \"%s\": %s", title.c_str(), result.error.c_str());
    return result;
}

DriveResult GoogleDriveClient::insertPermission(const std::string& fileId) const {
    foundation::URLRequest request;
    // The id becomes one path segment, hence the encoding.
    request.url = mEndpoint + "/drive/v2/files/" + foundation::urlEncode(fileId) + "/permissions";
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer " + mAccessToken}, {"Content-Type", "application/json"}};
    request.body = drivePermissionBody();
    request.timeoutSeconds = mTimeoutSeconds;
    DriveResult result = transportResult(foundation::sendSynchronousRequest(request), "the permission");
    if (!result.ok()) TSK_DEBUG_WARN("Drive permission of %s: %s", fileId.c_str(), result.error.c_str());
    return result;
}

} // namespace zavrel::cloud
