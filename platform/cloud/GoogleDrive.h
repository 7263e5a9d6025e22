// Google Drive's REST calls for uploading an office file: "files.insert" (a multipart upload with
// conversion to Google's own format) and "permissions.insert" (the file open to anyone with the link).
// Building the requests and reading the replies is pure code; the client's calls block (off the main
// thread). The endpoint is configuration ("https://www.googleapis.com" at the provider), the access
// token comes from the sign-in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavrel::cloud {

// The MIME type of an office file by containment in its title, the first that holds: ".docx",
// ".doc", ".xlsx", ".xls", ".pptx", ".ppt"; none for other titles.
std::optional<std::string> driveMimeType(std::string_view title);
// An office file the upload screen lists: its name contains ".doc", ".ppt" or ".xls".
bool isOfficeFileName(std::string_view name);

struct DriveFile {
    std::string id, title, embedLink, alternateLink;
};

struct DriveResult {
    int status = 0;                // HTTP status, 0 when none arrived
    std::string error;             // empty on success
    std::optional<DriveFile> file; // files-insert only
    bool ok() const { return error.empty(); }
};

// Reads a files-insert reply: a JSON object with a non-empty string "id"; "title", "embedLink" and
// "alternateLink" are read when they are strings. Anything else is an error saying what was wrong.
DriveResult readDriveFileReply(std::string_view body);

// The metadata part of the upload: {"title":…,"description":…[,"mimeType":…]}.
std::string driveFileMetadata(const std::string& title, const std::string& description,
                              const std::optional<std::string>& mimeType);
// multipart/related: the metadata as JSON, then the file's bytes, between "--boundary" lines. The
// boundary must not occur in the bytes (driveBoundaryFor picks one that does not).
std::string driveMultipartBody(const std::string& metadata, const std::string& bytes,
                               const std::optional<std::string>& mimeType, const std::string& boundary);
std::string driveBoundaryFor(const std::string& bytes);
// The permission every upload gets: anyone with the link may write.
std::string drivePermissionBody();

class GoogleDriveClient {
public:
    static constexpr const char* kDescription = "Uploaded to the Google Drive iOS";

    GoogleDriveClient(std::string endpoint, std::string accessToken, double timeoutSeconds = 120)
        : mEndpoint(std::move(endpoint)), mAccessToken(std::move(accessToken)),
          mTimeoutSeconds(timeoutSeconds) {}

    // POST <endpoint>/upload/drive/v2/files?uploadType=multipart&convert=true. Blocking.
    DriveResult insertFile(const std::string& title, const std::string& bytes) const;
    // POST <endpoint>/drive/v2/files/<id>/permissions. Blocking; ok on a 2xx answer.
    DriveResult insertPermission(const std::string& fileId) const;

private:
    std::string mEndpoint, mAccessToken;
    double mTimeoutSeconds;
};

} // namespace zavrel::cloud
