// The group documents list and the document viewer against the document server fake, driven as a
// person would: who uploaded what and how big it is, a document opened, edit and back, a page that
// fails, Refresh, Add; the rows' texts and pictures as tables; snapshots at 2x.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdlib>
#include <fstream>

#include "engine/services/DataApp.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/DocumentEditorForGroupViewController.h"
#include "screens/sharing/DocumentEditorViewController.h"
#include "screens/sharing/DocumentFileManagerViewController.h"
#include "screens/sharing/GroupDocumentRow.h"
#include "tests/fixtures/document_server_fake.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::sharing {
namespace document_screens_test {

namespace ut = ui::testing;
using test::FakeDocumentServer;
using test::HttpReply;

// Before the application object exists: the browser engine shares its contexts, and in tests (run as
// root, without a GPU) runs without its sandbox and zygote.
const bool kEngineReady = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote --disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

TEST(GroupDocumentRowTest, PictureByContainmentNotByExtension) {
    struct Row {
        const char* name;
        const char* picture;
    } rows[] = {
        {"report.docx", "ic_word_document.png"},
        {"report.docx.pdf", "ic_word_document.png"}, // only containment is tested
        {"old.doc", "ic_word_document.png"},
        {"budget.xlsx", "ic_excel_document.png"},
        {"budget.xls.doc", "ic_word_document.png"}, // ".doc" is tested first
        {"slides.pptx", "ic_powerpoint_document.png"},
        {"SLIDES.PPT", "document-new.png"}, // case matters
        {"notes.txt", "document-new.png"},
        {"docx", "document-new.png"},
        {"", "document-new.png"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(documentPictureName(row.name), row.picture) << row.name;
}

TEST(GroupDocumentRowTest, SizesInKilobytesWithTwoDecimals) {
    struct Row {
        float bytes;
        const char* text;
    } rows[] = {
        {1536, "1.50 KB"},  {0, "0.00 KB"},          {1024, "1.00 KB"},   {5, "0.00 KB"},
        {12.5f, "0.01 KB"}, {1048576, "1024.00 KB"}, {-2048, "-2.00 KB"}, {16777216, "16384.00 KB"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(documentSizeText(row.bytes), row.text) << row.bytes;
    const auto row = groupDocumentRow({"plan.xls", "bob", 3072, "v", "e"});
    EXPECT_EQ(row.fileName, "plan.xls");
    EXPECT_EQ(row.userName, "Upload by bob");
    EXPECT_EQ(row.size, "3.00 KB");
    EXPECT_EQ(row.picture, "ic_excel_document.png");
}

// A page of one colour band and no text, so that its picture is the same on every machine.
HttpReply page(const std::string& colour) {
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    reply.body = "<html><head><title>" + colour +
                 "</title></head><body style='margin:0;background:#fff'>"
                 "<div style='height:120px;background:" +
                 colour + "'></div></body></html>";
    return reply;
}

class DocumentScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kEngineReady);
        ASSERT_TRUE(server.ok());
        ui::setTestMode(true);
        ui::clearAlertLog();
        server.server().route("/view/1", [](const test::HttpRequest&) { return page("#3366cc"); });
        server.server().route("/edit/1", [](const test::HttpRequest&) { return page("#33aa55"); });
        const std::string base = server.host();
        server.addDocument("Design Team",
                           {"report.docx", "alice", "24576", base + "/view/1", base + "/edit/1", "", ""});
        server.addDocument("Design Team", {"budget.xlsx", "bob", "\"1536\"", base + "/view/2", "", "", ""});
        server.addDocument("Design Team", {"slides.pptx", "carol", "1048576", "", "", "", ""});
        server.addDocument("Design Team", {"notes.txt", "dave", "null", "", "", "", ""});
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        opener = std::make_shared<ui::ViewController>();
        window->setRootViewController(opener);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    void TearDown() override {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        while (opener->presentedViewController())
            opener->dismissViewController(false);
        // No list request left in flight for the next test's server to meet.
        if (list) test::waitUntil([&] { return list->requestsAnswered() == list->requestsSent(); }, 20000);
        list.reset();
        window->setRootViewController(nullptr);
        opener.reset();
        QApplication::processEvents();
    }
    // The call page's way: the group set, then presented.
    void openList(const std::string& group = "Design Team") {
        list = std::make_shared<DocumentFileManagerViewController>(client);
        list->setGroup({"docs.example.com", 8080, group, "pw", ""});
        opener->presentViewController(list, true);
        QApplication::processEvents();
    }
    // The group's list opened and its first document tapped: the viewer shown, or null.
    DocumentEditorForGroupViewController* openFirstDocument(const std::string& group = "Design Team") {
        openList(group);
        if (!answered(2)) return nullptr;
        QApplication::processEvents();
        ut::tap(*list->tbfile()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0)));
        QApplication::processEvents();
        return list->viewer();
    }
    bool answered(int n) {
        return test::waitUntil([&] { return list->requestsAnswered() >= n; }, 20000);
    }
    std::string labelText(ui::TableViewCell& cell, size_t index) {
        std::vector<std::string> texts;
        for (const auto& v : cell.contentView()->subviews())
            if (auto* label = dynamic_cast<ui::Label*>(v.get()); label && label != cell.textLabel())
                texts.push_back(label->text());
        return index < texts.size() ? texts[index] : "<none>";
    }
    // pageColour: 0 for screens without a page, else the page's band colour (0xRRGGBB) to wait for.
    void expectLooksLikeReference(const std::string& name, unsigned pageColour = 0) {
        static const std::string dir = test::makeTempDir("snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        if (pageColour) {
            // The page is the browser engine's window over the scene: the window as composited (at
            // this program's two pixels a point), once the page's band shows below the bar.
            EXPECT_TRUE(test::waitUntil(
                [&] { return (ut::grabHost(*window).pixel(320, 120) & 0xFFFFFF) == pageColour; }, 10000));
            const QImage composited = ut::grabHost(*window);
            ASSERT_EQ(composited.size(), QSize(640, 1136)) << "two pixels a point";
            ASSERT_TRUE(composited.save(QString::fromStdString(path)));
        } else {
            ASSERT_TRUE(ui::snapshot(*window, path, 2));
        }
        EXPECT_TRUE(test::matchesReference(path, name));
    }

    FakeDocumentServer server;
    std::shared_ptr<const DocumentServerClient> client =
        std::make_shared<DocumentServerClient>(server.host(), 20);
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> opener;
    std::shared_ptr<DocumentFileManagerViewController> list;
};

TEST_F(DocumentScreensTest, TheListShowsWhoUploadedWhatAndHowBig) {
    openList();
    // Asked twice on the first display, as on the phone, each answer replacing the rows whole.
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(list->requestsSent(), 2);
    EXPECT_EQ(server.server().requestCount(), 2u);
    EXPECT_EQ(server.server().requests()[0].path, "/coeditor/index.php/api/documents/group/Design%20Team");
    QApplication::processEvents();
    auto& table = *list->tbfile();
    ASSERT_EQ(table.numberOfRowsInSection(0), 4);
    struct Row {
        const char* name;
        const char* by;
        const char* size;
    } rows[] = {{"report.docx", "Upload by alice", "24.00 KB"},
                {"budget.xlsx", "Upload by bob", "1.50 KB"},
                {"slides.pptx", "Upload by carol", "1024.00 KB"},
                {"notes.txt", "Upload by dave", "0.00 KB"}};
    for (int i = 0; i < 4; ++i) {
        auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(i, 0));
        ASSERT_NE(cell, nullptr) << i;
        EXPECT_EQ(cell->frame().height(), 52) << i;
        EXPECT_EQ(labelText(*cell, 0), rows[i].name);
        EXPECT_EQ(labelText(*cell, 1), rows[i].by);
        EXPECT_EQ(labelText(*cell, 2), rows[i].size);
    }
    EXPECT_EQ(list->navigationBar()->shownTitle(), "Design Team");
    expectLooksLikeReference("documents_list");

