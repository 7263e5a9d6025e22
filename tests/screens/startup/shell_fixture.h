// Shared by the start-up and sign-in screen tests: test mode at the 2x scale (so every snapshot is
// the 2x picture), a clean alert log, the keychain in its file, and snapshots saved where a person
// can look at them ($ZAVREL_UI_SNAPSHOTS, else the test home's "snapshots" folder).
#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

namespace shelltest {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ZAVREL_KEYCHAIN", "file", 1);
        ui::setTestMode(true);
        ui::setScale(2);
        ui::clearAlertLog();
        ui::Application::sharedApplication().resetForTesting();
    }
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        QApplication::processEvents();
    }

    static const std::string& realResources() {
        static const std::string real = zavrel::foundation::resourcesDirectory();
        return real;
    }
    // Points the application at a resources folder whose "DefaultSetting.plist" holds these values
    // (the rest of the resources are the real ones): the way a deployment configures its servers.
    static void useDefaultSettings(const std::map<std::string, zavrel::foundation::Value>& values) {
        namespace fs = std::filesystem;
        const std::string real = realResources();
        const std::string dir = zavrel::test::makeTempDir("resources");
        for (const auto& entry : fs::directory_iterator(real))
            if (entry.path().filename() != "DefaultSetting.plist")
                fs::create_symlink(entry.path(), fs::path(dir) / entry.path().filename());
        zavrel::foundation::Value list;
        ASSERT_TRUE(zavrel::foundation::readPropertyListFile(real + "/DefaultSetting.plist", list));
        for (const auto& [key, value] : values)
            (*list.dictionary())[key] = value;
        ASSERT_TRUE(zavrel::foundation::writePropertyListFile(dir + "/DefaultSetting.plist", list));
        setenv("ZAVREL_RESOURCES", dir.c_str(), 1);
        config()->loadDefaultSettingsList(zavrel::engine::NgnConfigurationService::defaultSettingsListPath());
    }
    static void useRealDefaultSettings() {
        setenv("ZAVREL_RESOURCES", realResources().c_str(), 1);
        config()->loadDefaultSettingsList(zavrel::engine::NgnConfigurationService::defaultSettingsListPath());
    }

    static std::shared_ptr<zavrel::engine::NgnConfigurationService> config() {
        return zavrel::engine::NgnEngine::getInstance()->getConfigurationService();
    }

    // The last alert recorded with that message (or title), or null.
    static std::optional<ui::AlertRecord> alertWith(const std::string& text) {
        auto log = ui::alertLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it)
            if (it->message.find(text) != std::string::npos || it->title == text) return *it;
        return std::nullopt;
    }
    static bool waitForAlert(const std::string& text, int ms = 15000) {
        return zavrel::test::waitUntil([&] { return alertWith(text).has_value(); }, ms);
    }

    // Saves the 2x picture of what the view shows as <name>@2x.png; returns its path.
    static std::string saveSnapshot(const ui::View& view, const std::string& name) {
        static const std::string dir = [] {
            const char* env = std::getenv("ZAVREL_UI_SNAPSHOTS");
            return env && *env ? std::string(env) : zavrel::test::makeTempDir("snapshots");
        }();
        QApplication::processEvents();
        const std::string path = dir + "/" + name + "@2x.png";
        EXPECT_TRUE(ui::snapshot(view, path, 2)) << path;
        return path;
    }
    // Saves the picture and compares it with its reviewed reference.
    static void expectLooksLikeReference(const ui::View& view, const std::string& name) {
        EXPECT_TRUE(zavrel::test::matchesReference(saveSnapshot(view, name), name));
    }
};

} // namespace shelltest
