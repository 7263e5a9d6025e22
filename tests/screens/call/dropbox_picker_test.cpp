// The call's Dropbox picker over the real client against the local fake of Dropbox: the folder's rows,
// a download into Library with its alert, a row's link opened in the browser engine under its one
// "Hide" button, and the failures (a listing or link that fails says so, a link that is not a web page
// is not opened; an expired sign-in asks to relink, and relinking lists again).
#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Window.h"
#include "screens/call/DBDownloadFile.h"
#include "tests/fixtures/dropbox_fake.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// Before the application object exists: the engine shares its graphics contexts, and in tests (run
// as root, without a GPU) Chromium runs without its sandbox and zygote.
const bool kEngineReady = [] {
    // The lambda runs while this constant is initialised, ahead of main; setting the variables in
    // SetUp would come after the application has been created. The last argument of 1 replaces
    // values inherited from the environment, so the engine starts the same way on each machine.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote --disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

using namespace zavrel::call;
using zavrel::cloud::DropboxClient;

// Lets the picker talk to the fake service through the real DropboxClient. Each request builds its
// own client from the current token, so a relink takes effect with the next request and no old
// client has to be replaced.
struct ClientHost : DropboxHost {
    explicit ClientHost(zavrel::test::FakeDropbox& fake) : fake(fake) {}
    // The lock covers only the reading of the token and ends when the client is returned, so a
    // slow request does not hold up relink(). The mutex is not recursive: do not call this with it
    // already held.
    DropboxClient client() {
        std::lock_guard lock(mutex);
        return DropboxClient(fake.endpoint(), fake.endpoint(), token, 10);
    }
    zavrel::cloud::DropboxResult listFolder(const std::string& path,
                                            std::vector<zavrel::cloud::DropboxEntry>* entries) override {
        return client().listFolder(path, entries);
    }
    zavrel::cloud::DropboxResult download(const std::string& path, const std::string& destination) override {
        return client().download(path, destination);
    }
    zavrel::cloud::DropboxResult sharedLink(const std::string& path, std::string* url) override {
        return client().sharedLink(path, url);
    }
    // Stands for a successful sign-in: it puts back the token the fake accepts and counts the
    // call, so a test can tell one relink from several.
    bool relink() override {
        std::lock_guard lock(mutex);
        ++relinks;
        token = "sl.test-dropbox-token";
        return true;
    }
    zavrel::test::FakeDropbox& fake;
    std::mutex mutex; // guards token and relinks
    std::string token = "sl.test-dropbox-token";
    int relinks = 0;
};

// SetUp fills the fake folder and installs the host; open() then shows the picker and waits for
// its first listing. Tests tap rows, wait for settled() and read the alerts or the link pane.
// Anything meant to affect the first listing, such as a failure or a bad token, has to be set
// before open().
class DropboxPickerTest : public uitest::UiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(kEngineReady);
        uitest::UiTest::SetUp();
        // At scale 2 the 320 by 568 window is drawn as 640 by 1136 pixels, the size of the @2x
        // references. TearDown sets the scale back to 1 for the tests that follow.
        ui::setScale(2);
        ASSERT_TRUE(fake.ok());
        // The rows appear in the order of these calls: Decks is 0, a.pdf 1, notes.txt 2 and b.pdf
        // 3. The tests address rows by number, so a new entry belongs at the end, and the expected
        // count of 4 changes with it.
        fake.addFolder("/Decks");
        fake.addFile("/a.pdf", "%PDF-a");
        fake.addFile("/notes.txt", "notes");
        fake.addFile("/b.pdf", "%PDF-b");
        host = std::make_shared<ClientHost>(fake);
        DropboxHost::setShared(host);
    }
    void TearDown() override {
        // Alerts left by a failed test are closed without animation, because later tests expect
        // exactly one alert to be showing.
        for (const auto& a : ut::shownAlerts())
            a->dismissWithClickedButtonIndex(0, false);
        // The window is null when a test stopped before open() made it.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        screen.reset();
        DropboxHost::setShared(nullptr);
        ui::setScale(1);
        uitest::UiTest::TearDown();
    }
    void open() {
        screen = std::make_shared<DBDownloadFile>();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        window->setRootViewController(std::make_shared<ui::NavigationController>(screen));
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        ASSERT_TRUE(settled());
    }
    // The picker's busy flag covers listing, downloading and link making, so the one wait serves
    // after open() and after each tap.
    bool settled() {
        return uitest::waitFor([&] { return !screen->isBusy(); }, 15000);
    }
    ui::TableViewCell* row(int i) { return screen->tbDownload().cellForRowAtIndexPath({0, i}); }
    void expectLooksLike(const std::string& name) {
        QApplication::processEvents();
        EXPECT_EQ(ut::compareWithReference(*window, "tests/screens/call/references/" + name + "@2x.png"), "");
    }
    // What the window shows with its alerts, against a reviewed reference (written when missing).
    void expectWindowLooksLike(const std::string& name) {
        QApplication::processEvents();
        const QImage got = ut::grabHost(*window).convertToFormat(QImage::Format_ARGB32);
        const std::string path =
            std::string(std::getenv("ZAVREL_SOURCE_DIR") ? std::getenv("ZAVREL_SOURCE_DIR") : ".") +
            "/tests/screens/call/references/" + name + "@2x.png";
        const QImage ref = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32);
        // A missing reference is written from the current picture, but the test still fails, so a
        // new picture cannot pass before somebody has looked at it.
        if (ref.isNull()) {
            got.save(QString::fromStdString(path));
            ADD_FAILURE() << "reference written to " << path << ": look at it, then run again";
            return;
        }
        // Both pictures are read with the same coordinates below, so differing sizes must stop
        // here.
        ASSERT_EQ(got.size(), ref.size());
        long differing = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb p = got.pixel(x, y), q = ref.pixel(x, y);
                // A pixel counts as different when one colour channel is off by more than 48,
                // which lets small differences in text smoothing through. Up to one pixel in 200
                // may differ: 3635 of the 727040 in a 640 by 1136 picture.
                if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
                    std::abs(qBlue(p) - qBlue(q)) > 48)
                    ++differing;
            }
        EXPECT_LE(differing, long(got.width()) * got.height() / 200) << name << " differs in " << differing;
    }
    int hideButtons() {
        int n = 0;
        for (const auto& v : screen->linkPane()->subviews())
            if (v->tag() == DBDownloadFile::kHideTag) ++n;
        return n;
    }
    // The link's page has loaded (its title) and the engine has painted it: the page's blue bar
    // shows at the web view's top left in the composited window.
    bool pageShown(const std::string& title) {
        return uitest::waitFor(
            [&] {
                // The title is compared as well as the loading state, since the same reader shows
                // one link after another and could still hold the previous page.
                if (screen->reader()->isLoading() || screen->reader()->title() != title) return false;
                // Brings the engine's window into line with the view first, so that the frame read
                // next is the current one.
                screen->reader()->syncNativeChild();
                const ui::Rect f = screen->reader()->nativeChildVisibleFrame();
                // Samples a point 8 points inside the frame, doubled for the scale: a frame at (0,
                // 64) is read at pixel (16, 144). Each channel may be 24 away from the bar's
                // colour.
                const QRgb p = ut::grabHost(*window).pixel(int((f.x() + 8) * 2), int((f.y() + 8) * 2));
                return std::abs(qRed(p) - 0x00) < 24 && std::abs(qGreen(p) - 0x61) < 24 &&
                       std::abs(qBlue(p) - 0xfe) < 24;
            },
            30000);
    }

    // Declared before host, which keeps a reference to it: members are destroyed in reverse order,
    // so the fake goes after the fixture's own pointer to the host.
    zavrel::test::FakeDropbox fake;
    std::shared_ptr<ClientHost> host;
    std::shared_ptr<DBDownloadFile> screen;
    std::shared_ptr<ui::Window> window;
};

