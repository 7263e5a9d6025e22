// The page view under the screen's page controller: a document information with drawn base pages and
// a PDF served over HTTP applied as the relay's would be, navigation between the pages (each keeps
// its objects and shows its own background), the stored drawing replayed once, PDF page images shown
// as they are written, and snapshots at 2x of a drawn base page and a PDF page.
#include <QColor>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/FileUtil.h"
#include "platform/ui/Ui.h"
#include "tests/fixtures/http_server.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/png_picture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"
#include "whiteboard/canvas/CanvasReplay.h"
#include "whiteboard/command/FileUtils.h"
#include "whiteboard/screens/WbPageController.h"

using namespace zavrel::whiteboard;
using zavrel::test::HttpReply;
using zavrel::test::HttpRequest;
using zavrel::test::HttpServer;

namespace wb_page_view_test {

constexpr const char* kReferences = "tests/whiteboard/references";

// Builds a PDF with one page per colour and returns the file's bytes for the HTTP route. Each page
// is white with a coloured banner and eight black rulings, so pages differ by banner colour alone.
std::string pdfWithPages(const std::vector<QColor>& colours) {
    const std::string path = zavrel::test::makeTempDir("pdf") + "/doc.pdf";
    {
        // The writer and painter live in their own block because the PDF is finished when they are
        // destroyed, the painter first. Reading the file while they exist could give a truncated
        // document.
        QPdfWriter writer(QString::fromStdString(path));
        // At 72 dots per inch one painter unit is one point, so the drawing coordinates below
        // match the 595 by 842 point page.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(595, 842), QPageSize::Point));
        QPainter p(&writer);
        for (size_t i = 0; i < colours.size(); ++i) {
            // The writer starts on its first page, so a new one is begun only from the second
            // colour on; otherwise the PDF would open with a blank page and every index would
            // shift.
            if (i) writer.newPage();
            p.fillRect(QRectF(0, 0, 595, 842), Qt::white);
            p.fillRect(QRectF(60, 80, 475, 120), colours[i]);
            p.setPen(QPen(Qt::black, 6));
            // Rulings run from y 260 to 680 in steps of 60, with right ends cycling through 535,
            // 445 and 355, which makes a flipped or shifted page show in the snapshot.
            for (int l = 0; l < 8; ++l)
                p.drawLine(QPointF(60, 260 + l * 60), QPointF(535 - (l % 3) * 90, 260 + l * 60));
        }
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drives a page controller and page view with no session or relay. A test builds document
// information as JSON, apply() parses it and hands it to the controller, and stored drawing texts
// come back through doFrameProcess, which records them in "replayed" before CanvasReplay puts them
// on the pad's canvas. The counters record the controller's other callbacks.
class WbPageViewTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Page images left by an earlier test would satisfy the waits for files to exist before
        // anything was rendered.
        zavrel::test::removeTree(FileUtils::whiteboardDirectory());
        ASSERT_TRUE(http.ok());
        const std::string pdf = pdfWithPages({QColor(30, 120, 220), QColor(220, 60, 40)});
        // The handler reads pdfDelayMs at each request, so a test can set the delay after SetUp as
        // long as it does so before applying the document information.
        http.route("/slides.pdf", [pdf, this](const HttpRequest&) {
            HttpReply r{200, {}, pdf};
            r.delayMs = pdfDelayMs;
            return r;
        });
        pad = std::make_shared<UIFGView>();
        root->addSubview(pad);
        controller = std::make_unique<WbPageController>(*pad);
        replay = std::make_unique<CanvasReplay>(pad->mainPad().model());
        // Recording comes before replaying, so the size of "replayed" tells a page drawn from its
        // stored text from one restored from its record: only the first adds to it.
        controller->doFrameProcess = [this](const std::string& text) {
            replayed.push_back(text);
            replay->apply(text);
        };
        controller->documentsSynchronised = [this] { ++synchronised; };
        controller->dismissWaitingProess = [this] { ++dismissed; };
    }
    void TearDown() override {
        // The controller goes first: it was given a reference to the pad, and its callback uses
        // replay, which was built on the pad's model.
        controller.reset();
        replay.reset();
        pad->removeFromSuperview();
        pad.reset();
        UiTest::TearDown();
    }
    // Two documents of two pages each: "base", with four stored objects on page 1 and one on page
    // 2, and the PDF "d9", titled "Slides". The PDF's file list is JSON inside a ">"-separated
    // field, followed by extra text the parser has to tolerate. The page in "current" counts from
    // 1, so "0>base>1" shows as currentPage() 0.
    std::string docInfo(const std::string& current) const {
        nlohmann::json files{
            {"files", {{"0", {{"link", "127.0.0.1:" + std::to_string(http.port()) + "/slides.pdf"}}}}}};
        return nlohmann::json{
            {"documents",
             {{"base",
               {{"doc_info", "2>1>base"},
                {"pages",
                 {{"1",
                   {{"command_list", "shape>line>0>0>-65536>6.0>0>0>4>80.0>90.0>820.0>140.0>"
                                     ":shape>rect>0>0>-16776961>4.0>0>0>4>120.0>220.0>480.0>520.0>"
                                     ":shape>oval>0>0>-16744448>5.0>1>0>4>520.0>240.0>820.0>560.0>"
                                     ":text>300.0>620.0>-16777216>40>true>10>Quarterly plan>"}}},
                  {"2",
                   {{"command_list", "shape>circle>0>0>-16777216>3.0>0>0>4>450.0>375.0>550.0>375.0>"}}}}}}},
              {"d9", {{"doc_info", "2>0>d9>0>Slides>0>" + files.dump() + " trailing"}}}}},
            {"current_page", current}}
            .dump();
    }
    void apply(const std::string& json) { controller->handleChatMessageReceivedDocInfo(parseDocInfo(json)); }
    std::string snapshot(const std::string& name) {
        // Static, so the snapshots of one run share a single folder.
        static const std::string dir = zavrel::test::makeTempDir("page-snapshots");
        const std::string path = dir + "/" + name + "@2x.png";
        QApplication::processEvents();
        EXPECT_TRUE(ui::snapshot(*pad, path, 2));
        return path;
    }

    HttpServer http;
    int pdfDelayMs = 0;
    std::shared_ptr<UIFGView> pad;
    std::unique_ptr<WbPageController> controller;
    std::unique_ptr<CanvasReplay> replay;
    std::vector<std::string> replayed;
    int synchronised = 0, dismissed = 0;
};

TEST_F(WbPageViewTest, DocumentInformationShowsTheGroupsPageWithItsStoredDrawingOnce) {
    const std::string media = FileUtils::mediaDirectory();
    // Applying document information clears page images of documents the group no longer has, here
    // "old", but must leave the chat's own media in place.
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(media + "chat_media.jpg", "chat"));
    ASSERT_TRUE(zavrel::foundation::writeFileAtomically(FileUtils::pageImagePath("old", 0), "stale"));
    apply(docInfo("0>base>1"));
    EXPECT_EQ(dismissed, 1);
    EXPECT_GE(synchronised, 1);
    EXPECT_TRUE(std::filesystem::exists(media + "chat_media.jpg"));
    EXPECT_FALSE(std::filesystem::exists(FileUtils::pageImagePath("old", 0)));
    EXPECT_EQ(controller->documents().documentNames(), (std::vector<std::string>{"base", "Slides"}));
    EXPECT_EQ(pad->currentDocId(), "base");
    EXPECT_EQ(pad->currentPage(), 0);
    // Page 1's list holds four texts separated by ":", and each becomes one object. Page 2's list
    // is not replayed until that page is shown, hence the one still stored.
    EXPECT_EQ(replayed.size(), 4u);
    EXPECT_EQ(pad->getTrackCount(), 4);
    EXPECT_EQ(controller->pageSync().stored(), 1u);
    // Image indexes count from 0, so this is the PDF's second page. The PDF step below checks its
    // background without waiting and relies on the first page's image being there by then.
    EXPECT_TRUE(zavrel::test::waitUntil(
        [] { return std::filesystem::exists(FileUtils::pageImagePath("d9", 1)); }, 20000));
    EXPECT_TRUE(pad->bgImage().isNull());
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_page_base"), "wb_page_base", kReferences));

