// Documents and pages without views: the document list and its rules, the document information, the
// stored pages' replay, the file lists, PDF page images from files served over HTTP, the download
// queue and the whiteboard's own cache folder.
#include <QColor>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/foundation/FileUtil.h"
#include "tests/fixtures/http_server.h"
#include "tests/support/test_home.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/WbCommand.h"
#include "whiteboard/pages/WbDocInfo.h"
#include "whiteboard/pages/WbDocuments.h"
#include "whiteboard/pages/WbDownloadQueue.h"
#include "whiteboard/pages/WbFileList.h"
#include "whiteboard/pages/WbMediaCache.h"
#include "whiteboard/pages/WbPageSync.h"
#include "whiteboard/pages/WbPdfPages.h"

using namespace zavrel::whiteboard;
using zavrel::test::HttpReply;
using zavrel::test::HttpRequest;
using zavrel::test::HttpServer;

namespace {

// A PDF whose pages are each filled with one colour, as bytes.
std::string pdfBytes(const std::vector<std::pair<QSizeF, QColor>>& pages) {
    // The path lies in a folder made for this call, so documents built one after another, as the
    // fixture does, do not overwrite each other.
    const std::string path = zavrel::test::makeTempDir("pdf") + "/doc.pdf";
    {
        // The writer and painter live in their own scope so that the file is finished and closed
        // before it is read back below.
        QPdfWriter writer(QString::fromStdString(path));
        // At 72 dots per inch one device unit equals one point, so a page size given in points can
        // be used directly as the rectangle to fill.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        for (size_t i = 0; i < pages.size(); ++i) {
            // A page size takes effect with the next page started, so it has to be set before
            // begin() for the first page and before newPage() for the later ones.
            writer.setPageSize(QPageSize(pages[i].first, QPageSize::Point));
            if (i == 0)
                painter.begin(&writer);
            else
                writer.newPage();
            painter.fillRect(QRectF(QPointF(0, 0), pages[i].first), pages[i].second);
        }
        painter.end();
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds the JSON text a document's file list arrives as: the links sit under "0", "1" and so on,
// in the order given. The tail goes after the closing brace to imitate stray text, so a non-empty
// tail makes the whole string invalid JSON on purpose.
std::string fileListOf(const std::vector<std::string>& links, const std::string& tail = "") {
    nlohmann::json files = nlohmann::json::object();
    for (size_t i = 0; i < links.size(); ++i)
        files[std::to_string(i)] = {{"link", links[i]}};
    return nlohmann::json{{"files", files}}.dump() + tail;
}

// The cache folder is on disk and outlasts a single test. Page images left there would make a
// later render skip its work, so tests that depend on an empty cache call this first.
void clearWhiteboardFolder() {
    zavrel::test::removeTree(FileUtils::whiteboardDirectory());
}

// Reads the stored image of page k, counted from 0. A file that is missing or cannot be decoded
// gives a null QImage, so callers check isNull() or the size before trusting pixels.
QImage pageImage(const std::string& id, int k) {
    return QImage(QString::fromStdString(FileUtils::pageImagePath(id, k)));
}

// Wraps the real HTTP fetch and counts before calling it, so failed downloads count too. The
// counter is held by reference and must outlive the returned function.
WbFetch countingFetch(std::atomic<int>& count) {
    auto http = wbHttpFetch();
    return [http, &count](const std::string& url, std::string& body) {
        ++count;
        return http(url, body);
    };
}

} // namespace

// ---- The document list

TEST(WbDocuments, NewDocumentGetsItsPagesEachCarryingItsId) {
    WbDocuments docs;
    docs.processNewDocument("base", "base", 1);
    // The returned reference is used only until the next document is added further down, so the
    // test does not rely on it staying valid after the list grows.
    DocumentObj& d = docs.processNewDocument("d7", "Slides", 3);
    ASSERT_EQ(d.numberOfPage(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.page(i)->documentId, "d7");
        EXPECT_EQ(d.page(i)->drawIndex, -1);
        EXPECT_EQ(d.page(i)->startIndex, 0);
        EXPECT_TRUE(d.page(i)->mTrackPath.empty());
        EXPECT_FALSE(d.page(i)->downloadItem);
    }
    // Page indices here start at 0, so with three pages index 3 is one past the end and gives
    // null.
    EXPECT_EQ(d.page(3), nullptr);
    EXPECT_EQ(docs.document(1)->documentName, "Slides");
    EXPECT_EQ(docs.documentNames(), (std::vector<std::string>{"base", "Slides"}));
    // A count of zero or less gives a document with no pages.
    for (int count : {0, -4})
        EXPECT_EQ(docs.processNewDocument("e", "E", count).numberOfPage(), 0) << count;
    // A count no screen could page through is held.
    EXPECT_EQ(docs.processNewDocument("big", "Big", 2000000000).numberOfPage(), WbDocuments::kMaxPages);
}

TEST(WbDocuments, LookupTakesTheFirstMatchAndFallsBackToTheFirstDocument) {
    WbDocuments docs;
    // Index 0 is also the answer for an empty list, so a result of 0 does not prove that a
    // document exists.
    EXPECT_EQ(docs.indexOfDocument("base"), 0);
    docs.processNewDocument("base", "base", 2);
    docs.processNewDocument("d1", "A", 1);
    docs.processNewDocument("d1", "B", 1);
    EXPECT_EQ(docs.indexOfDocument("d1"), 1);
    EXPECT_EQ(docs.indexOfDocument("nobody"), 0);
    // locate() takes a page number counted from 1 and returns indices counted from 0: the unknown
    // id falls back to document 0, and page 2 becomes index 1.
    EXPECT_EQ(docs.locate("nobody", 2), std::make_pair(0, 1));
}

TEST(WbDocuments, PagesAndDocumentsOutOfRangeAreIgnored) {
    WbDocuments docs;
    // Unlike indexOfDocument(), locate() gives nothing on an empty list, because there is no page
    // to point at.
    EXPECT_FALSE(docs.locate("base", 1));
    EXPECT_EQ(docs.appendPage(), nullptr);
    EXPECT_FALSE(docs.removePage("base", 1));
    docs.processNewDocument("base", "base", 3);
    // A document without pages is in the list, yet page 1 of it is still out of range.
    docs.processNewDocument("pdf", "P", 0);
    struct {
        const char* doc;
        int page;
        bool found;
    } rows[] = {{"base", 1, true},   {"base", 3, true},          {"base", 0, false}, {"base", 4, false},
                {"base", -1, false}, {"base", INT32_MAX, false}, {"pdf", 1, false},  {"x", 3, true}};
    // The last row is found because the unknown id "x" falls back to "base", which does have a
    // page 3.
    for (const auto& r : rows) {
        EXPECT_EQ(bool(docs.locate(r.doc, r.page)), r.found) << r.doc << " " << r.page;
        // Rows that are found stop here: removing their page would shrink "base" and change what
        // the later rows mean.
        if (r.found) continue;
        EXPECT_FALSE(docs.removePage(r.doc, r.page)) << r.doc << " " << r.page;
        EXPECT_EQ(docs.document(0)->numberOfPage(), 3);
    }
    // These are refused for different reasons: document 1 has no page to show, document 2 does not
    // exist, and a page index cannot be negative. A refused call leaves the current document as it
    // was.
    EXPECT_FALSE(docs.setCurrent(1, 0));
    EXPECT_FALSE(docs.setCurrent(2, 0));
    EXPECT_FALSE(docs.setCurrent(0, -1));
    EXPECT_FALSE(docs.setCurrentDocument(5));
    EXPECT_EQ(docs.currDocument(), 0);
}

TEST(WbDocuments, RemovalTakesThePageAtTheNumberLessOne) {
    WbDocuments docs;
    docs.processNewDocument("base", "base", 3);
    // The draw indices serve as marks, so that after the removal it can be told which page is
    // gone.
    docs.document(0)->page(1)->drawIndex = 42;
    docs.document(0)->page(2)->drawIndex = 43;
    // The last page is shown, at index 2. After one removal only indices 0 and 1 remain, so the
    // current page has to move.
    ASSERT_TRUE(docs.setCurrent(0, 2));
    // Page number 2 is index 1, the page marked 42. The page marked 43 then slides from index 2
    // down to index 1.
    EXPECT_TRUE(docs.removePage("base", 2));
    ASSERT_EQ(docs.document(0)->numberOfPage(), 2);
    EXPECT_EQ(docs.document(0)->page(1)->drawIndex, 43);
    // The page shown stays inside the document.
    EXPECT_EQ(docs.currPage(), 1);
    // Page 3 existed before the removal; with two pages left the same number is now refused.
    EXPECT_FALSE(docs.removePage("base", 3));
    EXPECT_EQ(docs.document(0)->numberOfPage(), 2);
}

TEST(WbDocuments, ANewPageLandsAtTheEndOfTheCurrentDocument) {
    WbDocuments docs;
    docs.processNewDocument("base", "base", 1);
    docs.processNewDocument("d", "D", 3);
    // appendPage() takes no document, so the current one decides where the page goes. Document 1
    // is chosen because it is not the default.
    ASSERT_TRUE(docs.setCurrent(1, 0));
    NSPageObj* page = docs.appendPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(docs.document(1)->numberOfPage(), 4);
    // The returned pointer is the stored page itself, not a copy, so changes made through it reach
    // the document.
    EXPECT_EQ(page, docs.document(1)->page(3));
    EXPECT_EQ(page->documentId, "d");
    EXPECT_EQ(docs.document(0)->numberOfPage(), 1);
}

// ---- The document information

TEST(WbDocInfo, BasePagesStoreTheirCommandsAsRelayTexts) {
    // In the base document's doc_info the fields are the page count, the page to move to and the
    // document id, here 3, 2 and "base". The separate current_page text holds the document in its
    // second field and the page in its third. The two pages differ on purpose, so that a mix-up
    // would show.
    const auto info = parseDocInfo(R"({"documents":{"base":{"doc_info":"3>2>base","pages":{
        "1":{"command_list":"shape>line>0>0>-65536>3.0>0>0>4>1.0>2.0>3.0>4.0>:shape>rect>0>0>-16777216>2.0>1>0>4>5.0>6.0>7.0>8.0>"},
        "3":{"command_list":""}}}},"current_page":"x>base>1"})");
    EXPECT_EQ(info.basePageCount, 3);
    EXPECT_EQ(info.baseId, "base");
    EXPECT_EQ(info.synCurrPage, 2);
    EXPECT_EQ(info.synCurrDocument, "base");
    // The colon splits page 1's command list into two commands. Page 3's list is empty and adds no
    // text, so two texts remain.
    ASSERT_EQ(info.synPageData.size(), 2u);
    // Each stored command is wrapped with a draw header naming the document and page, and closed
    // by two control characters, which gives it the same form as a relayed command.
    EXPECT_EQ(info.synPageData[0],
              "frame>5>0500081>7>draw>base>1>6>shape>line>0>0>-65536>3.0>0>0>4>1.0>2.0>3.0>4.0>\x03\x04");
    // The first 33 characters are the 32-character header and the first letter of the shape
    // command, so this checks that the second command gets the same wrapping.
    EXPECT_EQ(info.synPageData[1].substr(0, 33), "frame>5>0500081>7>draw>base>1>6>s");
    // The stored text reads back as a relayed drawing command of page 1.
    const WbPiece piece = parsePiece(info.synPageData[1], 1);
    ASSERT_TRUE(piece.ok) << piece.error;
    // std::get_if gives null when the variant holds another kind of command, hence the assertion
    // before the pointer is used.
    const auto* shape = std::get_if<WbShape>(&piece.command);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->word, WbShapeWord::Rect);
    EXPECT_EQ(shape->at, (WbPageRef{"base", 1}));
    EXPECT_EQ(info.currentDocument, "base");
    EXPECT_EQ(info.currentPage, 1);
    EXPECT_TRUE(info.pdfs.empty());
}