    // Refresh asks once more; a failing server empties the list.
    server.setListReply("Design Team", HttpReply{500, {}, "<html>oops</html>"});
    list->navigationItem().rightBarButtonItems()[1]->trigger();
    ASSERT_TRUE(answered(3));
    QApplication::processEvents();
    EXPECT_EQ(table.numberOfRowsInSection(0), 0);
    EXPECT_TRUE(list->filelist().empty());

    // Add without an upload screen says so; with one, it is presented with the group.
    list->navigationItem().rightBarButtonItems()[0]->trigger();
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message, "Uploading documents is not available in this window.");
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    std::string uploadGroup;
    auto upload = std::make_shared<ui::ViewController>();
    list->makeUploadScreen = [&](const std::string& group) {
        uploadGroup = group;
        return upload;
    };
    list->ItemAdd();
    EXPECT_EQ(list->presentedViewController(), upload.get());
    EXPECT_EQ(uploadGroup, "Design Team");
    list->dismissViewController(false);

    // Back closes the list.
    list->navigationItem().leftBarButtonItem()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return opener->presentedViewController() == nullptr; }, 10000));
}

TEST_F(DocumentScreensTest, ADocumentOpensInViewModeAndSwitchesToEditAndBack) {
    auto* viewer = openFirstDocument();
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(list->presentedViewController(), viewer);
    EXPECT_EQ(viewer->ViewUrl, server.host() + "/view/1");
    EXPECT_EQ(viewer->EditUrl, server.host() + "/edit/1");
    ASSERT_TRUE(test::waitUntil([&] { return viewer->pagesFinished() >= 1; }, 60000));
    EXPECT_EQ(viewer->webview()->title(), "#3366cc");
    EXPECT_EQ(viewer->btnEdit()->title(), "Edit");
    EXPECT_EQ(viewer->webviewFrame(), ui::Rect(0, 44, 320, 524));
    EXPECT_EQ(viewer->progressAlert(), nullptr); // the wait alert went with the load
    expectLooksLikeReference("documents_viewer_view", 0x3366cc);

    viewer->btnEdit()->trigger();
    EXPECT_EQ(viewer->btnEdit()->title(), "Done");
    EXPECT_EQ(viewer->webviewFrame(), ui::Rect(0, -44, 320, 612));
    ASSERT_TRUE(test::waitUntil([&] { return viewer->pagesFinished() >= 2; }, 60000));
    EXPECT_EQ(viewer->webview()->title(), "#33aa55");
    expectLooksLikeReference("documents_viewer_edit", 0x33aa55);

    viewer->btnEdit()->trigger();
    EXPECT_EQ(viewer->btnEdit()->title(), "Edit");
    EXPECT_EQ(viewer->webviewFrame(), ui::Rect(0, 44, 320, 524));
    ASSERT_TRUE(test::waitUntil([&] { return viewer->pagesFinished() >= 3; }, 60000));
    EXPECT_EQ(viewer->webview()->title(), "#3366cc");
    // The history holds all three pages.
    viewer->goBack();
    ASSERT_TRUE(test::waitUntil([&] { return viewer->webview()->title() == "#33aa55"; }, 60000));
    viewer->goForward();
    ASSERT_TRUE(test::waitUntil([&] { return viewer->webview()->title() == "#3366cc"; }, 60000));

    viewer->navigationItem().leftBarButtonItems().front()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return list->presentedViewController() == nullptr; }, 10000));
}