    // The PDF's first page: its image behind an empty canvas.
    controller->processNavigationPage("d9", 1, 10);
    EXPECT_EQ(pad->getTrackCount(), 0);
    ASSERT_FALSE(pad->bgImage().isNull());
    // Size times scale gives pixels, so the check holds at whatever scale the image was loaded.
    EXPECT_EQ(pad->bgImage().size().width * pad->bgImage().scale(), 1300);
    EXPECT_EQ(pad->bgImage().size().height * pad->bgImage().scale(), 840);
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot("wb_page_pdf"), "wb_page_pdf", kReferences));

    // Back on base page 1: its objects came back from its record, nothing replayed again.
    controller->processNavigationPage("base", 1, 10);
    EXPECT_EQ(pad->getTrackCount(), 4);
    EXPECT_TRUE(pad->bgImage().isNull());
    EXPECT_EQ(replayed.size(), 4u);
    controller->processNavigationPage("base", 2, 10);
    // The first visit to page 2 replays its single stored text, bringing the total from 4 to 5.
    EXPECT_EQ(pad->getTrackCount(), 1);
    EXPECT_EQ(replayed.size(), 5u);
    // Pages outside a document are ignored: the page shown stays.
    for (int page : {0, 3, -1})
        controller->processNavigationPage("base", page, 10);
    // The PDF has two pages, so removing page 9 must change nothing. currPage() counts from 0: 1
    // is still base page 2.
    controller->removePage("d9", 9);
    EXPECT_EQ(controller->documents().currPage(), 1);
    EXPECT_EQ(pad->getTrackCount(), 1);

    // A second document information leaves exactly its own documents and stored texts.
    apply(R"({"documents":{"base":{"doc_info":"1>1>base"}},"current_page":"0>base>1"})");
    // The new information names base alone and carries no drawing, so the PDF, the stored texts
    // and the objects already drawn on base page 1 must all go.
    EXPECT_EQ(controller->documents().documentNames(), (std::vector<std::string>{"base"}));
    EXPECT_EQ(controller->pageSync().stored(), 0u);
    EXPECT_EQ(pad->getTrackCount(), 0);
}