TEST(WbDocInfo, PdfDocInfoFieldsAndTheirFileList) {
    struct {
        const char* docInfo;
        WbPdfDocInfo expected;
    } rows[] = {
        {"4>a>d1>b>Slides>c>{\"files\":{}}", {"d1", 4, "Slides", "{\"files\":{}}"}},
        {"4>a>d1>b>Slides>c>{\"files\":{}}>tail", {"d1", 4, "Slides", "{\"files\":{}}"}},
        // No field 6: the name stands for the file list, nothing past the fields is read.
        {"4>a>d1>b>Slides>c", {"d1", 4, "Slides", "Slides"}},
        {"4>a>d1>b>Slides", {"d1", 4, "Slides", "Slides"}},
        {"2>a>d1", {"d1", 2, "", ""}},
        {"x", {"", 0, "", ""}},
        {"-3>a>d1>b>N>c>L", {"d1", 0, "N", "L"}},
        {"99999999999>a>d1>b>N>c>L", {"d1", WbDocuments::kMaxPages, "N", "L"}},
    };
    // Fields are counted from 0: the page count is field 0, the id field 2, the name field 4 and
    // the file list field 6; the letters between them are filler that must not be picked up. A
    // text too short for a name leaves both name and list empty, and a count outside the range is
    // moved to the nearest limit.
    for (const auto& r : rows) {
        // The base document is present in each row so that "p" is the one entry expected among the
        // PDFs.
        nlohmann::json j{
            {"documents", {{"base", {{"doc_info", "1>1>base"}}}, {"p", {{"doc_info", r.docInfo}}}}}};
        const auto info = parseDocInfo(j.dump());
        ASSERT_EQ(info.pdfs.size(), 1u) << r.docInfo;
        EXPECT_EQ(info.pdfs[0], r.expected) << r.docInfo;
    }
    // request() gives the id, the count as text and the file list, leaving out the name. This is
    // the order in which renderPdfPages() takes its values in the tests below.
    EXPECT_EQ((WbPdfDocInfo{"d", 3, "N", "L"}).request(), (std::vector<std::string>{"d", "3", "L"}));
}

