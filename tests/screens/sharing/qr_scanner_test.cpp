// The QR scanner as a person meets it: codes made by qrencode held up to the camera as still pictures,
// the contact details, a link or a text on the opener's stack; the buddy list's scanner through the
// web-API fake's directory; Cancel; the scan line; snapshots at 2x compared with reviewed references.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "engine/services/NgnEngine.h"
#include "platform/av/Camera.h"
#include "platform/qr/QrCode.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/EngineContactsHost.h"
#include "screens/sharing/EngineQRCodeScannerHost.h"
#include "screens/sharing/QRCodeContentViewController.h"
#include "screens/sharing/QRCodeReaderViewController.h"
#include "screens/sharing/QRScanOutcome.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/fixtures/http_server.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::sharing {
namespace {

namespace ut = ui::testing;

// Before the application object exists: the browser engine of a scanned link shares its contexts, and
// in tests (run as root, without a GPU) runs without its sandbox and zygote.
const bool kEngineReady = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --no-zygote --disable-gpu", 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// A PNG of the text made by qrencode (the text on its standard input, bytes as they are).
std::string codePicture(const std::string& text) {
    static int counter = 0;
    const std::string path = test::makeTempDir("codes") + "/code" + std::to_string(++counter) + ".png";
    FILE* in = ::popen(("qrencode -s 4 -m 4 -o '" + path + "'").c_str(), "w");
    if (!in) return {};
    std::fwrite(text.data(), 1, text.size(), in);
    return ::pclose(in) == 0 ? path : std::string();
}

bool alertShown(const std::string& title, const std::string& message) {
    for (const auto& record : ui::alertLog())
        if (record.title == title && record.message == message) return true;
    return false;
}

// The camera holds up the picture.
void holdUp(const std::string& picture) {
    av::CameraConfiguration config;
    ASSERT_TRUE(av::CameraConfiguration::parse("picture:" + picture, config)) << picture;
    av::CameraConfiguration::setCurrent(config);
}

TEST(ScanOutcomeTest, TheFirstLineDecides) {
    using K = ScanOutcome::Kind;
    struct Row {
        std::string text;
        K kind;
        std::string value;
    } rows[] = {
        {"Friend>12345", K::LookUp, "12345"},
        {"Friend>12345\nsome plain line", K::LookUp, "12345"}, // a plain second line is ignored
        {"Friend>12345\nFriend>67890", K::LookUp, "67890"},    // the last add-me line wins
        {"Friend>12345>Alice\r\n", K::LookUp, "12345"},        // more fields, CR LF
        {"Friend\nFriend>67890", K::LookUp, "67890"},          // a bare first line, a later id
        {"Friend", K::NoUserId, ""},                           // nobody named
        {"Friend 12345", K::NoUserId, ""},                     // no ">"
        {"https://example.com/a?b=1\nFriend>1", K::OpenLink, "https://example.com/a?b=1"},
        {"http://example.com", K::OpenLink, "http://example.com"},
        {"HTTPS://EXAMPLE.COM/X", K::OpenLink, "HTTPS://EXAMPLE.COM/X"}, // a capital scheme loads too
        {"ftp://example.com/f", K::ShowText, "ftp://example.com/f"},
        {"javascript:alert(1)", K::ShowText, "javascript:alert(1)"},
        {"file:///etc/passwd", K::ShowText, "file:///etc/passwd"},
        {"hello\nworld", K::ShowText, "hello"},
        {"", K::ShowText, ""},
    };
    for (const auto& row : rows) {
        const ScanOutcome outcome = scanOutcome(row.text);
        EXPECT_EQ(outcome.kind, row.kind) << row.text;
        EXPECT_EQ(outcome.value, row.value) << row.text;
    }
}

TEST(ScanLineTest, SweepsDownAndUpAgain) {
    struct Row {
        int ticks;
        double y;
        bool up;
    } rows[] = {{0, 110, false},  {1, 112, false},  {70, 250, false},  {139, 388, false}, {140, 390, true},
                {141, 388, true}, {279, 112, true}, {280, 110, false}, {281, 112, false}, {420, 390, true}};
    for (const auto& row : rows) {
        ScanLine line;
        for (int i = 0; i < row.ticks; ++i)
            line = line.next();
        EXPECT_DOUBLE_EQ(line.y(), row.y) << row.ticks;
        EXPECT_EQ(line.upOrdown, row.up) << row.ticks;
    }
}

struct FakeScannerHost : QRCodeScannerHost {
    std::mutex mutex; // guards asked (written on the lookup thread)
    std::vector<std::string> asked;
    std::map<std::string, contacts::DirectoryRecord> directory{
        {"12345", {"12345", "Alice Example", "alice@example.com", "", ""}},
        {"67890", {"67890", "Bob Example", "", "", ""}}};
    bool camera = true;