TEST_F(WbPageViewTest, ThePdfPageShownIsRedrawnWhenItsImageIsWritten) {
    pdfDelayMs = 300; // the page is shown before its image exists
    apply(docInfo("0>d9>2"));
    EXPECT_EQ(pad->currentDocId(), "d9");
    EXPECT_EQ(pad->currentPage(), 1);
    // Holds because the delayed reply keeps the PDF from being rendered yet. The image then has to
    // appear with no further navigation, which shows that writing the file redraws the page.
    EXPECT_TRUE(pad->bgImage().isNull());
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !pad->bgImage().isNull(); }, 20000));
    // Page 2 of the PDF: its banner is red.
    const QImage img(QString::fromStdString(FileUtils::pageImagePath("d9", 1)));
    ASSERT_FALSE(img.isNull());
    // The banner spans 80 to 200 points down the page, so 140 is its middle: 840 * 140 / 842 gives
    // pixel row 139, and 650 is half the image's 1300 pixel width. The first page's blue banner or
    // the white paper would fail the blue limit.
    const QRgb banner = img.pixel(650, int(840 * 140.0 / 842));
    EXPECT_GT(qRed(banner), 180);
    EXPECT_LT(qBlue(banner), 100);
}

TEST_F(WbPageViewTest, EachPageShowsItsOwnDownloadedBackground) {
    http.route("/bg.png",
               [bytes = zavrel::test::pngPicture({100, 80}, QColor(250, 200, 0))](const HttpRequest&) {
                   return HttpReply{200, {}, bytes};
               });
    // No PDF is listed here, so the request counts below are those of the picture alone.
    apply(R"({"documents":{"base":{"doc_info":"2>1>base"}},"current_page":"0>base>1"})");
    DownloadQueue item;
    item.imageLink = http.url("/bg.png");
    item.documentId = "base";
    // Counts from 1 like the page in "current_page", so the picture belongs to the page being
    // shown.
    item.pageIndex = 1;
    item.imageName = "bg_1.png";
    item.isBackGround = true;
    // The stated size differs from the served 100 by 80 pixel PNG; the view is expected to take
    // the stated one.
    item.imageWidth = 1000;
    item.imageHeight = 800;
    controller->placePicture(item);
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !pad->bgImage().isNull(); }, 20000));
    EXPECT_FALSE(pad->dowloading());
    // A picture larger than the page widens the view to it.
    EXPECT_EQ(pad->frame().size, (ui::Size{1000, 800}));
    EXPECT_EQ(http.requestCount(), 1u);
    controller->processNavigationPage("base", 2, 10);
    EXPECT_TRUE(pad->bgImage().isNull());
    // The widened size belongs to page 1 and must not carry over to a page without a picture.
    EXPECT_EQ(pad->frame().size, (ui::Size{900, 750}));
    // Back on page 1: its picture comes from the folder, with no second request.
    controller->processNavigationPage("base", 1, 10);
    EXPECT_FALSE(pad->bgImage().isNull());
    EXPECT_EQ(http.requestCount(), 1u);
    // A picture for a page that is not there is ignored.
    item.pageIndex = 5;
    controller->placePicture(item);
    // page() counts from 0, so this is base page 2, the last one: an index past the end must not
    // land on it.
    EXPECT_FALSE(controller->documents().document(0)->page(1)->downloadItem);
}

} // namespace wb_page_view_test