TEST(WbDocInfo, PdfDocumentsKeepTheOrderOfTheText) {
    // nlohmann's default object sorts its keys, which would put "alpha" first. The text has "zeta"
    // first, so the result shows that the written order is kept; the base document between them is
    // not counted as a PDF.
    const auto info = parseDocInfo(R"({"documents":{"zeta":{"doc_info":"1>0>z>0>Z>0>L"},
        "base":{"doc_info":"1>1>base"},"alpha":{"doc_info":"2>0>a>0>A>0>L"}}})");
    ASSERT_EQ(info.pdfs.size(), 2u);
    EXPECT_EQ(info.pdfs[0].documentId, "z");
    EXPECT_EQ(info.pdfs[1].documentId, "a");
}

TEST(WbDocInfo, MalformedInformationIsReadAsFarAsItGoes) {
    struct {
        const char* json;
        int basePages;
        size_t pdfs;
    } rows[] = {
        {"", 0, 0},
        {"not json", 0, 0},
        {"[1,2]", 0, 0},
        {"{}", 0, 0},
        {R"({"documents":[]})", 0, 0},
        {R"({"documents":{"base":3}})", 0, 0},
        {R"({"documents":{"base":{"doc_info":7}}})", 0, 0},
        {R"({"documents":{"base":{"doc_info":"2>1>base","pages":[1]}}})", 2, 0},
        {R"({"documents":{"base":{"doc_info":"2>1>base","pages":{"1":{"command_list":5}}}}})", 2, 0},
        {R"({"documents":{"base":{"doc_info":"2>1>base"},"p":"x","q":{"doc_info":1}}})", 2, 0},
        {R"({"documents":{"base":{"doc_info":"2>1>base"}},"current_page":4})", 2, 0},
    };
    // Damage in one part does not discard the rest: with "pages" given as an array, the base
    // document still reports its 2 pages. Each row has to note at least one problem, and none may
    // yield stored texts.
    for (const auto& r : rows) {
        const auto info = parseDocInfo(r.json);
        EXPECT_EQ(info.basePageCount, r.basePages) << r.json;
        EXPECT_EQ(info.pdfs.size(), r.pdfs) << r.json;
        EXPECT_FALSE(info.problems.empty()) << r.json;
        EXPECT_TRUE(info.synPageData.empty()) << r.json;
    }
    // Without a base document its page stays unknown.
    EXPECT_EQ(parseDocInfo("{}").synCurrPage, -1);
}