    std::optional<av::CameraDevice> scannerCamera() override {
        if (!camera) return std::nullopt;
        const auto devices = av::cameraDevices();
        if (devices.empty()) return std::nullopt;
        return devices.front();
    }
    std::vector<contacts::DirectoryRecord> lookupDirectory(const std::string& id) override {
        std::lock_guard lock(mutex);
        asked.push_back(id);
        if (!directory.count(id)) return {};
        return {directory.at(id)};
    }
    std::shared_ptr<ui::ViewController>
    contactDetailsScreen(const contacts::DirectoryRecord& record) override {
        auto screen = std::make_shared<ui::ViewController>();
        screen->setTitle("details " + record.userId);
        return screen;
    }
    std::vector<std::string> lookedUp() {
        std::lock_guard lock(mutex);
        return asked;
    }
};

class QRScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kEngineReady);
        ui::setTestMode(true);
        ui::clearAlertLog();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
        parent = std::make_shared<ui::ViewController>();
        parent->setTitle("Contacts");
        nav = std::make_shared<ui::NavigationController>(parent);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ut::ensureShown(*window);
        QApplication::processEvents();
    }
    void TearDown() override {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        if (nav->presentedViewController()) nav->dismissViewController(false);
        test::waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000);
        scanner.reset();
        window->setRootViewController(nullptr);
        nav.reset();
        parent.reset();
        QApplication::processEvents();
        av::CameraConfiguration::setCurrent(av::CameraConfiguration{av::CameraKind::None, {}});
    }
    // Opens the scanner over the parent's stack, as the buddy list does.
    void openScanner(bool withParent = true) {
        scanner = std::make_shared<QRCodeReaderViewController>(host);
        if (withParent) scanner->setMParentController(parent);
        scanner->setGroupName("Friends");
        nav->presentViewController(scanner, true);
        QApplication::processEvents();
    }
    bool scannerGone() {
        return test::waitUntil([&] { return nav->presentedViewController() != scanner.get(); }, 20000);
    }
    void expectLooksLikeReference(const std::string& name) {
        static const std::string dir = test::makeTempDir("snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(test::matchesReference(path, name));
    }

    std::shared_ptr<FakeScannerHost> host = std::make_shared<FakeScannerHost>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> parent;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<QRCodeReaderViewController> scanner;
};

TEST_F(QRScannerTest, TheScreenShowsTheCameraInsideTheFrame) {
    // A picture with no code in it: the scanner keeps scanning.
    ui::ImageContext canvas(ui::Size{120, 90}, 1, true);
    canvas.context().setFillColor(ui::Color::rgb(200, 170, 120));
    canvas.context().fillRect(ui::Rect(0, 0, 120, 90));
    canvas.context().setFillColor(ui::Color::rgb(60, 90, 160));
    canvas.context().fillEllipse(ui::Rect(30, 15, 60, 60));
    const std::string picture = test::makeTempDir("still") + "/scene.png";
    ASSERT_TRUE(canvas.image().save(picture));
    holdUp(picture);
    openScanner();
    ASSERT_TRUE(scanner->isScanning());
    EXPECT_TRUE(scanner->timerRunning());
    EXPECT_EQ(scanner->userName(), "");
    auto* root = scanner->view();
    EXPECT_EQ(root->subviews().front().get(), scanner->preview()); // below everything else
    EXPECT_EQ(scanner->preview()->frame(), ui::Rect(20, 110, 280, 280));
    EXPECT_EQ(scanner->cancelButton()->frame(), ui::Rect(100, 420, 120, 40));
    EXPECT_EQ(scanner->cancelButton()->titleForState(ui::StateNormal), "Cancel");
    EXPECT_EQ(scanner->instructionLabel()->frame(), ui::Rect(10, 40, 300, 50));
    EXPECT_EQ(scanner->instructionLabel()->text(), "Align the QR Code within the frame to scan!");
    // The line moves with the timer.
    ASSERT_TRUE(test::waitUntil([&] { return scanner->scanLine().num > 3; }, 10000));
    EXPECT_DOUBLE_EQ(scanner->line()->frame().y(), scanner->scanLine().y());
    // The camera's picture reaches the preview at the capture size.
    ASSERT_TRUE(test::waitUntil([&] { return scanner->preview()->framesShown() >= 2; }, 20000));
    EXPECT_EQ(scanner->preview()->frameSize(), (ui::Size{640, 480}));
    EXPECT_TRUE(scanner->isScanning());

    // The snapshot with the line a quarter of the way down.
    scanner->backAction(); // stops the camera; the timer stops once the scanner is gone
    ASSERT_TRUE(scannerGone());
    EXPECT_FALSE(scanner->timerRunning());
    window->setRootViewController(scanner);
    for (int i = 0; i < 560 && !(scanner->scanLine().num == 70 && !scanner->scanLine().upOrdown); ++i)
        scanner->animation1();
    expectLooksLikeReference("qr_scanner");
}

