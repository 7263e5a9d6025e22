// The document server's requests and replies: the URLs and the registration form as the server reads
// them, the list reply read from well-formed and malformed bodies, and both exchanges against the fake
// document server, blocking and off the main thread.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "screens/sharing/DocumentServer.h"
#include "screens/sharing/DocumentServerClient.h"
#include "tests/fixtures/document_server_fake.h"
#include "tests/support/wait_for.h"

namespace zavrel::sharing {
namespace {

using test::FakeDocumentServer;
using test::FakeGroupDocument;
using test::HttpReply;

// Each row pairs a raw group name with the last path segment expected for it. The segment must
// come out percent-encoded, since characters such as "/", "?" and "#" have a meaning of their own
// in an address.
TEST(DocumentServerURLs, GroupNameIsOneEncodedPathSegment) {
    struct Row {
        const char* group;
        const char* tail;
    } rows[] = {
        {"design", "design"},
        {"Design Team", "Design%20Team"},   // a blank would make the address invalid
        {"../admin", "..%2Fadmin"},         // "/" cannot climb out of the group path
        {"R&D?x=1#y", "R%26D%3Fx%3D1%23y"}, // no query or fragment of its own
        {"Équipe", "%C3%89quipe"},          // UTF-8 bytes
    };
    // The part before the tail is the same for each row, so a failure points at the encoding of
    // the name: "Design Team" has to end the address as "Design%20Team", with the blank as %20 and
    // not as "+".
    for (const auto& row : rows)
        EXPECT_EQ(documentListURL("http://docs.test", row.group),
                  std::string("http://docs.test/coeditor/index.php/api/documents/group/") + row.tail)
            << row.group;
    // A registration posts to the collection itself, without a group segment; the group travels in
    // the form as GroupKey.
    EXPECT_EQ(documentRegistrationURL("http://docs.test"),
              "http://docs.test/coeditor/index.php/api/documents");
}

// The values hold "&", "=" and blanks on purpose: left raw, "Bob & Co" would end UserName at "Bob
// " and start a new parameter. The slash in the fixed part "r=documents/API" stays as it is,
// because encoding applies to the values and not to the template.
TEST(DocumentServerURLs, OfficePageEncodesEveryValue) {
    EXPECT_EQ(
        officePageURL("http://docs.test", "Bob & Co", "team=1", "edit"),
        "http://docs.test/mobileoffice/index.php?r=documents/API&UserName=Bob%20%26%20Co&GroupKey=team%3D1"
        "&Action=edit");
}

// The comparison is on the whole string, so it pins the field order as well as the encoding. The
// registration has no edit address to fill in: the form supplies EditURL itself, as one blank
// written %20.
TEST(RegistrationForm, FieldsInOrderWithEditURLOneBlank) {
    DocumentRegistration r{
        "report.docx", "alice", "https://drive.test/embed?id=7&x=y", "https://drive.test/open", 24576,
        "file7",       "design"};
    EXPECT_EQ(registrationForm(r),
              "Name=report.docx&Owner=alice&ViewURL=https%3A%2F%2Fdrive.test%2Fembed%3Fid%3D7%26x%3Dy"
              "&EditURL=%20&DownloadURL=https%3A%2F%2Fdrive.test%2Fopen&FileSize=24576"
              "&FileID=file7&GroupKey=design");
}

// What the server's form parser reads back is exactly what was registered, whatever the values hold.
TEST(RegistrationForm, ServerReadsBackEveryValue) {
    // The expected size is text because the parser hands back strings; 5000000000 would not
    // survive a detour through a 32-bit integer.
    struct Row {
        DocumentRegistration r;
        const char* size;
    } rows[] = {
        {{"R&D notes.docx", "alice", "v", "d", 10, "f", "g"}, "10"},   // "&" no longer cuts the name
        {{"a=b+c.ppt", "bob o'neil", "v?x=1", "d", 0, "f", "g"}, "0"}, // "=", "+", a blank, 0 bytes
        {{"résumé.pdf", "Ève", "https://x/e?a=1&b=2", "d#f", 1, "id/1", "Design Team"}, "1"},
        {{"big.mov", "c", "v", "d", 5000000000, "f", "g"}, "5000000000"}, // beyond 32 bits
        {{"neg", "c", "v", "d", -3, "f", "g"}, "-3"},
    };
    // The round trip goes through the fake server's own parser, so these rows test the meaning of
    // the form where the test above tests its exact spelling.
    for (const auto& row : rows) {
        const auto form = test::parseForm(registrationForm(row.r));
        // Seven values come from the registration and the eighth is the constant EditURL. A larger
        // count would mean that an unescaped "&" had split a value in two.
        EXPECT_EQ(form.size(), 8u);
        EXPECT_EQ(form.at("Name"), row.r.name);
        EXPECT_EQ(form.at("Owner"), row.r.owner);
        EXPECT_EQ(form.at("ViewURL"), row.r.viewURL);
        EXPECT_EQ(form.at("EditURL"), " ");
        EXPECT_EQ(form.at("DownloadURL"), row.r.downloadURL);
        EXPECT_EQ(form.at("FileSize"), row.size);
        EXPECT_EQ(form.at("FileID"), row.r.fileID);
        EXPECT_EQ(form.at("GroupKey"), row.r.groupKey);
    }
}

// Unknown keys, "Extra" inside an entry and "more" beside the list, must not disturb the reading.
// The two entries also carry their sizes in different forms, a number and a text, and the second
// leaves out its addresses.
TEST(DocumentListReader, ReadsEntriesInOrder) {
    const auto reply = readDocumentList(
        R"({"documents":[{"Name":"report.docx","Owner":"alice","FileSize":24576,"ViewURL":"http://v/1?a=b",)"
        R"("EditURL":"http://e/1","Extra":[1,2]},{"Name":"plan.xls","Owner":"bob","FileSize":"12.5"}],"more":1})");
    // This has to be a fatal check, as does the count below it: the lines that follow index into
    // the list and would run past its end if reading had failed.
    ASSERT_TRUE(reply.ok()) << reply.error;
    ASSERT_EQ(reply.documents.size(), 2u);
    EXPECT_EQ(reply.documents[0].name, "report.docx");
    EXPECT_EQ(reply.documents[0].owner, "alice");
    // Exact comparison is fine here, since 24576 and 12.5 both have an exact float representation.
    EXPECT_EQ(reply.documents[0].fileSize, 24576.0f);
    EXPECT_EQ(reply.documents[0].viewURL, "http://v/1?a=b");
    EXPECT_EQ(reply.documents[0].editURL, "http://e/1");
    EXPECT_EQ(reply.documents[1].name, "plan.xls");
    EXPECT_EQ(reply.documents[1].fileSize, 12.5f);
    // A key missing from an entry reads as an empty string, and the entry is still kept.
    EXPECT_EQ(reply.documents[1].viewURL, "");
}

// The size is a float with 0 as the fallback. Text counts by its leading number, so "12.5 KB"
// gives 12.5 and "abc" gives 0. 1e39 lies beyond the float range and gives 0 instead of infinity,
// and "nan" and "-inf" give 0 too. Negative sizes pass through, and 16777217, which is 2^24 + 1,
// rounds to 16777216.
TEST(DocumentListReader, FileSizeFromNumberOrNumericText) {
    struct Row {
        const char* value;
        float size;
    } rows[] = {
        {"0", 0},
        {"1048576", 1048576},
        {"\"2048\"", 2048},
        {"\"12.5 KB\"", 12.5f},
        {"\"abc\"", 0},
        {"null", 0},
        {"true", 0},
        {"[1]", 0},
        {"{\"a\":1}", 0},
        {"1e39", 0},
        {"\"1e39\"", 0},
        {"\"nan\"", 0},
        {"\"-inf\"", 0},
        {"-5", -5},
        {"16777217", 16777216},
    };
    for (const auto& row : rows) {
        // The value is pasted into the body as it stands, so the quotes inside a row decide
        // whether the reader meets a JSON number or a JSON string.
        const auto reply =
            readDocumentList(std::string(R"({"documents":[{"Name":"n","FileSize":)") + row.value + "}]}");
        // A size that cannot be read never fails the reply: the entry stays in the list with size
        // 0.
        ASSERT_TRUE(reply.ok()) << row.value << ": " << reply.error;
        ASSERT_EQ(reply.documents.size(), 1u);
        EXPECT_EQ(reply.documents[0].fileSize, row.size) << row.value;
    }
}

// The rows follow the depth at which a reply can go wrong: text that does not parse, JSON that is
// not an object, an object without the key, and a key whose value is not an array. Keys are
// case-sensitive, so "Documents" counts as missing.
TEST(DocumentListReader, MalformedRepliesGiveAnEmptyListAndAReason) {
    struct Row {
        const char* body;
        const char* reason; // part of the error
    } rows[] = {
        {"", "not JSON"},
        {"<html>500 Internal Server Error</html>", "not JSON"},
        {R"({"documents":[{"Name":"a"})", "not JSON"}, // cut short
        {"\xff\xfe{}", "not JSON"},
        {"[]", "not a JSON object"},
        {"\"documents\"", "not a JSON object"},
        {"null", "not a JSON object"},
        {"{}", "no \"documents\""},
        {R"({"Documents":[]})", "no \"documents\""},
        {R"({"documents":{"Name":"a"}})", "not an array"},
        {R"({"documents":"a.doc"})", "not an array"},
        {R"({"documents":null})", "not an array"},
    };
    for (const auto& row : rows) {
        const auto reply = readDocumentList(row.body);
        EXPECT_FALSE(reply.ok()) << row.body;
        // Matching a part of the error leaves its exact wording free to change around the reason.
        EXPECT_NE(reply.error.find(row.reason), std::string::npos) << row.body << " -> " << reply.error;
        // An empty list is also what a group without documents gives, so callers have to ask ok()
        // to tell the two apart.
        EXPECT_TRUE(reply.documents.empty()) << row.body;
    }
}

TEST(DocumentListReader, EmptyListAndOddEntries) {
    EXPECT_TRUE(readDocumentList(R"({"documents":[]})").ok());
    EXPECT_TRUE(readDocumentList(R"({"documents":[]})").documents.empty());
    // Entries that are not objects are skipped; keys of the wrong type read as empty.
    const auto reply =
        readDocumentList(R"({"documents":[1,"a",null,[],{"Name":5,"Owner":null},{"Name":"b.ppt"}]})");
    // Of the six entries, the number, the text, the null and the inner array drop out. The two
    // objects remain, so "b.ppt" moves up to index 1.
    ASSERT_TRUE(reply.ok());
    ASSERT_EQ(reply.documents.size(), 2u);
    EXPECT_EQ(reply.documents[0].name, "");
    EXPECT_EQ(reply.documents[0].owner, "");
    EXPECT_EQ(reply.documents[1].name, "b.ppt");
}

// Runs the real client against a fake server over HTTP. GoogleTest builds a fresh fixture for each
// test, so the requests and documents counted in one test never include those of another.
class DocumentServerExchange : public ::testing::Test {
protected:
    // Must stay declared before the client, whose initializer asks it for the host; members are
    // initialized in declaration order.
    FakeDocumentServer server;
    DocumentServerClient client{server.host(), 20};

    // A fatal failure in SetUp keeps the test body from running, so no test goes on against a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE(server.ok()); }
};

// "Design Team" and "design" are separate groups, and the document of the second must not turn up
// in the reply for the first. The size given with its own quotes, "\"300\"", arrives as JSON text
// and still reads as 300.
TEST_F(DocumentServerExchange, ListOfAGroupWhoseNameNeedsEncoding) {
    server.addDocument("Design Team", {"report.docx", "alice", "24576", "http://v/1", "http://e/1", "", ""});
    server.addDocument("Design Team", {"plan.xls", "bob", "\"300\"", "http://v/2", "http://e/2", "", ""});
    server.addDocument("design", {"other.doc", "carol", "1", "", "", "", ""});
    const auto reply = client.fetchGroupDocuments("Design Team");
    ASSERT_TRUE(reply.ok()) << reply.error;
    ASSERT_EQ(reply.documents.size(), 2u);
    EXPECT_EQ(reply.documents[0].name, "report.docx");
    EXPECT_EQ(reply.documents[1].owner, "bob");
    EXPECT_EQ(reply.documents[1].fileSize, 300.0f);
    ASSERT_EQ(server.server().requests().size(), 1u);
    EXPECT_EQ(server.server().requests()[0].method, "GET");
}

// Failures are told apart by their reason: an error status is reported as such whatever the body
// holds, a 200 is judged by its body, and a server that is gone has a reason of its own.
TEST_F(DocumentServerExchange, FailedListsSayWhy) {
    struct Row {
        const char* group;
        HttpReply reply;
        const char* reason;
    } rows[] = {
        {"broken", HttpReply{500, {}, "<html>oops</html>"}, "answered 500"},
        {"notjson", HttpReply{200, {}, "<html>ok</html>"}, "not JSON"},
        {"nodocs", HttpReply{200, {}, "{\"error\":\"no such group\"}"}, "no \"documents\""},
    };
    for (auto& row : rows) {
        server.setListReply(row.group, row.reply);
        const auto reply = client.fetchGroupDocuments(row.group);
        EXPECT_NE(reply.error.find(row.reason), std::string::npos) << row.group << " -> " << reply.error;
        EXPECT_TRUE(reply.documents.empty());
    }
    EXPECT_NE(client.fetchGroupDocuments("unknown").error.find("answered 404"), std::string::npos);
    // Stopping comes last because the requests above need the server. "broken" was set up to
    // answer 500, so the different reason shows that no reply came back this time.
    server.server().stop();
    EXPECT_NE(client.fetchGroupDocuments("broken").error.find("could not be reached"), std::string::npos);
}

TEST_F(DocumentServerExchange, RegisteredDocumentShowsInTheGroupList) {
    const DocumentRegistration r{
        "R&D notes.docx", "alice", "https://drive.test/embed?id=7", "https://drive.test/o/7", 0, "7",
        "Design Team"};
    const auto result = client.registerDocument(r);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.status, 200);
    // Taken as a copy before the list is fetched, since that fetch adds a request and back() would
    // then be the GET.
    const auto request = server.server().requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // The length counts the bytes of the encoded body, not the characters of the values before
    // encoding.
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.body, registrationForm(r));