// The page the group is on and the page it moves to after the stored lists: a number beyond any
// document (or that does not fit an int) is refused with its reason rather than cut to some page; the
// group's page is then the first, the pending move none. 0 and below read as none, as written.
TEST(WbDocInfo, GroupPagesBeyondADocumentAreRefused) {
    const struct {
        const char* page;
        // The first value is expected from current_page, which falls back to 1 when refused; the
        // second comes from the base document's doc_info and falls back to -1, meaning no move.
        int current, pending;
        const char* problem; // empty: none
    } rows[] = {
        {"2", 2, 2, ""},
        {"1000", 1000, 1000, ""},
        {"0", 0, 0, ""},
        {"-1", -1, -1, ""},
        {"1001", 1, -1, "page number \"1001\" out of range 1 .. 1000"},
        {"4294967298", 1, -1, "page number \"4294967298\" out of range 1 .. 1000"},
        {"18446744073709551617", 1, -1, "page number \"18446744073709551617\" out of range 1 .. 1000"},
    };
    // The number 4294967298 is 2^32 + 2 and would become page 2 if cut to 32 bits, and
    // 18446744073709551617 is 2^64 + 1 and would become page 1. The base document has only 2 pages
    // here, yet 1000 is accepted, so the limit is the general maximum and not this document's own
    // count.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        // The same number is put in both places, so each row checks both readers at once.
        const nlohmann::json j{
            {"documents", {{"base", {{"doc_info", std::string("2>") + r.page + ">base"}}}}},
            {"current_page", std::string("0>base>") + r.page}};
        const auto info = parseDocInfo(j.dump());
        EXPECT_EQ(info.currentPage, r.current);
        EXPECT_EQ(info.synCurrPage, r.pending);
        if (*r.problem) {
            // The order matters in this comparison: the base document's problem is noted before
            // that of current_page.
            EXPECT_EQ(info.problems, (std::vector<std::string>{std::string("base: ") + r.problem,
                                                               std::string("current_page: ") + r.problem}));
        } else {
            EXPECT_TRUE(info.problems.empty()) << info.problems.front();
        }
    }
}