TEST_F(QRScannerTest, CancelBeforeAnyCodeClosesWithoutAResult) {
    holdUp(codePicture("Friend>12345")); // not read: Cancel comes first
    host->camera = false;                // so no code can arrive
    openScanner();
    EXPECT_FALSE(scanner->isScanning());
    EXPECT_TRUE(alertShown("Scan QR Code", "Camera Not Available"));
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    ASSERT_TRUE(scanner->timerRunning());
    ut::tap(*scanner->cancelButton());
    ASSERT_TRUE(scannerGone());
    EXPECT_FALSE(scanner->timerRunning());
    EXPECT_EQ(nav->topViewController(), parent.get());
    EXPECT_TRUE(host->lookedUp().empty());
}

// Codes made by qrencode, held up to the camera: where each leads.
TEST_F(QRScannerTest, EachCodeLeadsWhereItsFirstLineSays) {
    test::HttpServer web;
    ASSERT_TRUE(web.ok());
    web.route("/page", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.headers = {{"Content-Type", "text/html"}};
        // A colour band and no text: the same picture on every machine.
        reply.body = "<html><head><title>Scanned page</title></head><body style='margin:0;background:#fff'>"
                     "<div style='height:100px;background:#cc5533'></div></body></html>";
        return reply;
    });
    const std::string page = web.url("/page");
    std::string capital = page;
    capital.replace(0, 4, "HTTP");
    enum class Lands { Details, Link, Text, NoUser };
    struct Row {
        std::string code;
        Lands lands;
        std::string value; // the id looked up, the address or the text
    } rows[] = {
        {"Friend>12345", Lands::Details, "12345"},
        {"Friend>12345\nplain second line", Lands::Details, "12345"},
        {"Friend>12345\nFriend>67890", Lands::Details, "67890"},
        {page + "\nFriend>12345", Lands::Link, page},
        {capital, Lands::Link, capital},
        {"Just some words", Lands::Text, "Just some words"},
        {"Friend 12345", Lands::NoUser, ""},
        {"Friend>99999", Lands::NoUser, "99999"}, // nobody in the directory
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const std::string picture = codePicture(row.code);
        ASSERT_FALSE(picture.empty()) << "qrencode is needed (scripts/install-deps)";
        ui::clearAlertLog();
        nav->popToRootViewController(false);
        const size_t lookups = host->lookedUp().size();
        holdUp(picture);
        openScanner();
        ASSERT_TRUE(scannerGone());
        EXPECT_FALSE(scanner->isScanning());
        EXPECT_FALSE(scanner->timerRunning());
        switch (row.lands) {
        case Lands::Details:
            ASSERT_TRUE(test::waitUntil([&] { return nav->viewControllers().size() == 2; }, 20000));
            EXPECT_EQ(nav->topViewController()->title(), "details " + row.value);
            EXPECT_EQ(host->lookedUp().back(), row.value);
            EXPECT_EQ(scanner->userName(), row.value);
            EXPECT_FALSE(ui::ProgressHUD::isVisible());
            break;
        case Lands::Link: {
            ASSERT_EQ(nav->viewControllers().size(), 2u);
            auto* content = dynamic_cast<QRCodeContentViewController*>(nav->topViewController());
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(content->strURL(), row.value);
            EXPECT_EQ(content->title(), "QR Code");
            ASSERT_NE(content->wVQrcode(), nullptr);
            EXPECT_TRUE(content->txtVContent()->isHidden());
            ASSERT_TRUE(test::waitUntil([&] { return content->loadEnded(); }, 60000));
            EXPECT_FALSE(ui::ProgressHUD::isVisible());
            EXPECT_EQ(content->wVQrcode()->title(), "Scanned page");
            EXPECT_EQ(host->lookedUp().size(), lookups);
            if (row.value == page) {
                // The page is the browser engine's window over the scene: the window as composited
                // (at this program's two pixels a point), once the band shows below the bar: the browser
                // engine's renderer may take its time on a loaded machine under a sanitizer.
                static const std::string dir = test::makeTempDir("snapshots");
                const std::string path = dir + "/qr_scanner_content_link@2x.png";
                EXPECT_TRUE(test::waitUntil(
                    [&] { return (ut::grabHost(*window).pixel(320, 200) & 0xFFFFFF) == 0xcc5533u; }, 60000));
                const QImage composited = ut::grabHost(*window);
                ASSERT_EQ(composited.size(), QSize(640, 1136)) << "two pixels a point";
                ASSERT_TRUE(composited.save(QString::fromStdString(path)));
                EXPECT_TRUE(test::matchesReference(path, "qr_scanner_content_link"));
            }
            break;
        }
        case Lands::Text: {
            ASSERT_EQ(nav->viewControllers().size(), 2u);
            auto* content = dynamic_cast<QRCodeContentViewController*>(nav->topViewController());
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(content->wVQrcode(), nullptr);
            EXPECT_FALSE(content->txtVContent()->isHidden());
            EXPECT_EQ(content->txtVContent()->text(), row.value);
            QApplication::processEvents();
            expectLooksLikeReference("qr_scanner_content_text");
            break;
        }
        case Lands::NoUser:
            ASSERT_TRUE(
                test::waitUntil([&] { return !scanner->isLookingUp() && !ui::alertLog().empty(); }, 20000));
            EXPECT_TRUE(alertShown("Scan QR Code", "No user was found."));
            EXPECT_EQ(nav->viewControllers().size(), 1u);
            if (row.value.empty())
                EXPECT_EQ(host->lookedUp().size(), lookups);
            else
                EXPECT_EQ(host->lookedUp().back(), row.value);
            for (const auto& alert : ui::AlertView::visibleAlerts())
                alert->dismissWithClickedButtonIndex(0, false);
            break;
        }
    }
}

