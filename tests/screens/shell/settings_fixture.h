// The settings screens' tests run against the started process engine, signed in to an account
// profile whose web API is the fake operator, with each screen in a phone-sized window; snapshots at
// 2x go to $ZAVREL_UI_SNAPSHOTS, else to the test home (kept with ZAVREL_KEEP_HOME=1).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/engine/services/web_test_util.h"
#include "tests/platform/ui/ui_fixture.h"

namespace zavrel::engine {
class NgnConfigurationService;
}

namespace settingstest {

// Whether the layer recorded an alert with that title and message since the log was cleared.
bool alertShown(const std::string& title, const std::string& message);

class SettingsScreenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the controller (inside a navigation controller when asked) as the window's root.
    void show(std::shared_ptr<ui::ViewController> screen, bool inNavigation = true);
    ui::NavigationController* navigation() const { return nav_.get(); }
    ui::Window& window() const { return *window_; }
    // Taps the row's cell the way a finger does (scrolling it into view first).
    void tapRow(ui::TableView& table, int section, int row);
    // The text of the row's label, and of the value label beside it ("" when none).
    std::string rowText(ui::TableView& table, int section, int row);
    std::string rowValue(ui::TableView& table, int section, int row);
    ui::TableViewCellAccessoryType accessory(ui::TableView& table, int section, int row);
    // Focuses the field, replaces its text by typing, and leaves it with the return key.
    void typeInto(ui::View& field, const std::string& text);
    // Waits (events running) for an alert with that message; false after the time-out.
    bool waitForAlert(const std::string& message, int timeoutMs = 8000);
    // Saves the window's 2x picture as <name>@2x.png; returns its path.
    std::string snapshot(const std::string& name);
    // Saves the picture and compares it with its reviewed reference.
    void expectLooksLikeReference(const std::string& name);

    std::shared_ptr<zavrel::engine::NgnConfigurationService> config;
    std::unique_ptr<web_test::FakeOperatorSetup> web;

private:
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<ui::NavigationController> nav_;
};

} // namespace settingstest