// A document's page count beyond what a document keeps is read as that most and noted, whether it fits
// an int or would wrap to a few pages; below 0 it is none.
TEST(WbDocInfo, PageCountsBeyondADocumentAreKeptToTheMost) {
    const struct {
        const char* count;
        int pages;
        bool noted;
    } rows[] = {
        {"3", 3, false},
        {"1000", 1000, false},
        {"-3", 0, false},
        {"1001", WbDocuments::kMaxPages, true},
        {"4294967297", WbDocuments::kMaxPages, true},
        {"99999999999999999999", WbDocuments::kMaxPages, true},
    };
    // The number 4294967297 is 2^32 + 1 and would wrap to a single page in 32 bits. A negative
    // count becomes 0 without a note, while a count above 1000 is cut and noted.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.count);
        // Both the base document and the PDF get the same count, since their doc_info texts have
        // different layouts but must follow the same limit.
        const nlohmann::json j{{"documents",
                                {{"base", {{"doc_info", std::string(r.count) + ">1>base"}}},
                                 {"p", {{"doc_info", std::string(r.count) + ">a>d1>b>N>c>L"}}}}},
                               {"current_page", "0>base>1"}};
        const auto info = parseDocInfo(j.dump());
        EXPECT_EQ(info.basePageCount, r.pages);
        ASSERT_EQ(info.pdfs.size(), 1u);
        EXPECT_EQ(info.pdfs[0].pageCount, r.pages);
        const std::string why =
            std::string("page count \"") + r.count + "\" out of range 0 .. 1000, 1000 pages kept";
        const std::vector<std::string> noted{"base: " + why, "document \"p\": " + why};
        EXPECT_EQ(info.problems, r.noted ? noted : std::vector<std::string>());
    }
}

// ---- Stored pages

TEST(WbPageSync, APageReplaysItsStoredTextsOnceInOrder) {
    WbPageSync sync;
    // Page 12 is included so that asking for page 1 cannot match by the first digit alone. The two
    // texts of page 1 are split by one of page 2 to show that the order survives the selection.
    sync.reset({synPageText(1, "a"), synPageText(2, "b"), synPageText(1, "c"), synPageText(12, "d")}, "base",
               2);
    std::vector<std::string> replayed;
    auto record = [&](const std::string& t) { replayed.push_back(t); };
    // A request for another document replays nothing and also uses nothing up: page 1 of "base"
    // still has both its texts afterwards.
    sync.doSynPageAtDoc("pdf", 1, record);
    EXPECT_TRUE(replayed.empty());
    sync.doSynPageAtDoc("base", 1, record);
    EXPECT_EQ(replayed, (std::vector<std::string>{synPageText(1, "a"), synPageText(1, "c")}));
    replayed.clear();
    sync.doSynPageAtDoc("base", 1, record);
    EXPECT_TRUE(replayed.empty());
    // The texts of pages 2 and 12 are still waiting; the replayed ones have been dropped.
    EXPECT_EQ(sync.stored(), 2u);
    std::string doc;
    // Taking the pending page hands it out once and resets it to -1, so the same move is not made
    // twice.
    EXPECT_EQ(sync.takeSynCurrPage(&doc), 2);
    EXPECT_EQ(doc, "base");
    EXPECT_EQ(sync.synCurrPage(), -1);
}

TEST(WbPageSync, ASecondDocumentInformationForgetsTheFirstOnesTexts) {
    WbPageSync sync;
    sync.reset({synPageText(2, "old")}, "base", 1);
    // The second reset replaces the stored texts rather than adding to them; otherwise "old" would
    // be replayed before "new".
    sync.reset({synPageText(2, "new")}, "base", 1);
    std::vector<std::string> replayed;
    sync.doSynPageAtDoc("base", 2, [&](const std::string& t) { replayed.push_back(t); });
    EXPECT_EQ(replayed, (std::vector<std::string>{synPageText(2, "new")}));
}

TEST(WbPageSync, ThousandsOfTextsReplayWithoutRecursion) {
    std::vector<std::string> texts;
    // All the texts belong to one page, so a single call has to replay them. One nested call per
    // text would risk running out of stack at this number.
    for (int i = 0; i < 200000; ++i)
        texts.push_back(synPageText(1, std::to_string(i)));
    WbPageSync sync;
    sync.reset(std::move(texts), "base", 1);
    int n = 0;
    sync.doSynPageAtDoc("base", 1, [&](const std::string& t) {
        // The running count doubles as the expected content, so a text out of order fails as well
        // as a missing one.
        EXPECT_EQ(t, synPageText(1, std::to_string(n)));
        ++n;
    });
    EXPECT_EQ(n, 200000);
}

// ---- File lists

