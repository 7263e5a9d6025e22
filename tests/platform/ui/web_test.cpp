/*
 * Loads small pages into a web view and checks what it shows, which loads it asks about, and how
 * it goes back, fails and scrolls. The fixture writes two linked pages to a temporary directory
 * and installs a recorder as the view's delegate. A test sets the recorder's answer first, then
 * loads or taps, then reads the log and the view's state straight after the call, with no waiting
 * in between.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::UiTest;

namespace {

struct Recorder : WebViewDelegate {
    std::vector<std::pair<std::string, WebNavigationType>> asked;
    std::vector<std::string> errors;
    int finished = 0;
    bool allow = true;
    bool webViewShouldStartLoad(WebView&, const std::string& url, WebNavigationType how) override {
        asked.emplace_back(url, how);
        // The question is logged before the answer is given, so a refused load counts in asked
        // too.
        return allow;
    }
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void webViewDidFailLoad(WebView&, const std::string& error) override { errors.push_back(error); }
};

// Returns void because ASSERT_TRUE leaves the function with a plain return.
void write(const QString& path, const std::string& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
}

class WebViewTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The link is the first thing on each page, so a tap near the top left lands on it.
        write(dir.filePath("index.html"),
              "<html><head><title>Start</title></head><body><a href=\"second.html\">Next page</a>"
              "<table width=\"100%\" bgcolor=\"#ff0000\"><tr><td>red<br>red<br>red</td></tr></table>"
              "<p>Start text</p></body></html>");
        write(dir.filePath("second.html"),
              "<html><head><title>Second</title></head><body><a href=\"https://example.org/help\">Help</a>"
              "<p>Second text</p><a href=\"missing.html\">Gone</a></body></html>");
        web = add<WebView>(Rect(0, 0, 320, 400));
        web->setDelegate(&recorder);
    }
    // Built through QUrl so that the result can be compared letter by letter with the addresses
    // the view reports.
    std::string fileUrl(const char* name) const {
        return QUrl::fromLocalFile(dir.filePath(name)).toString().toStdString();
    }
    QTemporaryDir dir;
    Recorder recorder;
    std::shared_ptr<WebView> web;
};

TEST_F(WebViewTest, AStringShowsItsTextAndDrawsItsColours) {
    web->loadHTMLString("<html><head><title>Hello</title></head><body>"
                        "<table width=\"100%\" "
                        "bgcolor=\"#0000ff\"><tr><td>blue<br>blue<br>blue<br>blue<br>blue</td></tr></table>"
                        "<p>Plain &amp; simple</p></body></html>");
    EXPECT_EQ(web->title(), "Hello");
    EXPECT_NE(web->plainText().find("Plain & simple"), std::string::npos);
    // A page given as a string has no address of its own.
    EXPECT_EQ(web->currentURL(), "");
    EXPECT_EQ(recorder.finished, 1);
    // The sampled area spans x 120 to 300 and y 30 to 70, to the right of the short words, so it
    // is mostly the table's background.
    const unsigned c = ut::averageColor(*web, Rect(120, 30, 180, 40));
    EXPECT_GT(c & 0xFF, 200u) << std::hex << c;
    // A white page would pass the blue check as well; the low red byte is what tells the blue
    // table from it.
    EXPECT_LT((c >> 16) & 0xFF, 60u) << std::hex << c;
}

TEST_F(WebViewTest, ATappedLinkAsksTheDelegateOpensLocalPagesAndGoesBack) {
    web->loadURL(fileUrl("index.html"));
    ASSERT_EQ(web->title(), "Start");
    // Refused: the page stays.
    recorder.allow = false;
    ut::tap(*web, Point{24, 17});
    // Two questions: the first came from loadURL for index.html, the second from the tap.
    ASSERT_EQ(recorder.asked.size(), 2u);
    EXPECT_EQ(recorder.asked.back().first, fileUrl("second.html"));
    EXPECT_EQ(recorder.asked.back().second, WebNavigationType::LinkClicked);
    EXPECT_EQ(web->title(), "Start");
    EXPECT_FALSE(web->canGoBack());
    // Allowed: the linked file opens, relative to the page.
    recorder.allow = true;
    ut::tap(*web, Point{24, 17});
    EXPECT_EQ(web->title(), "Second");
    EXPECT_EQ(web->currentURL(), fileUrl("second.html"));
    EXPECT_TRUE(web->canGoBack());
    // A link to the network goes to the desktop's browser; the page stays.
    ut::tap(*web, Point{16, 17});
    EXPECT_EQ(Application::sharedApplication().openedURLs().back(), "https://example.org/help");
    EXPECT_EQ(web->title(), "Second");
    web->goBack();
    EXPECT_EQ(recorder.asked.back().second, WebNavigationType::BackForward);
    EXPECT_EQ(web->title(), "Start");
    // Going back uses up the only history entry, so Start is the first page again.
    EXPECT_FALSE(web->canGoBack());
    // A tap beside the link does nothing.
    const size_t before = recorder.asked.size();
    ut::tap(*web, Point{300, 380});
    EXPECT_EQ(recorder.asked.size(), before);
}

TEST_F(WebViewTest, PagesThatCannotBeShownFailWithAnErrorAndKeepThePage) {
    // A good page goes in first, so that each failure below has something to leave in place.
    web->loadURL(fileUrl("second.html"));
    // The cases are a missing file by URL, a network address, and a missing file by plain path;
    // says is a fragment of the expected error.
    struct Case {
        std::string url;
        const char* says;
    } cases[] = {{fileUrl("missing.html"), "could not be opened"},
                 {"https://example.org/", "Only local pages"},
                 {dir.filePath("nothing-here").toStdString(), "could not be opened"}};
    for (const auto& c : cases) {
        // Cleared for each case, so the single error counted below belongs to this load.
        recorder.errors.clear();
        web->loadURL(c.url);
        ASSERT_EQ(recorder.errors.size(), 1u) << c.url;
        EXPECT_NE(recorder.errors[0].find(c.says), std::string::npos) << recorder.errors[0];
        EXPECT_EQ(web->title(), "Second") << c.url;
    }
}

TEST_F(WebViewTest, ALongPageScrollsByDragAndTheDelegateIsHeldWeakly) {
    std::string html = "<html><body>";
    for (int i = 0; i < 80; ++i)
        html += "<p>Line " + std::to_string(i) + "</p>";
    html += "</body></html>";
    web->loadHTMLString(html);
    ASSERT_GT(web->contentHeight(), 1000);
    // The finger moves up from y 300 to y 100, so the content scrolls by about 200; the tolerance
    // is 12.
    ut::drag(*root, Point{160, 300}, Point{160, 100});
    EXPECT_NEAR(web->scrollOffset(), 200, 12);
    // An offset far past the end is cut to the content height less the view's 400 points.
    web->setScrollOffset(1e9);
    EXPECT_NEAR(web->scrollOffset(), web->contentHeight() - 400, 1e-6);
    {
        // The recorder dies at the end of this block while it is still the view's delegate; the
        // view must then report none.
        auto gone = std::make_unique<Recorder>();
        web->setDelegate(gone.get());
    }
    EXPECT_EQ(web->delegate(), nullptr);
    web->loadHTMLString("<p>after</p>");
    // Both loads run without a delegate: the first has to finish and the second has to fail
    // without calling the destroyed one.
    web->loadURL("/no/such/page.html");
    EXPECT_NE(web->plainText().find("after"), std::string::npos);
}

} // namespace