// "Office" on the list's bar: the office page of the signed-in user, every value encoded, with the
// page history on the bar's right.
TEST_F(DocumentScreensTest, OfficeOpensTheOfficePageOfTheSignedInUser) {
    const std::string before = zavrel::engine::DataApp::getInstance().username();
    zavrel::engine::DataApp::getInstance().setUsername("ann & bob+1");
    server.server().route("/mobileoffice/index.php", [](const test::HttpRequest& request) {
        // A second page of the office, for the history.
        return page(request.target.find("Action=Next") != std::string::npos ? "#aa5533" : "#cc8800");
    });
    openList();
    ASSERT_TRUE(answered(2));
    QApplication::processEvents();
    const auto left = list->navigationItem().leftBarButtonItems();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1]->title(), "Office");
    left[1]->trigger();
    QApplication::processEvents();
    auto* office = list->officeViewer();
    ASSERT_NE(office, nullptr);
    ASSERT_EQ(list->presentedViewController(), office);
    ASSERT_TRUE(test::waitUntil([&] { return office->pagesFinished() >= 1; }, 60000));
    zavrel::engine::DataApp::getInstance().setUsername(before);
    EXPECT_EQ(office->webview()->title(), "#cc8800");
    std::string asked;
    for (const auto& request : server.server().requests())
        if (request.path == "/mobileoffice/index.php") asked = request.target;
    EXPECT_EQ(asked, "/mobileoffice/index.php?r=documents/API&UserName=ann%20%26%20bob%2B1&GroupKey=IOS"
                     "&Action=Access");
    const auto right = office->navigationItem().rightBarButtonItems();
    ASSERT_EQ(right.size(), 2u);
    EXPECT_EQ(right[0]->systemItem(), ui::BarButtonSystemItem::FastForward);
    EXPECT_EQ(right[1]->systemItem(), ui::BarButtonSystemItem::Rewind);
    expectLooksLikeReference("documents_office_page", 0xcc8800);

    // A second page, then rewind and fast-forward through the history.
    office->webview()->loadURL(server.host() + "/mobileoffice/index.php?Action=Next");
    ASSERT_TRUE(test::waitUntil([&] { return office->webview()->title() == "#aa5533"; }, 60000));
    right[1]->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return office->webview()->title() == "#cc8800"; }, 60000));
    right[0]->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return office->webview()->title() == "#aa5533"; }, 60000));
    EXPECT_EQ(office->pagesFailed(), 0);

    // Back closes it, over the list again.
    office->navigationItem().leftBarButtonItem()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return list->presentedViewController() == nullptr; }, 10000));
}