TEST_F(DropboxPickerTest, ListsDownloadsIntoLibraryAndShowsLinks) {
    open();
    ASSERT_EQ(screen->marrDownloadData().size(), 4u);
    ASSERT_TRUE(row(0) && row(1));
    EXPECT_EQ(row(0)->textLabel()->text(), "Decks");
    EXPECT_EQ(row(0)->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    EXPECT_EQ(row(0)->accessoryView(), nullptr) << "no download for a folder";
    EXPECT_EQ(row(1)->textLabel()->text(), "a.pdf");
    ASSERT_NE(row(1)->accessoryView(), nullptr);
    expectLooksLike("dropbox_list");

    // The accessory and the row do different things: tapping the accessory downloads the file,
    // tapping the row itself asks for its link.
    ut::tap(*row(1)->accessoryView());
    ASSERT_TRUE(settled());
    ASSERT_EQ(ut::shownAlerts().size(), 1u);
    EXPECT_EQ(ut::shownAlerts()[0]->message(), "File downloaded successfully.");
    EXPECT_TRUE(std::filesystem::exists(DBDownloadFile::libraryFolder() + "a.pdf"));
    expectWindowLooksLike("dropbox_download_alert");
    ASSERT_TRUE(ut::answerAlert("Ok"));

    // b.pdf has a link already: the service hands that one back, and its page opens in the browser
    // engine under the bar with "Hide".
    const std::string existing = fake.endpoint() + "/s/k1/b.pdf";
    fake.setExistingLink("/b.pdf", existing);
    ut::tap(*row(3));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(screen->reader() && screen->linkPane());
    EXPECT_EQ(screen->linkPane()->superview(), screen->view());
    ASSERT_TRUE(pageShown("b.pdf"));
    EXPECT_EQ(screen->reader()->currentURL(), existing);
    EXPECT_TRUE(screen->reader()->isNativeChildShown());
    EXPECT_EQ(hideButtons(), 1);
    expectWindowLooksLike("dropbox_link");
    // Hides the pane so that the rows can be tapped again; the next link reuses the pane, which is
    // where a second Hide button could creep in.
    screen->hidWebView();
    ut::tap(*row(0));
    ASSERT_TRUE(settled());
    EXPECT_EQ(hideButtons(), 1) << "one Hide button however many links";
    ASSERT_TRUE(pageShown("Decks"));
    // No link was set for Decks, so the fake made a new one, unlike the existing one handed back
    // for b.pdf.
    EXPECT_EQ(screen->reader()->currentURL(), fake.endpoint() + "/s/1/Decks");
    for (const auto& v : screen->linkPane()->subviews())
        if (v->tag() == DBDownloadFile::kHideTag) ut::tap(*v);
    EXPECT_EQ(screen->linkPane()->superview(), nullptr);
    EXPECT_TRUE(uitest::waitFor([&] { return !screen->reader()->isNativeChildShown(); }, 10000))
        << "the engine's window goes with the pane";
}

TEST_F(DropboxPickerTest, AFailedLinkOrDownloadSaysSo) {
    open();
    fake.setFailure("/2/sharing/create_shared_link_with_settings", 500);
    ut::tap(*row(1));
    ASSERT_TRUE(settled());
    ASSERT_EQ(ut::shownAlerts().size(), 1u);
    EXPECT_EQ(ut::shownAlerts()[0]->message(), "The shareable link could not be made.");
    // The reader is made only when a link is opened, so its absence shows that no page was opened.
    EXPECT_FALSE(screen->reader());
    ASSERT_TRUE(ut::answerAlert("Ok"));
    // A "link" that is not a web page (a script, a local file) is not opened.
    fake.setFailure("/2/sharing/create_shared_link_with_settings", 0);
    // The service answers normally again by now. With the failure still set, the same alert would
    // appear without the link itself ever being judged.
    for (const char* link : {"javascript:alert(1)", "file:///etc/passwd"}) {
        fake.setExistingLink("/b.pdf", link);
        ut::tap(*row(3));
        ASSERT_TRUE(settled());
        ASSERT_EQ(ut::shownAlerts().size(), 1u) << link;
        EXPECT_EQ(ut::shownAlerts()[0]->message(), "The shareable link could not be made.");
        EXPECT_FALSE(screen->reader()) << link;
        // Answered on each pass, because the next one expects exactly one alert again.
        ASSERT_TRUE(ut::answerAlert("Ok"));
    }
    fake.setFailure("/2/files/download", 503);
    ut::tap(*row(2)->accessoryView());
    ASSERT_TRUE(settled());
    ASSERT_EQ(ut::shownAlerts().size(), 1u);
    EXPECT_NE(ut::shownAlerts()[0]->message().find("503"), std::string::npos)
        << ut::shownAlerts()[0]->message();
    // A failed download must not leave a file in Library that looks like a complete one.
    EXPECT_FALSE(std::filesystem::exists(DBDownloadFile::libraryFolder() + "notes.txt"));
}

TEST_F(DropboxPickerTest, AFailedListingSaysItFailed) {
    // Set before open(), because opening the picker is what asks for the listing.
    fake.setFailure("/2/files/list_folder", 500);
    open();
    EXPECT_TRUE(screen->marrDownloadData().empty());
    EXPECT_FALSE(screen->listingError().empty());
    ASSERT_EQ(ut::shownAlerts().size(), 1u);
    EXPECT_EQ(ut::shownAlerts()[0]->message(), screen->listingError());
}

TEST_F(DropboxPickerTest, AnExpiredSignInAsksToRelinkAndListsAgain) {
    host->token = "sl.expired";
    open();
    ASSERT_EQ(ut::shownAlerts().size(), 1u);
    EXPECT_EQ(ut::shownAlerts()[0]->title(), "Dropbox Session Ended");
    EXPECT_EQ(ut::shownAlerts()[0]->message(), "Do you want to relink?");
    ASSERT_TRUE(ut::answerAlert("Relink"));
    // Waits for the rows rather than for settled(): the picker was already idle while the question
    // was showing, so idleness would not prove that the second listing has run.
    ASSERT_TRUE(uitest::waitFor([&] { return screen->marrDownloadData().size() == 4u; }, 15000));
    EXPECT_EQ(host->relinks, 1);
}

} // namespace
