// Google Drive's upload calls against the Drive fake: the multipart upload with conversion and its
// MIME type by containment, the permission for anyone as writer, refusals and malformed replies.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/cloud/GoogleDrive.h"
#include "tests/fixtures/drive_fake.h"

namespace zavrel::cloud {
namespace {

// The order in which the extensions are tried matters. "report.docx" also contains ".doc", so the
// longer form has to be tried first. "budget.xls.docx" gets the Word type although ".xls" stands
// earlier in the title: the order of the extensions decides, not their position in the name.
TEST(DriveMimeType, FirstContainedExtensionWins) {
    struct Row {
        const char* title;
        const char* type; // null: none
    } rows[] = {
        {"report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"report.doc", "application/msword"},
        {"archive.docs.zip", "application/msword"}, // containment, not the extension
        {"data.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"data.xls", "application/vnd.ms-excel"},
        {"slides.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"slides.ppt", "application/vnd.ms-powerpoint"},
        {"budget.xls.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"notes.txt", nullptr},
        {"REPORT.DOC", nullptr}, // case matters
        {"", nullptr},
    };
    for (const auto& row : rows) {
        const auto type = driveMimeType(row.title);
        if (row.type)
            EXPECT_EQ(type, row.type) << row.title;
        else
            EXPECT_FALSE(type) << row.title;
    }
    // The yes-or-no question follows the same containment rule as the MIME type, so
    // "archive.docs.zip" counts as an office file here too.
    EXPECT_TRUE(isOfficeFileName("report.doc"));
    EXPECT_TRUE(isOfficeFileName("data.xlsx"));
    EXPECT_TRUE(isOfficeFileName("slides.pptx"));
    EXPECT_TRUE(isOfficeFileName("archive.docs.zip"));
    EXPECT_FALSE(isOfficeFileName("notes.txt"));
    // The dot is part of the match: a bare "doc" is no office file.
    EXPECT_FALSE(isOfficeFileName("doc"));
}

// An id that is a non-empty string is what makes a reply usable. An empty id, a numeric one and an
// error object without an id are all refused with the same reason.
TEST(DriveFileReply, ReadsTheFileOrSaysWhy) {
    const auto good = readDriveFileReply(
        R"({"id":"abc","title":"r.doc","embedLink":"https://e/x?a=1","alternateLink":"https://o/x","fileSize":"3"})");
    ASSERT_TRUE(good.ok()) << good.error;
    EXPECT_EQ(good.file->id, "abc");
    EXPECT_EQ(good.file->title, "r.doc");
    EXPECT_EQ(good.file->embedLink, "https://e/x?a=1");
    EXPECT_EQ(good.file->alternateLink, "https://o/x");
    struct Row {
        const char* body;
        const char* reason;
    } rows[] = {
        {"", "not JSON"},
        {"<html>", "not JSON"},
        {"[]", "not a JSON object"},
        {"{}", "no \"id\""},
        {R"({"id":""})", "no \"id\""},
        {R"({"id":5})", "no \"id\""},
        {R"({"error":{"code":401}})", "no \"id\""},
    };
    for (const auto& row : rows) {
        const auto result = readDriveFileReply(row.body);
        EXPECT_FALSE(result.ok()) << row.body;
        EXPECT_FALSE(result.file) << row.body;
        // Only a part of the message is compared, so its wording around the reason may change.
        EXPECT_NE(result.error.find(row.reason), std::string::npos) << row.body << " -> " << result.error;
    }
    // Links of the wrong type read as empty; the file is still there.
    const auto odd = readDriveFileReply(R"({"id":"x","embedLink":null,"alternateLink":[1]})");
    // nlohmann's conversion to a string throws on null or an array, so the links need a type check
    // before they are read.
    ASSERT_TRUE(odd.ok());
    EXPECT_EQ(odd.file->embedLink, "");
    EXPECT_EQ(odd.file->alternateLink, "");
}

TEST(DriveMultipart, BoundaryNeverInTheBytes) {
    // The content already holds "zavrel-1" and "zavrel-2". A boundary equal to either could be
    // taken for a delimiter inside the file and cut the part short.
    const std::string bytes = "zavrel-1 zavrel-2 --zavrel-";
    const std::string boundary = driveBoundaryFor(bytes);
    EXPECT_EQ(bytes.find(boundary), std::string::npos);
    const std::string body = driveMultipartBody("{}", bytes, std::nullopt, boundary);
    // The whole body is compared because its framing is exact. The CR LF before each delimiter
    // belongs to the delimiter, not to the content, so the file keeps its length, and the last
    // delimiter ends in two more dashes. Without a MIME type the file part is sent as
    // application/octet-stream.
    EXPECT_EQ(body, "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n{}\r\n--" +
                        boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--" +
                        boundary + "--\r\n");
    // A title that is not UTF-8 does not stop the upload.
    EXPECT_NE(driveFileMetadata("bad\xff.doc", "d", std::nullopt).find("bad"), std::string::npos);
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own fake, and
// file counts and indexes begin at zero. Within one test the uploaded files accumulate.
class DriveExchange : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a fake that did not start.
    void SetUp() override { ASSERT_TRUE(drive.ok()); }
    test::FakeDrive drive;
};

TEST_F(DriveExchange, UploadsWithConversionAndOpensToAnyoneAsWriter) {
    GoogleDriveClient client(drive.endpoint(), drive.accessToken, 20);
    std::string bytes(100000, '\0');
    // 7 and 256 have no common factor, so every run of 256 bytes holds each byte value once, zero
    // included. Code that treated the content as a C string would stop at the first byte.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 256); // binary, with CR LF and "--" among it
    const auto uploaded = client.insertFile("data.xlsx", bytes);
    ASSERT_TRUE(uploaded.ok()) << uploaded.error;
    ASSERT_TRUE(uploaded.file);
    EXPECT_EQ(uploaded.file->id, "file1");
    EXPECT_EQ(uploaded.file->embedLink, drive.endpoint() + "/embed/file1?a=1&b=2");
    EXPECT_EQ(uploaded.file->alternateLink, drive.endpoint() + "/open/file1?usp=drivesdk");
    auto files = drive.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].title, "data.xlsx");
    EXPECT_EQ(files[0].description, "Uploaded to the Google Drive iOS");
    EXPECT_EQ(files[0].mimeType, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    // The type in the metadata and the type of the file part agree for an office file. They differ
    // for "notes.txt" below, where the first is empty and the second is application/octet-stream.
    EXPECT_EQ(files[0].mediaType, files[0].mimeType);
    EXPECT_TRUE(files[0].converted);
    EXPECT_EQ(files[0].bytes, bytes);

    const auto permitted = client.insertPermission("file1");
    ASSERT_TRUE(permitted.ok()) << permitted.error;
    // files is a copy taken before the permission was asked for, so it has to be fetched again to
    // show it.
    files = drive.files();
    ASSERT_EQ(files[0].permissions.size(), 1u);
    // Both sides are parsed first, so key order and spacing in the request do not matter.
    EXPECT_EQ(nlohmann::json::parse(files[0].permissions[0]),
              nlohmann::json::parse(R"({"type":"anyone","role":"writer","value":""})"));

    // A file that is no office file goes without a MIME type; an empty one goes with 0 bytes.
    const auto plain = client.insertFile("notes.txt", "");
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_EQ(drive.files()[1].mimeType, "");
    EXPECT_EQ(drive.files()[1].mediaType, "application/octet-stream");
    EXPECT_EQ(drive.files()[1].bytes, "");
}

// A status of 0 lets the fake answer normally; another value is the refusal it is told to give.
// The fake lives through all rows, and their order matters: with uploads refused by 403, the
// second row can still be granted a permission because the first row left "seed.doc" behind.
TEST_F(DriveExchange, RefusalsAreErrors) {
    struct Row {
        const char* name;
        std::string token;
        int uploadStatus, permissionStatus;
        bool uploadOk, permissionOk;
    } rows[] = {
        {"wrong token", "expired", 0, 0, false, false},
        {"upload refused", drive.accessToken, 403, 0, false, true},
        {"permission refused", drive.accessToken, 0, 500, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        drive.setUploadStatus(row.uploadStatus);
        // Cleared while the seed file is uploaded, so that the 500 of a row touches only the
        // permission request made further down.
        drive.setPermissionStatus(0);
        GoogleDriveClient good(drive.endpoint(), drive.accessToken, 20);
        const auto existing = good.insertFile("seed.doc", "x"); // a file to ask a permission for
        // The seed upload meets the same forced status as the row's own, so it must fail exactly
        // when the row forces one.
        ASSERT_EQ(existing.ok(), row.uploadStatus == 0);
        drive.setPermissionStatus(row.permissionStatus);
        GoogleDriveClient client(drive.endpoint(), row.token, 20);
        const auto upload = client.insertFile("r.doc", "bytes");
        EXPECT_EQ(upload.ok(), row.uploadOk) << upload.error;
        EXPECT_EQ(upload.file.has_value(), row.uploadOk);
        // In the row with the wrong token no status is forced, so the 401 comes from the fake's
        // own check of the token.
        if (!row.uploadOk && row.token != drive.accessToken) {
            EXPECT_EQ(upload.status, 401);
        }
        // The newest file is the row's own upload if that succeeded, otherwise the latest seed
        // still stored. "none" stands in for an empty fake, and the expectation below then asks
        // for a refusal.
        const std::string id = drive.files().empty() ? "none" : drive.files().back().id;
        const auto permission = client.insertPermission(id);
        EXPECT_EQ(permission.ok(), row.permissionOk && !drive.files().empty()) << permission.error;
    }
    // Nothing listening: an error, not a crash.
    GoogleDriveClient nowhere("http://127.0.0.1:1", "t", 5);
    const auto result = nowhere.insertFile("r.doc", "x");
    EXPECT_FALSE(result.ok());
    // With no HTTP reply to quote, the message itself has to say that the connection failed.
    EXPECT_NE(result.error.find("could not be reached"), std::string::npos);
}

} // namespace
} // namespace zavrel::cloud
