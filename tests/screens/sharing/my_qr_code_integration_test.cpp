// "My QR Code" as a person meets it with the engine signed in at kamailio: the profile's row opens the
// add-me code of the id the registrar named, "Save" writes it into the pictures folder of the data
// folder (ZAVREL_HOME is set: never the desktop's, which xdg-user-dir names) and "Email" hands it to
// the desktop's mailer; zbar reads both files.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/Kit.h"
#include "platform/ui/testing/UiTesting.h"
#include "screens/sharing/EngineQRCodeHost.h"
#include "screens/sharing/QRCodeGenerator.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/UIMenuBar.h"
#include "screens/shell/UIMenuBarItem.h"
#include "tests/screens/sharing/signed_in_engine.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::sharing;
using zavrel::screens::MyProfileController;
namespace ut = ui::testing;

namespace {

// Drives the code screen from the profile's row to the two files it leaves behind, with real taps
// and a signed-in engine. The fixture first points the environment at its own folders: an XDG
// configuration that names a pictures folder, and a recording xdg-email put ahead of the rest of
// PATH. The test then opens the share bar once for each action, waits for the outcome and has
// zbarimg decode the picture. TearDown takes the screens apart; the environment is restored later,
// when the fixture's members are destroyed.
std::string readWithZbar(const std::string& path) {
    FILE* out = ::popen(("zbarimg --raw -q '" + path + "' 2>/dev/null").c_str(), "r");
    if (out == nullptr) return "<no zbarimg>";
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, out))
        text.append(buffer, n);
    ::pclose(out);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// A file that cannot be opened gives an empty text, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An environment variable set for the test's length.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv runs, because the pointer getenv returns need not
        // survive the change.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // An absent variable is unset again, not left empty: getenv tells the two apart.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

class MyQRCodeSignedIn : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setTestMode(true);
        ui::clearAlertLog();
        // The desktop's pictures folder, as xdg-user-dir reads it from the user's configuration.
        const std::string config = zavrel::test::makeTempDir("xdg") + "/config";
        // Bilder is named here but not created, so finding it later would prove that something was
        // written there.
        pictures_ = zavrel::test::makeTempDir("pictures") + "/Bilder";
        std::filesystem::create_directories(config);
        std::ofstream(config + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures_ << "\"\n";
        // Built in place: a temporary ScopedEnv would restore the variable as soon as it was
        // destroyed.
        xdgConfig_.emplace("XDG_CONFIG_HOME", config);
        // The desktop's mailer: an xdg-email that writes down what it was given.
        const std::string bin = zavrel::test::makeTempDir("bin");
        mailRecord_ = bin + "/mail";
        const std::string script = bin + "/xdg-email";
        // Each argument takes one line, so the count of lines equals the count of arguments only
        // while no value holds a line break.
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                              << mailRecord_ << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The test's folder comes first so that its xdg-email wins over an installed one; the old
        // folders stay because zbarimg and the shell's tools are found through them.
        path_.emplace("PATH", bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
        MyProfileController::makeMyQRCodeScreen() = [] {
            return std::make_shared<QRCodeGenerator>(std::make_shared<EngineQRCodeHost>(nullptr, nullptr));
        };
    }
    void TearDown() override {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        MyProfileController::makeMyQRCodeScreen() = nullptr;
        // The window is still null when signing in failed, as the test stops before making it.
        if (window_) window_->setRootViewController(nullptr);
        nav_.reset();
        window_.reset();
        QApplication::processEvents();
    }
    // Taps the share bar's item of that title.
    void tapShareItem(QRCodeGenerator& code, const std::string& title) {
        code.actionBtnTouched();
        // The flag behind the bar changes before the slide ends, so the tap waits until the bar
        // rests at its final height; a tap during the slide could miss the item.
        ASSERT_TRUE(zavrel::test::waitUntil([&] {
            auto* bar = code.shareMenuBar();
            return bar->superview() != nullptr &&
                   bar->frame().y() == code.view()->bounds().height() - QRCodeGenerator::kShareBarHeight;
        }));
        for (const auto& item : code.shareMenuBar()->items())
            if (item->title() == title) {
                ut::tap(*item->containView());
                QApplication::processEvents();
                return;
            }
        FAIL() << "no share item " << title;
    }

    // Declared first and so destroyed last: the variables are restored while the engine still
    // exists.
    sharing_test::SignedInEngine engine_{"04713"};
    std::optional<ScopedEnv> xdgConfig_, path_;
    std::string pictures_, mailRecord_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::NavigationController> nav_;
};

} // namespace