// The add-user screen opens the scanner without an opener: the result is presented from the screen
// that presented the scanner, with a way back.
TEST_F(QRScannerTest, WithoutAnOpenerTheResultIsPresented) {
    holdUp(codePicture("Friend>12345"));
    openScanner(false);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* shown = dynamic_cast<ui::NavigationController*>(nav->presentedViewController());
            return shown && !shown->isBeingPresented() &&
                   shown->topViewController()->title() == "details 12345";
        },
        20000));
    auto* shown = dynamic_cast<ui::NavigationController*>(nav->presentedViewController());
    ASSERT_NE(shown->topViewController()->navigationItem().leftBarButtonItem(), nullptr);
    shown->topViewController()->navigationItem().leftBarButtonItem()->trigger();
    ASSERT_TRUE(test::waitUntil([&] { return nav->presentedViewController() == nullptr; }, 10000));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// An address that is not on the web, given to the content screen, is shown as the text it is and never
// loaded.
TEST_F(QRScannerTest, TheContentScreenLoadsOnlyWebAddresses) {
    const std::string secret = test::makeTempDir("content") + "/secret.html";
    {
        std::ofstream out(secret);
        out << "<html><head><title>secret</title></head><body>secret</body></html>";
    }
    for (const std::string& url : {"file://" + secret, secret, std::string("javascript:alert(1)")}) {
        SCOPED_TRACE(url);
        auto content = std::make_shared<QRCodeContentViewController>();
        content->setStrURL(url);
        nav->pushViewController(content, false);
        QApplication::processEvents();
        EXPECT_EQ(content->wVQrcode(), nullptr);
        EXPECT_FALSE(content->txtVContent()->isHidden());
        EXPECT_EQ(content->txtVContent()->text(), url);
        EXPECT_FALSE(ui::ProgressHUD::isShownFor(*content));
        nav->popToRootViewController(false);
        QApplication::processEvents();
    }
}