TEST_F(DocumentScreensTest, APageThatFailsClosesTheViewerAfterOK) {
    openList();
    ASSERT_TRUE(answered(2));
    QApplication::processEvents();
    // Nothing listens on port 1 of the loopback.
    auto viewer = std::make_shared<DocumentEditorForGroupViewController>();
    viewer->ViewUrl = "http://127.0.0.1:1/view";
    list->presentViewController(viewer, false);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto& alert : ui::AlertView::visibleAlerts())
                if (alert->title() == "Loading Fail !") return true;
            return false;
        },
        60000));
    ASSERT_FALSE(ui::alertLog().empty());
    EXPECT_EQ(ui::alertLog().back().message, "Please try later...");
    EXPECT_EQ(list->presentedViewController(), viewer.get());
    ASSERT_TRUE(ut::answerAlert("OK"));
    ASSERT_TRUE(test::waitUntil([&] { return list->presentedViewController() == nullptr; }, 10000));
    EXPECT_EQ(viewer->progressAlert(), nullptr);
    viewer.reset();
    QApplication::processEvents();
}

// The server's view or edit address that is not on the web (a local file, a script, another scheme) is
// refused with a message and never loaded; OK closes the viewer.
TEST_F(DocumentScreensTest, AnAddressNotOnTheWebIsRefused) {
    const std::string secret = test::makeTempDir("documents") + "/secret.html";
    {
        std::ofstream out(secret);
        out << "<html><head><title>secret</title></head><body>secret</body></html>";
    }
    const std::string web = server.host() + "/view/1";
    struct Row {
        std::string view, edit;
    } rows[] = {
        {"file://" + secret, web},
        {secret, web},
        {"javascript:document.title='secret'", web},
        {"ftp://127.0.0.1:1/secret", web},
        {web, "file://" + secret},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.view + " " + row.edit);
        const std::string group = "Group " + std::to_string(++n);
        server.addDocument(group, {"secret.docx", "eve", "10", row.view, row.edit, "", ""});
        ui::clearAlertLog();
        auto* viewer = openFirstDocument(group);
        ASSERT_NE(viewer, nullptr);
        if (row.view == web) {
            ASSERT_TRUE(test::waitUntil([&] { return viewer->pagesFinished() >= 1; }, 60000));
            viewer->btnEdit()->trigger();
        }
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (const auto& shown : ui::alertLog())
                    if (shown.message == "The document's address is not a web address.") return true;
                return false;
            },
            20000));
        EXPECT_NE(viewer->webview()->title(), "secret");
        EXPECT_EQ(viewer->webview()->currentURL().find("secret"), std::string::npos);
        ASSERT_TRUE(ut::answerAlert("OK"));
        ASSERT_TRUE(test::waitUntil([&] { return list->presentedViewController() == nullptr; }, 10000));
        opener->dismissViewController(false);
        test::waitUntil([&] { return list->requestsAnswered() == list->requestsSent(); }, 20000);
        list.reset();
        QApplication::processEvents();
    }
}

} // namespace document_screens_test
} // namespace zavrel::sharing