TEST_F(MyQRCodeSignedIn, TheProfilesRowShowsTheAddMeCodeThatIsSavedAndMailed) {
    ASSERT_TRUE(engine_.signIn());
    window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
    auto profile = std::make_shared<MyProfileController>(0);
    nav_ = std::make_shared<ui::NavigationController>(profile);
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    ut::ensureShown(*window_);
    QApplication::processEvents();

    // Profile → "My QR Code".
    ui::TableView& table = *profile->tableView();
    auto* row = table.cellForRowAtIndexPath(ui::IndexPath::forRow(3, 0));
    ASSERT_NE(row, nullptr);
    ut::tap(*row, ui::Point(30, row->bounds().height() / 2));
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return dynamic_cast<QRCodeGenerator*>(nav_->topViewController()) != nullptr; }));
    // A plain pointer into the navigation stack, good only while the screen stays on it.
    auto* code = dynamic_cast<QRCodeGenerator*>(nav_->topViewController());
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !code->codeImage().isNull(); }));
    // The leading zero of 04713 must survive, so the id has to travel as text, not as a number.
    EXPECT_EQ(code->codeContent(), "Friend>04713");

    // "Save": into the data folder's pictures, nothing into the desktop's.
    tapShareItem(*code, "Save");
    // Saving ends after the tap has returned; the alert marks the end, and only then is the saved
    // path read.
    ASSERT_TRUE(zavrel::test::waitUntil([] { return !ui::AlertView::visibleAlerts().empty(); }));
    ASSERT_FALSE(code->savedPath().empty());
    EXPECT_EQ(std::filesystem::path(code->savedPath()).parent_path(), zavrel::test::testHome() + "/Pictures");
    EXPECT_FALSE(std::filesystem::exists(pictures_));
    EXPECT_EQ(readWithZbar(code->savedPath()), "Friend>04713");
    const auto saved = ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(saved->message(), "Successful to save image");
    ut::tap(*saved->buttonView(0));
    ASSERT_TRUE(zavrel::test::waitUntil([] { return ui::AlertView::visibleAlerts().empty(); }));

    // "Email": the mailer gets the subject, the text and the picture attached.
    tapShareItem(*code, "Email");
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return std::filesystem::exists(mailRecord_); }));
    std::istringstream args(readFile(mailRecord_));
    std::vector<std::string> lines;
    for (std::string line; std::getline(args, line);)
        lines.push_back(line);
    // Three options with one value each make six lines; the assertion stops the test before a
    // shorter list is indexed.
    ASSERT_EQ(lines.size(), 6u) << readFile(mailRecord_);
    EXPECT_EQ(lines[0], "--subject");
    EXPECT_EQ(lines[1], "Message from Zavrel");
    EXPECT_EQ(lines[2], "--body");
    EXPECT_EQ(lines[3], "Scan the QRCode to add me on Zavrel");
    EXPECT_EQ(lines[4], "--attach");
    EXPECT_EQ(std::filesystem::path(lines[5]).filename(), "iZavrel.png");
    // The attachment is read after the mailer was started, so the file has to stay on disk beyond
    // the tap.
    EXPECT_EQ(readWithZbar(lines[5]), "Friend>04713");
}