    const auto reply = client.fetchGroupDocuments("Design Team");
    ASSERT_TRUE(reply.ok()) << reply.error;
    ASSERT_EQ(reply.documents.size(), 1u);
    EXPECT_EQ(reply.documents[0].name, "R&D notes.docx");
    EXPECT_EQ(reply.documents[0].viewURL, "https://drive.test/embed?id=7");
    // The blank edit address comes back as a blank and not as an empty string, so code that looks
    // for a missing edit address has to expect " ".
    EXPECT_EQ(reply.documents[0].editURL, " ");
    EXPECT_EQ(reply.documents[0].fileSize, 0.0f);
}

// The status tells the two failures apart: a refusal keeps the server's code, here 500, while 0
// means that no HTTP reply arrived at all.
TEST_F(DocumentServerExchange, RefusedOrUnreachableRegistrationIsAnError) {
    const DocumentRegistration r{"a.doc", "alice", "v", "d", 1, "f", "g"};
    server.setRegistrationStatus(500);
    auto result = client.registerDocument(r);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status, 500);
    EXPECT_TRUE(server.documents("g").empty());
    server.server().stop();
    result = client.registerDocument(r);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status, 0);
}

// The list arrives on the main thread (this test's thread, with no Qt application: its queue is
// drained here), whole, after the request ran elsewhere.
TEST_F(DocumentServerExchange, LoadsOffTheMainThreadAndAnswersOnIt) {
    server.addDocument("g", {"a.doc", "alice", "1", "", "", "", ""});
    server.addDocument("g", {"b.doc", "bob", "2", "", "", "", ""});
    // Empty until its callback has run, so the wait below can tell an answer that has not come
    // from one that holds an error.
    std::optional<DocumentListReply> list;
    std::optional<RegistrationResult> registration;
    bool listOnMain = false, registrationOnMain = false;
    client.loadGroupDocuments("g", [&](DocumentListReply reply) {
        // The thread is noted inside the callback, as that is the one place where it can be
        // observed.
        listOnMain = foundation::isMainThread();
        list = std::move(reply);
    });
    // Started without waiting for the list, so the two requests may reach the server in either
    // order.
    client.postRegistration({"c.doc", "carol", "v", "d", 3, "f", "g"}, [&](RegistrationResult result) {
        registrationOnMain = foundation::isMainThread();
        registration = result;
    });
    // The pending calls are drained inside the condition: the callbacks wait in the main thread's
    // queue, and a wait that only slept would never see them arrive.
    ASSERT_TRUE(zavrel_test::waitFor([&] {
        foundation::runPendingMainCalls();
        return list && registration;
    }));
    EXPECT_TRUE(listOnMain);
    EXPECT_TRUE(registrationOnMain);
    ASSERT_TRUE(list->ok()) << list->error;
    // The list holds 2 documents if it was read before the registration came in and 3 if after, so
    // only the lower bound is certain. Once both are done, the server must hold exactly 3.
    EXPECT_GE(list->documents.size(), 2u);
    EXPECT_TRUE(registration->ok()) << registration->error;
    EXPECT_EQ(server.documents("g").size(), 3u);
}

} // namespace
} // namespace zavrel::sharing

namespace zavrel::sharing {
namespace {

TEST(DocumentServerHost, FromTheEnvironmentElseThePlaceholder) {
    struct Row {
        const char* value; // null: unset
        const char* host;
    } rows[] = {{nullptr, "http://documents.example.com"},
                {"", "http://documents.example.com"},
                {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
                {"http://127.0.0.1:8080//", "http://127.0.0.1:8080"}};
    // The rows change the variable within one process, so the host has to be read from the
    // environment at each call; a value cached at the first call would fail the later rows.
    for (const auto& row : rows) {
        if (row.value)
            ::setenv("ZAVREL_DOCUMENT_SERVER", row.value, 1);
        else
            ::unsetenv("ZAVREL_DOCUMENT_SERVER");
        // The fallback text keeps a null pointer from being streamed into the failure message.
        EXPECT_EQ(configuredDocumentServerHost(), row.host) << (row.value ? row.value : "(unset)");
    }
    ::unsetenv("ZAVREL_DOCUMENT_SERVER");
}

} // namespace
} // namespace zavrel::sharing