// A scanned page that never answers: the indicator shows while it loads, yet Back and Escape leave at
// once and the load stops.
TEST_F(QRScannerTest, BackAndEscapeLeaveAPageThatNeverAnswers) {
    // Connections are taken by the system and never answered.
    const int silent = zavrel::test::bindLoopback(SOCK_STREAM);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(zavrel::test::boundPort(silent)) + "/page";
    const std::vector<std::pair<std::string, std::function<void(QRCodeContentViewController&)>>> ways = {
        {"Back", [&](QRCodeContentViewController&) { ut::tap(*nav->navigationBar()->backButton()); }},
        {"Escape", [](QRCodeContentViewController& content) { ut::pressEscape(*content.view()); }},
    };
    for (const auto& [name, leave] : ways) {
        SCOPED_TRACE(name);
        auto content = std::make_shared<QRCodeContentViewController>();
        content->setStrURL(url);
        nav->pushViewController(content, false);
        QApplication::processEvents();
        ASSERT_TRUE(test::waitUntil([&] { return content->wVQrcode()->isLoading(); }, 20000));
        EXPECT_TRUE(ui::ProgressHUD::isShownFor(*content));
        EXPECT_EQ(ui::ProgressHUD::statusFor(*content), "Loading.. ");
        leave(*content);
        EXPECT_TRUE(test::waitUntil([&] { return nav->viewControllers().size() == 1; }, 5000));
        EXPECT_FALSE(ui::ProgressHUD::isShownFor(*content));
        EXPECT_TRUE(test::waitUntil([&] { return !content->wVQrcode()->isLoading(); }, 5000));
        nav->popToRootViewController(false);
        QApplication::processEvents();
    }
    ::close(silent);
}

// The buddy list's "Scan QR Code" over the engine: an add-me code leads through the web-API fake's
// directory to the contact details of that user.
TEST(QRScannerFromBuddyList, AnAddMeCodeLeadsToTheContactDetails) {
    ASSERT_TRUE(kEngineReady);
    static const bool started = [] {
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        engine::NgnEngine::initialize();
        return engine::NgnEngine::getInstance()->start();
    }();
    ASSERT_TRUE(started);
    ui::setTestMode(true);
    ui::clearAlertLog();
    web_test::FakeOperatorSetup web;
    web.fake().setReplyHandler(120, [](const test::Form& form) -> std::string {
        if (form.count("search") && form.at("search") == "12345")
            return R"({"code":1,"contacts":[{"user_id":"12345","name":"Alice Example",)"
                   R"("email":"alice@example.com","avatar":"","accountName":"alice"}]})";
        return R"({"code":1,"contacts":[]})";
    });
    holdUp(codePicture("Friend>12345"));

    auto host = std::make_shared<contacts::EngineContactsHost>();
    auto list = std::make_shared<contacts::BuddyListContact>(host);
    std::weak_ptr<contacts::BuddyListContact> weakList = list;
    list->makeScannerScreen = [host, weakList]() -> std::shared_ptr<ui::ViewController> {
        auto scanner =
            std::make_shared<QRCodeReaderViewController>(std::make_shared<EngineQRCodeScannerHost>(host));
        scanner->setMParentController(weakList.lock());
        return scanner;
    };
    auto window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    auto nav = std::make_shared<ui::NavigationController>(list);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ut::ensureShown(*window);
    QApplication::processEvents();

    list->plusMenu();
    QApplication::processEvents();
    auto sheets = ui::ActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    const int scan = sheets[0]->firstOtherButtonIndex() + 1;
    ASSERT_EQ(sheets[0]->buttonTitleAtIndex(scan), "Scan QR Code");
    ut::tap(*sheets[0]->buttonView(scan));
    QApplication::processEvents();
    // The list has no details opener of its own here (showContactDetails is unset): the details
    // screen below can only come from the scanner.

    ASSERT_TRUE(test::waitUntil([&] { return nav->viewControllers().size() == 2; }, 30000));
    auto* details = dynamic_cast<contacts::ContactDetailsController*>(nav->topViewController());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    const auto forms = web.fake().forms(120);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].at("search"), "12345");
    EXPECT_EQ(forms[0].at("from"), "0");
    EXPECT_EQ(forms[0].at("n_return"), "1");
    test::waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 10000);
    QApplication::processEvents();
    static const std::string dir = test::makeTempDir("snapshots");
    const std::string path = dir + "/qr_scanner_contact_details@2x.png";
    ASSERT_TRUE(ui::snapshot(*window, path, 2));
    EXPECT_TRUE(test::matchesReference(path, "qr_scanner_contact_details"));

    window->setRootViewController(nullptr);
    nav.reset();
    list.reset();
    QApplication::processEvents();
    av::CameraConfiguration::setCurrent(av::CameraConfiguration{av::CameraKind::None, {}});
}

} // namespace
} // namespace zavrel::sharing
