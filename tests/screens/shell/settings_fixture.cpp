/*
 * Runs the settings screens for their tests and gives the tests hands and eyes: taps, typing, row
 * texts, alerts and pictures. SetUp starts the engine once per process, selects one account
 * profile, clears its settings and creates a new fake web API and window; show then puts a screen
 * into that window, and the helpers work on it. The engine outlives the tests while the window,
 * the navigation controller and the fake do not, so TearDown closes what is still open and waits
 * for running requests. The row helpers scroll first, because a table gives cells only for rows in
 * view.
 */
#include "tests/screens/shell/settings_fixture.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "screens/shell/CellLabell.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using zavrel::engine::NgnEngine;

namespace settingstest {

namespace {

// The static's initialiser runs once in the process; later tests reuse the engine and check the
// remembered result.
void startEngineOnce() {
    static const bool started = [] {
        // Has to be set before the engine is initialised, so that the first keychain access
        // already finds it.
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        NgnEngine::initialize();
        return NgnEngine::getInstance()->start();
    }();
    ASSERT_TRUE(started);
}

} // namespace

bool alertShown(const std::string& title, const std::string& message) {
    for (const auto& record : ui::alertLog())
        if (record.title == title && record.message == message) return true;
    return false;
}

void SettingsScreenTest::SetUp() {
    ui::setTestMode(true);
    ui::clearAlertLog();
    startEngineOnce();
    auto engine = NgnEngine::getInstance();
    engine->setProfile("01001@127.0.0.1");
    config = engine->getConfigurationService();
    // The engine is shared, so values left by the previous test are cleared here, before this
    // test's password is stored.
    config->resetProfileSettings();
    config->resetNetworkSettings();
    web = std::make_unique<web_test::FakeOperatorSetup>();
    config->setStringWithKey("IDENTITY_PASSWORD", web->fake().password);
    // The tab bar test computes its expected positions from this height.
    window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 568));
}

void SettingsScreenTest::TearDown() {
    // No overlay of a request that outlived its test may block the next one.
    EXPECT_TRUE(zavrel::test::waitUntil([] { return !ui::ProgressHUD::isVisible(); }));
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    // Closed with the cancel button's index, so that no choice of the sheet is carried out.
    for (const auto& sheet : ui::ActionSheet::visibleSheets())
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    // The screens are released before the fake web API they talk to.
    window_->setRootViewController(nullptr);
    nav_.reset();
    window_.reset();
    web.reset();
    QApplication::processEvents();
}

void SettingsScreenTest::show(std::shared_ptr<ui::ViewController> screen, bool inNavigation) {
    if (inNavigation) {
        // Only this branch sets nav_; for a screen shown without it navigation() is null.
        nav_ = std::make_shared<ui::NavigationController>(screen);
        window_->setRootViewController(nav_);
    } else {
        window_->setRootViewController(screen);
    }
    window_->makeKeyAndVisible();
    ut::ensureShown(*window_);
    QApplication::processEvents();
}

void SettingsScreenTest::tapRow(ui::TableView& table, int section, int row) {
    const auto ip = ui::IndexPath::forRow(row, section);
    // Scrolled without animation, so the cell is at its final place when it is tapped.
    table.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
    QApplication::processEvents();
    ui::TableViewCell* cell = table.cellForRowAtIndexPath(ip);
    ASSERT_NE(cell, nullptr) << section << "/" << row;
    // Away from the cell's controls, on its label.
    ut::tap(*cell, ui::Point(30, cell->bounds().height() / 2));
    QApplication::processEvents();
}

std::string SettingsScreenTest::rowText(ui::TableView& table, int section, int row) {
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(row, section), ui::TableViewScrollPosition::Middle,
                                 false);
    auto* cell = dynamic_cast<zavrel::screens::CellLabell*>(
        table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, section)));
    // The marker keeps a missing or different cell apart from a row whose label is empty.
    return cell ? cell->label()->text() : std::string("<no cell>");
}

std::string SettingsScreenTest::rowValue(ui::TableView& table, int section, int row) {
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(row, section), ui::TableViewScrollPosition::Middle,
                                 false);
    auto* cell = dynamic_cast<zavrel::screens::CellLabell*>(
        table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, section)));
    if (!cell) return "<no cell>";
    // The value is the first direct child that is a label but not the row's own label.
    for (const auto& sub : cell->contentView()->subviews())
        if (auto* label = dynamic_cast<ui::Label*>(sub.get()); label && label != cell->label())
            return label->text();
    return {};
}

ui::TableViewCellAccessoryType SettingsScreenTest::accessory(ui::TableView& table, int section, int row) {
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(row, section), ui::TableViewScrollPosition::Middle,
                                 false);
    auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, section));
    return cell ? cell->accessoryType() : ui::TableViewCellAccessoryType::DetailButton;
}

void SettingsScreenTest::typeInto(ui::View& field, const std::string& text) {
    ut::tap(field);
    if (auto* textField = dynamic_cast<ui::TextField*>(&field)) {
        // Select what is there, so that typing replaces it.
        ut::pressKey(field, Qt::Key_A, Qt::ControlModifier);
        ut::pressKey(field, Qt::Key_Delete);
        (void)textField;
    }
    // In UTF-8 each byte of a letter beyond ASCII is 0x80 or more ("ř" is C5 99); the cast is
    // needed where char is signed.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii && !text.empty()) {
        ut::typeText(field, text);
    } else if (!text.empty()) {
        // Letters beyond the keyboard's keys come the way an input method delivers them.
        QWidget* editor = ut::editorOf(field);
        ASSERT_NE(editor, nullptr);
        QInputMethodEvent commit;
        commit.setCommitString(QString::fromStdString(text));
        QApplication::sendEvent(editor, &commit);
    }
    // Sent for an empty text too: the field is then just cleared and the empty value submitted.
    ut::pressReturn(field);
    QApplication::processEvents();
}

bool SettingsScreenTest::waitForAlert(const std::string& message, int timeoutMs) {
    return zavrel::test::waitUntil(
        [&] {
            // Looks at the alerts on screen and not at the log, so one already answered does not
            // count.
            for (const auto& alert : ui::AlertView::visibleAlerts())
                if (alert->message() == message) return true;
            return false;
        },
        timeoutMs);
}

std::string SettingsScreenTest::snapshot(const std::string& name) {
    // Chosen once, so all pictures of a run share a folder; an empty variable counts as unset.
    static const std::string dir = [] {
        const char* env = std::getenv("ZAVREL_UI_SNAPSHOTS");
        return env && *env ? std::string(env) : zavrel::test::makeTempDir("snapshots");
    }();
    QApplication::processEvents();
    const std::string path = dir + "/" + name + "@2x.png";
    EXPECT_TRUE(ui::snapshot(*window_, path, 2)) << name;
    return path;
}

void SettingsScreenTest::expectLooksLikeReference(const std::string& name) {
    EXPECT_TRUE(zavrel::test::matchesReference(snapshot(name), name));
}

} // namespace settingstest