TEST(WbFileList, StrayTextAfterTheLastBraceIsCut) {
    // The tail contains no brace, so cutting after the last one leaves valid JSON. The links come
    // back exactly as written; adding a scheme and escaping are left to pdfLink().
    const auto list =
        parseFileList(R"({"files":{"0":{"link":"a/b.pdf"},"1":{"link":"https://h/c d.pdf"}}}garbage"x)");
    ASSERT_TRUE(list.ok) << list.error;
    EXPECT_EQ(list.links, (std::vector<std::string>{"a/b.pdf", "https://h/c d.pdf"}));
    struct {
        const char* link;
        const char* url;
    } links[] = {{"a/b.pdf", "http://a/b.pdf"},
                 {"http://h/x.pdf", "http://h/x.pdf"},
                 {"https://h/x.pdf", "https://h/x.pdf"},
                 {"https://h/c d.pdf", "https://h/c%20d.pdf"},
                 {"h/%C3%A9.pdf", "http://h/%C3%A9.pdf"},
                 {"h/\xC3\xA9.pdf", "http://h/%C3%A9.pdf"},
                 {"ftp://h/x.pdf", "http://ftp://h/x.pdf"},
                 {"", "http://"}};
    for (const auto& l : links)
        EXPECT_EQ(pdfLink(l.link), l.url) << l.link;
}

TEST(WbFileList, ListsWithoutAFirstFileGiveNothing) {
    // Entry "0" is required: a list that starts at "1" is refused as a whole. The last text ends
    // in a brace, so nothing is cut from it and the parsing itself has to fail.
    for (const char* text :
         {"", "}", "{", "{}", R"({"files":[]})", R"({"files":{}})", R"({"files":{"1":{"link":"x"}}})",
          R"([{"files":{"0":{}}}])", "no json {here}"}) {
        const auto list = parseFileList(text);
        EXPECT_FALSE(list.ok) << text;
        EXPECT_FALSE(list.error.empty()) << text;
        EXPECT_TRUE(list.links.empty()) << text;
    }
    // An entry missing between others, or one without a text link, contributes no file.
    const auto list = parseFileList(R"({"files":{"0":{"link":"a"},"2":{"link":"c"},"3":{"link":5},"x":{}}})");
    ASSERT_TRUE(list.ok);
    // Unusable entries leave an empty string in their place, so "c" stays at index 2. The key "x"
    // is not a number and takes no place.
    EXPECT_EQ(list.links, (std::vector<std::string>{"a", "", "c", ""}));
}

// ---- PDF page images

class WbPdfPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearWhiteboardFolder();
        ASSERT_TRUE(http.ok());
        // Each file has its own colour, so a rendered page shows which file it came from.
        serve("/two.pdf", pdfBytes({{{400, 300}, Qt::red}, {{400, 300}, Qt::red}}));
        serve("/three.pdf",
              pdfBytes({{{400, 300}, Qt::blue}, {{400, 300}, Qt::blue}, {{400, 300}, Qt::blue}}));
        serve("/square.pdf", pdfBytes({{{200, 200}, Qt::green}}));
        // The answer has status 200 but a body that is no readable PDF, so the failure comes from
        // loading the document and not from the download.
        http.route("/broken.pdf", [](const HttpRequest&) { return HttpReply{200, {}, "%PDF-1.4 nothing"}; });
    }
    void serve(const std::string& path, std::string bytes) {
        // The bytes are captured by value because the handler runs on later requests, after
        // serve() has returned.
        http.route(path, [bytes](const HttpRequest&) { return HttpReply{200, {}, bytes}; });
    }
    // The link without its scheme, as the document server may write it.
    std::string bare(const std::string& path) const {
        return "127.0.0.1:" + std::to_string(http.port()) + path;
    }
    static QRgb centre(const QImage& img) { return img.pixel(img.width() / 2, img.height() / 2); }

    HttpServer http;
    std::atomic<int> fetches{0};
};

