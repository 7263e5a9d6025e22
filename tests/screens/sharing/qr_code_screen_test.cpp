// "My QR Code" and the install code as a person meets them: the code zbar reads, the avatar over its
// middle, the caption, the share bar opened by the action button or a tap on the code, and the share
// actions; snapshots at 2x compared with reviewed references.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/UserDefaults.h"
#include "platform/qr/QRCodeWriter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/EngineQRCodeHost.h"
#include "screens/sharing/QRCodeGenerator.h"
#include "screens/shell/UIMenuBarItem.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace zavrel::sharing {
namespace {

// Runs the code screen over a host that holds its answers in plain fields, so a test can change an
// avatar or a folder and look at the result. Each fixture test calls show() first, because that
// builds the screen; the avatar is changed before it, the pictures folder between saves. Results
// are judged from outside: decoded text, pixels, logged alerts, files and snapshots. The closing
// test needs no screen and runs sendMailWithAttachment against a script found through PATH.
std::string readWithZbar(const std::string& path) {
    FILE* out = ::popen(("zbarimg --raw -q '" + path + "' 2>/dev/null").c_str(), "r");
    if (out == nullptr) return "<no zbarimg>";
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, n);
    ::pclose(out);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The counter gives each picture its own name, code1.png, then code2.png. A failed write returns a
// text that no expected code equals, so the comparison fails and its message tells why.
std::string readWithZbar(const ui::Image& image) {
    static int counter = 0;
    const std::string path = test::makeTempDir("qr") + "/code" + std::to_string(++counter) + ".png";
    return image.save(path) ? readWithZbar(path) : "<not saved>";
}

// Both sides of a comparison end in the same 32-bit format, so pixel values can be held against
// qRgb and two pictures against each other, whatever format the PNG was read as.
QImage pixels(const ui::Image& image) {
    const auto png = image.pngData();
    return QImage::fromData(png.data(), int(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
}

// Two flat colours that the tests look for by value: the ground shows at the corners, and the disc
// covers x 8 to 32 and y 4 to 28. The divisions by 255 make the colour parts come back as the same
// whole numbers.
ui::Image avatar() {
    ui::ImageContext canvas(ui::Size{40, 40}, 1, true);
    auto& c = canvas.context();
    c.setFillColor(ui::Color(217 / 255.0, 140 / 255.0, 89 / 255.0));
    c.fillRect(ui::Rect(0, 0, 40, 40));
    c.setFillColor(ui::Color(51 / 255.0, 77 / 255.0, 178 / 255.0));
    c.fillEllipse(ui::Rect(8, 4, 24, 24));
    return canvas.image();
}

struct FakeHost : QRCodeHost {
    ui::Image avatarImage = avatar();
    // The inner folder is not created here, so the first save has to make it.
    std::string pictures = test::makeTempDir("pictures") + "/Pictures";
    std::string mailSubject, mailBody, mailAttachment;
    std::string serviceId() override { return "8613800138000"; }
    ui::Image localAvatar() override { return avatarImage; }
    std::string installLink() override { return "https://zavrel.example.com/install"; }
    std::string picturesFolder() override { return pictures; }
    // Keeps the last mail only and reports success, so nothing leaves the test.
    bool sendMail(const std::string& subject, const std::string& body,
                  const std::string& attachment) override {
        mailSubject = subject;
        mailBody = body;
        mailAttachment = attachment;
        return true;
    }
    // No accounts here; the social screen's test posts with them.
    std::shared_ptr<screens::chat::FacebookHost> facebook() override { return nullptr; }
    std::vector<TwitterAccount> twitterAccounts() override { return {}; }
};

// Searches the log, not the visible alerts, so an alert already dismissed still counts until the
// log is cleared. Title and message must match in the same record.
bool alertShown(const std::string& title, const std::string& message) {
    for (const auto& record : ui::alertLog())
        if (record.title == title && record.message == message) return true;
    return false;
}

class QRCodeScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::clearAlertLog();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    }
    void TearDown() override {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // The root is detached before the test's own references go, and the events this queues are
        // run here so that they do not reach the next test.
        window->setRootViewController(nullptr);
        nav.reset();
        screen.reset();
        QApplication::processEvents();
    }
    void show(bool install) {
        screen = std::make_shared<QRCodeGenerator>(host);
        // Set before the screen is put into the window, so the first picture drawn is already of
        // the wanted kind.
        screen->isZavrelInstall = install;
        nav = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        ui::testing::ensureShown(*window);
        QApplication::processEvents();
    }
    void expectLooksLikeReference(const std::string& name) {
        // One folder serves the whole run, so each snapshot needs a name of its own.
        static const std::string dir = test::makeTempDir("snapshots");
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        // Scale 2 turns the 320 x 568 window into 640 x 1136 pixels, which the "@2x" in the name
        // stands for.
        ASSERT_TRUE(ui::snapshot(*window, path, 2));
        EXPECT_TRUE(test::matchesReference(path, name));
    }
    // Waits until the share bar has slid fully in (or out).
    bool waitForBar(bool shown) {
        return test::waitUntil([&] {
            auto* bar = screen->shareMenuBar();
            // Out means removed from its parent, not merely moved below the edge; in means resting
            // exactly its own height above the bottom. Either wait returns false when time runs
            // out.
            if (!shown) return bar->superview() == nullptr;
            return bar->superview() != nullptr &&
                   bar->frame().y() == screen->view()->bounds().height() - QRCodeGenerator::kShareBarHeight;
        });
    }

    // Each test gets a new fixture and with it a new host, so a changed avatar or folder does not
    // carry over.
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<QRCodeGenerator> screen;
};

TEST_F(QRCodeScreenTest, AddMeCodeWithTheAvatarInTheMiddle) {
    show(false);
    EXPECT_EQ(screen->codeContent(), "Friend>8613800138000");
    EXPECT_EQ(readWithZbar(screen->codeImage()), "Friend>8613800138000");
    EXPECT_EQ(screen->lblText()->text(), "Scan the QRCode above to add me on Zavrel");
    const QImage code = pixels(screen->codeImage());
    // Asserted because the pixel positions below are worked out for a side of 300.
    ASSERT_EQ(code.size(), QSize(300, 300));
    EXPECT_EQ(code.pixel(130, 130), qRgb(217, 140, 89)); // the avatar's corner at ((300 - 40) / 2, ...)
    // The avatar starts at 130, so this is its point (20, 10): 6 above the disc's centre at (20,
    // 16) and well within the radius of 12.
    EXPECT_EQ(code.pixel(150, 140), qRgb(51, 77, 178));
    EXPECT_NE(screen->navigationItem().rightBarButtonItem(), nullptr);
    EXPECT_FALSE(screen->showShareMenuBar());
    expectLooksLikeReference("qr_code_add_me");
}

TEST_F(QRCodeScreenTest, WithoutAnAvatarTheCodeIsBare) {
    // An empty image stands for having no avatar; the code must then equal the writer's own output
    // pixel for pixel. Level H can restore about 30 percent of a code, which leaves ample room for
    // a 40 x 40 picture covering under 2 percent of the 300 x 300 area.
    host->avatarImage = ui::Image();
    show(false);
    EXPECT_EQ(pixels(screen->codeImage()),
              pixels(qr::qrCodeImage("Friend>8613800138000", 300, qr::QRErrorCorrection::H)));
    EXPECT_EQ(readWithZbar(screen->codeImage()), "Friend>8613800138000");
}

// The icon begins at (300 - 50) / 2 = 125, so the pixel checked at (130, 150) lies 5 in from its
// left edge and halfway down.
TEST_F(QRCodeScreenTest, InstallCodeWithItsCaption) {
    show(true);
    EXPECT_EQ(readWithZbar(screen->codeImage()), "https://zavrel.example.com/install");
    EXPECT_EQ(screen->lblText()->text(), "Scan the QRCode above to install Zavrel");
    // The application icon, 50 x 50, in the middle: its blue at a corner of its rectangle.
    EXPECT_EQ(pixels(screen->codeImage()).pixel(130, 150), qRgb(0, 122, 255));
    expectLooksLikeReference("qr_code_install");
    screen->actionBtnTouched();
    // The snapshot has to wait for the bar to rest, or it would catch a frame of the slide.
    ASSERT_TRUE(waitForBar(true));
    expectLooksLikeReference("qr_code_install_share_bar");
}

TEST_F(QRCodeScreenTest, ShareBarFromTheActionButtonAndTapsAboveItsLine) {
    show(false);
    screen->actionBtnTouched();
    EXPECT_TRUE(screen->showShareMenuBar());
    ASSERT_TRUE(waitForBar(true));
    ASSERT_EQ(screen->shareMenuBar()->items().size(), 4u);
    const char* titles[] = {"Save", "Facebbok", "Twitter", "Email"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(screen->shareMenuBar()->items()[i]->title(), titles[i]);
    expectLooksLikeReference("qr_code_share_bar");
    screen->actionBtnTouched();
    // The flag turns at once, while the bar leaves its parent only after sliding out; hence one
    // plain check and one wait.
    EXPECT_FALSE(screen->showShareMenuBar());
    ASSERT_TRUE(waitForBar(false));

    // Rows: where the tap lands in the code's parent, and whether it toggles the bar.
    const double line = screen->view()->bounds().height() - QRCodeGenerator::kShareBarHeight;
    // The limit itself belongs to the bar's side: a tap at line - 1 toggles, one at line does not.
    // The bar starts closed, the first row opens it and the second closes it, so the last two rows
    // show that the strip ignores taps even with no bar in it.
    struct Row {
        double y;
        bool toggles;
    } rows[] = {{20, true}, {line - 1, true}, {line, false}, {line + 50, false}};
    for (const auto& row : rows) {
        const bool before = screen->showShareMenuBar();
        screen->handleSingleTap({150, row.y});
        EXPECT_EQ(screen->showShareMenuBar(), row.toggles ? !before : before) << row.y;
    }
    // A real tap on the code picture.
    const bool before = screen->showShareMenuBar();
    // Goes through the window's event handling, unlike the direct calls above, and so also proves
    // that the picture is wired to the handler.
    ui::testing::tap(*screen->codeView(), ui::Point(60, 60));
    QApplication::processEvents();
    EXPECT_EQ(screen->showShareMenuBar(), !before);
}

TEST_F(QRCodeScreenTest, SaveWritesAPictureZbarReads) {
    show(false);
    screen->actionBtnTouched();
    // The progress sheet while the picture is written, then the alert.
    auto save = [&] {
        // Without this, an alert from an earlier save would satisfy the check after a later one.
        ui::clearAlertLog();
        screen->saveImage();
        // The sheet must already be there when saveImage returns, so the writing may not finish
        // inside that call.
        auto* sheet = screen->saveProgressSheet();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_EQ(sheet->title(), "Processing, please wait......");
            // With no buttons the sheet cannot be dismissed by hand; it goes when the save ends.
            EXPECT_EQ(sheet->numberOfButtons(), 0);
        }
        // Once this wait succeeds the screen has let go of the sheet, so the pointer above must
        // not be used any more.
        EXPECT_TRUE(test::waitUntil([&] { return screen->saveProgressSheet() == nullptr; }));
        EXPECT_TRUE(ui::ActionSheet::visibleSheets().empty());
    };
    save();
    // The bar was opened before the save, so this shows that saving closes it.
    EXPECT_FALSE(screen->showShareMenuBar());
    ASSERT_FALSE(screen->savedPath().empty());
    EXPECT_EQ(std::filesystem::path(screen->savedPath()).parent_path(), host->pictures);
    EXPECT_EQ(readWithZbar(screen->savedPath()), "Friend>8613800138000");
    EXPECT_TRUE(alertShown("Save image", "Successful to save image"));
    // A second save keeps the first picture.
    const std::string first = screen->savedPath();
    save();
    EXPECT_NE(screen->savedPath(), first);
    EXPECT_TRUE(std::filesystem::exists(first));

    // A pictures "folder" that is a file cannot take the picture.
    host->pictures = test::makeTempDir("blocked") + "/file";
    {
        // A plain file in the folder's place stops the save even for root, whom missing write
        // permission would not hold back.
        std::FILE* f = std::fopen(host->pictures.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    save();
    EXPECT_TRUE(alertShown("Save image", "Failed to save image"));
}

TEST_F(QRCodeScreenTest, MailCarriesTheCodeAsAnAttachment) {
    show(false);
    // The host's fields are read straight afterwards, so sendEmail has to call the host before it
    // returns.
    screen->sendEmail();
    EXPECT_EQ(host->mailSubject, "Message from Zavrel");
    EXPECT_EQ(host->mailBody, "Scan the QRCode to add me on Zavrel");
    EXPECT_EQ(std::filesystem::path(host->mailAttachment).filename(), "iZavrel.png");
    EXPECT_EQ(readWithZbar(host->mailAttachment), "Friend>8613800138000");
}

TEST_F(QRCodeScreenTest, FacebookAndTwitterWithoutAccounts) {
    show(false);
    // The stored name is emptied because the defaults could still hold one from elsewhere, and an
    // empty name must count as no account.
    foundation::UserDefaults::standardUserDefaults().setString("fbusername", "");
    screen->sendFacebook();
    EXPECT_TRUE(
        alertShown("No Facebook Accounts",
                   "There are no Facebook accounts configured. You can bound an account in Profile."));
    screen->sendTwitter();
    EXPECT_TRUE(alertShown("No Twitter Accounts", "There are no Twitter accounts configured. You can add or "
                                                  "create a Twitter account in Settings."));
}

} // namespace
} // namespace zavrel::sharing

namespace zavrel::sharing {
namespace {

// xdg-email gets the subject, body and attachment as whole arguments, whatever they hold; its failure
// and its absence are reported.
TEST(QRCodeMail, XdgEmailGetsEachValueAsOneArgument) {
    const std::string bin = test::makeTempDir("bin");
    const std::string record = bin + "/args";
    const std::string script = bin + "/xdg-email";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The doubled percent signs and backslashes survive fprintf for the shell's own printf. A
        // "--" line follows each argument, so a value split at its spaces would show up as extra
        // separators. The exit status comes from FAKE_MAIL_EXIT, or is 0 when that is unset, so
        // one script serves success and failure.
        std::fprintf(f,
                     "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n--\\n' \"$a\"; done > '%s'\nexit "
                     "${FAKE_MAIL_EXIT:-0}\n",
                     record.c_str());
        // Closed before it is run: the text must be flushed, and Linux refuses to execute a file
        // that is still open for writing.
        std::fclose(f);
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A copy, since the value is needed again at the end, after PATH has been set twice.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    // A shell would cut this body at the semicolon, expand $HOME and run the backquoted x; the
    // path has a space for the same reason. The attachment need not exist, as the script only
    // writes down its name.
    EXPECT_TRUE(sendMailWithAttachment("Message from Zavrel", "Scan the QRCode; $HOME `x` 'q' \"d\"",
                                       "/tmp/a b/iZavrel.png"));
    // Read without waiting, which holds only because sendMailWithAttachment returns after the
    // mailer has ended.
    std::ifstream in(record);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "--subject\n--\nMessage from Zavrel\n--\n--body\n--\nScan the QRCode; $HOME `x` 'q' \"d\"\n--\n"
              "--attach\n--\n/tmp/a b/iZavrel.png\n--\n");

    ::setenv("FAKE_MAIL_EXIT", "3", 1);
    // Status 3 must come back as false, so the mailer's exit status counts and not just that it
    // started.
    EXPECT_FALSE(sendMailWithAttachment("s", "b", "a"));
    ::unsetenv("FAKE_MAIL_EXIT");
    ::setenv("PATH", test::makeTempDir("empty").c_str(), 1);
    // PATH now names one empty folder, so no xdg-email can be found at all; this has to report
    // false as well.
    EXPECT_FALSE(sendMailWithAttachment("s", "b", "a"));
    ::setenv("PATH", oldPath.c_str(), 1);
}

} // namespace
} // namespace zavrel::sharing