TEST_F(WbPdfPagesTest, OneFileWithoutSchemeAndStrayTextRendersEveryPage) {
    std::vector<int> heard;
    // The request asks for 2 pages, the link has no scheme and the list has text after its last
    // brace, so all three are handled in one run. The size given is 650 by 420, and the images
    // come out at twice that, 1300 by 840.
    const auto r = renderPdfPages({"d1", "2", fileListOf({bare("/two.pdf")}, "\r\n<!-- x -->")}, {650, 420},
                                  countingFetch(fetches), [&](int k) { heard.push_back(k); });
    EXPECT_EQ(r.written, (std::vector<int>{0, 1}));
    // The callback hears the same page indices in the same order as the result lists them.
    EXPECT_EQ(heard, r.written);
    ASSERT_EQ(r.images.size(), 2u);
    for (int k : {0, 1}) {
        const QImage img = pageImage("d1", k);
        ASSERT_FALSE(img.isNull()) << k;
        EXPECT_EQ(img.size(), QSize(1300, 840));
        EXPECT_EQ(qRed(centre(img)), 255);
        EXPECT_EQ(qBlue(centre(img)), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(FileUtils::pageImagePath("d1", 2)));
    // Both pages come from one file, which is downloaded once and not once per page.
    EXPECT_EQ(fetches, 1);
}

TEST_F(WbPdfPagesTest, TwoFilesFollowOneAnotherAndASecondRunDrawsNothing) {
    const std::vector<std::string> request{"d2", "5",
                                           fileListOf({http.url("/two.pdf"), http.url("/three.pdf")})};
    const auto first = renderPdfPages(request, {650, 420}, countingFetch(fetches));
    EXPECT_EQ(first.written, (std::vector<int>{0, 1, 2, 3, 4}));
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    const QRgb expected[] = {red, red, blue, blue, blue};
    // The page index runs on across the files: the 2 red pages take 0 and 1, the 3 blue ones 2 to
    // 4. The mask drops the alpha byte so that only the colour is compared.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(centre(pageImage("d2", k)) & 0xFFFFFF, expected[k] & 0xFFFFFF) << k;
    // The folder is not cleared between the runs, so the second run finds the five images already
    // stored and has nothing to draw or report.
    const auto second = renderPdfPages(request, {650, 420}, countingFetch(fetches));
    EXPECT_TRUE(second.images.empty());
    EXPECT_TRUE(second.written.empty());
}

TEST_F(WbPdfPagesTest, PagesPastTheEndAreBlankAndAspectIsKept) {
    // Two pages are asked for, but the file has only one, so index 1 lies past the end and is
    // still written as an image.
    const auto r =
        renderPdfPages({"sq", "2", fileListOf({http.url("/square.pdf")})}, {650, 420}, wbHttpFetch());
    EXPECT_EQ(r.written, (std::vector<int>{0, 1}));
    const QImage page = pageImage("sq", 0);
    ASSERT_EQ(page.size(), QSize(1300, 840));
    // A square page fills the height, centred: 840 wide from x = 230, clear beside it.
    EXPECT_EQ(centre(page) & 0xFFFFFF, 0x00FF00u & 0xFFFFFF);
    // The square covers x from 230 to 1070, since (1300 - 840) / 2 = 230. The samples sit 10
    // pixels to either side of the left edge and 10 beyond the right one.
    EXPECT_EQ(qAlpha(page.pixel(240, 420)), 255);
    EXPECT_EQ(qAlpha(page.pixel(220, 420)), 0);
    EXPECT_EQ(qAlpha(page.pixel(1080, 420)), 0);
    const QImage blank = pageImage("sq", 1);
    ASSERT_EQ(blank.size(), QSize(1300, 840));
    // The blank page is transparent, not white.
    EXPECT_EQ(qAlpha(centre(blank)), 0);
}

TEST_F(WbPdfPagesTest, FilesThatCannotBeReadContributeNoPages) {
    // The second of three fails: the third's pages move forward.
    const auto r = renderPdfPages(
        {"d3", "4", fileListOf({http.url("/two.pdf"), http.url("/missing.pdf"), http.url("/square.pdf")})},
        {650, 420}, wbHttpFetch());
    // All 4 pages asked for are written: two red ones, the square's page at index 2 where the
    // missing file's pages would have begun, and a blank one at index 3.
    EXPECT_EQ(r.written.size(), 4u);
    EXPECT_EQ(centre(pageImage("d3", 2)) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(qAlpha(centre(pageImage("d3", 3))), 0);
    struct {
        const char* why;
        std::vector<std::string> request;
    } nothing[] = {
        {"one broken file", {"e1", "2", fileListOf({http.url("/broken.pdf")})}},
        {"one missing file", {"e2", "2", fileListOf({http.url("/missing.pdf")})}},
        // A doc_info without a file list passes the name.
        {"the name as list", {"e3", "2", "Slides"}},
        {"no entry 0", {"e4", "2", R"({"files":{"1":{"link":"x"}}})"}},
        {"two values", {"e5", "2"}},
        {"an https link no server answers", {"e6", "1", fileListOf({"https://127.0.0.1:1/x.pdf"})}},
    };
    // When no file yields a page, nothing is written at all, in contrast to the blank pages that
    // fill up a document with at least one readable file.
    for (const auto& n : nothing) {
        const auto none = renderPdfPages(n.request, {650, 420}, wbHttpFetch());
        EXPECT_TRUE(none.written.empty()) << n.why;
        if (!n.request.empty()) {
            EXPECT_FALSE(std::filesystem::exists(FileUtils::pageImagePath(n.request[0], 0))) << n.why;
        }
    }
}

// ---- Downloads

TEST(WbDownloadQueue, EntriesArrivingDuringADownloadAreFetchedInTurn) {
    WbDownloadQueue queue;
    std::mutex m;
    std::condition_variable cv;
    bool firstStarted = false, release = false;
    std::vector<std::string> fetched, placed;
    // The first download stops here until the test releases it. The wait gives up the mutex
    // meanwhile, so the main thread can set the flag; the lock ends when the function returns,
    // before place() takes the same mutex.
    WbFetch fetch = [&](const std::string& url, std::string& body) {
        std::unique_lock lock(m);
        fetched.push_back(url);
        if (url == "u1") {
            firstStarted = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        }
        body = "bytes of " + url;
        // The third download reports failure although it has filled the body, which shows below
        // that the bytes of a failed download are not passed on.
        return url != "u3";
    };
    auto place = [&](const DownloadQueue& item, const std::string& body) {
        std::lock_guard lock(m);
        placed.push_back(item.imageName + "=" + body);
    };
    DownloadQueue a;
    a.imageLink = "u1";
    a.imageName = "one";
    queue.append(a);
    std::thread first([&] { queue.downloadImageInThread(fetch, place); });
    {
        std::unique_lock lock(m);
        // Without this wait the later calls could come before the first download has started, and
        // one of them would then do the work itself and block on "u1".
        cv.wait(lock, [&] { return firstStarted; });
    }
    EXPECT_TRUE(queue.downLoadInProcess());
    for (const char* n : {"2", "3"}) {
        DownloadQueue b;
        b.imageLink = std::string("u") + n;
        b.imageName = n;
        queue.append(b);
        // A second command's download returns at once: the running one takes its entry.
        queue.downloadImageInThread(fetch, place);
    }
    {
        // The flag is changed under the mutex so that the waiting download cannot miss it between
        // its check and its sleep.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // After the join no other thread touches the two lists, so they can be read without the lock.
    first.join();
    EXPECT_EQ(fetched, (std::vector<std::string>{"u1", "u2", "u3"}));
    // A failed entry still reaches place(), with an empty body, and does not stop the queue.
    EXPECT_EQ(placed, (std::vector<std::string>{"one=bytes of u1", "2=bytes of u2", "3="}));
    EXPECT_FALSE(queue.downLoadInProcess());
    EXPECT_EQ(queue.waiting(), 0u);
}

TEST(WbPrefetch, AKeptPictureIsNotFetchedAgain) {
    clearWhiteboardFolder();
    HttpServer http;
    ASSERT_TRUE(http.ok());
    // The server answers 200 only to a request with this Content-Type, so the Saved result below
    // also shows that the fetch sends that header.
    http.route("/p.png", [](const HttpRequest& r) {
        return HttpReply{r.header("Content-Type") == "text/xml; charset=utf-8" ? 200 : 400, {}, "PNGBYTES"};
    });
    NSPageObj page("base");
    EXPECT_EQ(page.downloadImage(wbHttpFetch()), WbPrefetch::Failed); // no item
    DownloadQueue item;
    item.imageLink = http.url("/p.png");
    item.imageName = "p.png";
    page.downloadItem = item;
    EXPECT_EQ(page.downloadImage(wbHttpFetch()), WbPrefetch::Saved);
    std::string kept;
    ASSERT_TRUE(zavrel::foundation::readFile(FileUtils::mediaFilePath("p.png"), kept));
    EXPECT_EQ(kept, "PNGBYTES");
    EXPECT_EQ(page.downloadImage(wbHttpFetch()), WbPrefetch::AlreadyThere);
    // The count is still 1: the stored file settled the second call without asking the server.
    EXPECT_EQ(http.requestCount(), 1u);
    // A new name is needed to get past the stored file, and the new link has no route on the
    // server. The failed download must not leave a file behind, or a later call would take it for
    // the picture.
    page.downloadItem->imageName = "q.png";
    page.downloadItem->imageLink = http.url("/none");
    EXPECT_EQ(page.downloadImage(wbHttpFetch()), WbPrefetch::Failed);
    EXPECT_FALSE(std::filesystem::exists(FileUtils::mediaFilePath("q.png")));
}

TEST(WbMediaCache, DiscardingTakesTheWhiteboardsFilesAndLeavesChatMedia) {
    clearWhiteboardFolder();
    const std::string media = FileUtils::mediaDirectory();
    // The chat photo goes directly into the media folder, while the other two use the paths the
    // whiteboard builds for its own files.
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(media + "chat_photo.jpg", "chat"));
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(FileUtils::pageImagePath("d", 0), "page"));
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(FileUtils::mediaFilePath("pic_1.png"), "pic"));
    // The result is the number of files removed: the page image and the picture make 2, and the
    // chat photo is not counted.
    EXPECT_EQ(discardCachedImages(), 2);
    EXPECT_TRUE(std::filesystem::exists(media + "chat_photo.jpg"));
    EXPECT_FALSE(std::filesystem::exists(FileUtils::pageImagePath("d", 0)));
    EXPECT_FALSE(std::filesystem::exists(FileUtils::mediaFilePath("pic_1.png")));
    // A second call finds nothing left to remove and reports 0.
    EXPECT_EQ(discardCachedImages(), 0);
}
