// Every text the shell shows has its English entry in the localisation table: the keys the sources
// look up are checked against the table, and the screens are walked the way a person sees them
// (labels, buttons, placeholders, titles, alerts) so that a key shown untranslated is caught too.
#include <QApplication>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSipService.h"
#include "engine/sip/NgnRegistrationEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringsTable.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"
#include "screens/shell/AboutViewController.h"
#include "screens/shell/CreateNewUser.h"
#include "screens/shell/IntroducViewController.h"
#include "screens/shell/LoginViewController.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/SettingVideoQualityViewViewController.h"
#include "screens/shell/SettingsNetwork.h"
#include "screens/shell/SettingsView.h"
#include "tests/screens/shell/settings_fixture.h"

using namespace zavrel::screens;
using settingstest::SettingsScreenTest;
namespace fs = std::filesystem;

namespace {

// The C++ string literals of a source text, adjacent pieces joined ("a" "b" is "ab"); with `after`,
// only the literals that follow that word and an opening parenthesis.
std::vector<std::string> literals(const std::string& text, const std::string& after = {}) {
    std::vector<std::string> out;
    auto skipSpace = [&](size_t i) {
        while (i < text.size()) {
            if (std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            } else if (text.compare(i, 2, "//") == 0) {
                i = text.find('\n', i);
                if (i == std::string::npos) return text.size();
            } else {
                break;
            }
        }
        return i;
    };
    // Reads one literal at i (on its opening quote); returns the index after it.
    auto readLiteral = [&](size_t i, std::string& value) {
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                const char c = text[++i];
                value += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
            } else {
                value += text[i];
            }
        }
        return i + 1;
    };
    size_t i = 0;
    while (i < text.size()) {
        size_t start;
        if (after.empty()) {
            start = text.find('"', i);
            // Character literals ('"') and raw strings do not open a text.
            while (start != std::string::npos && start > 0 &&
                   (text[start - 1] == '\'' || text[start - 1] == 'R'))
                start = text.find('"', start + 1);
        } else {
            const size_t word = text.find(after + "(", i);
            if (word == std::string::npos) break;
            start = skipSpace(word + after.size() + 1);
            if (start >= text.size() || text[start] != '"') {
                i = word + 1;
                continue;
            }
        }
        if (start == std::string::npos) break;
        std::string value;
        size_t next = readLiteral(start, value);
        for (size_t j = skipSpace(next); j < text.size() && text[j] == '"'; j = skipSpace(next))
            next = readLiteral(j, value);
        out.push_back(value);
        i = next;
    }
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> shellSources() {
    std::vector<fs::path> files;
    // The application's delegate, which shows the shell's alerts, lives with the wiring.
    for (const char* folder : {"shell", "wiring"})
        for (const auto& entry : fs::directory_iterator(fs::path(ZAVREL_SOURCE_DIR) / "screens" / folder))
            if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
                files.push_back(entry.path());
    return files;
}

bool hasEntry(const std::string& key) {
    return zavrel::foundation::lookupLocalizedString(key).has_value();
}

// What a person reads on the view and everything inside it that is not hidden.
void collectTexts(const ui::View& view, std::set<std::string>& out) {
    if (view.isHidden()) return;
    if (auto* label = dynamic_cast<const ui::Label*>(&view)) out.insert(label->text());
    if (auto* button = dynamic_cast<const ui::Button*>(&view)) out.insert(button->currentTitle());
    if (auto* field = dynamic_cast<const ui::TextField*>(&view)) out.insert(field->placeholder());
    for (const auto& sub : view.subviews())
        collectTexts(*sub, out);
}

void collectTitles(ui::ViewController& screen, std::set<std::string>& out) {
    out.insert(screen.title());
    out.insert(screen.navigationItem().title());
    for (const auto& item : screen.navigationItem().leftBarButtonItems())
        out.insert(item->title());
    for (const auto& item : screen.navigationItem().rightBarButtonItems())
        out.insert(item->title());
}

// Every row of a table, scrolled into view in turn.
void collectTable(ui::TableView& table, std::set<std::string>& out) {
    for (int s = 0; s < table.numberOfSections(); ++s) {
        for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
            table.scrollToRowAtIndexPath(ui::IndexPath::forRow(r, s), ui::TableViewScrollPosition::Middle,
                                         false);
            QApplication::processEvents();
            if (auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(r, s)))
                collectTexts(*cell, out);
        }
        table.scrollRectToVisible(table.rectForHeaderInSection(s), false);
        QApplication::processEvents();
        if (auto* header = table.headerViewForSection(s)) collectTexts(*header, out);
    }
}

} // namespace

TEST(ShellTexts, LiteralReaderJoinsAdjacentPiecesAndFindsLookUps) {
    const std::string code = "f(\"a\"); x = localized(\"One \"\n  \"two\\n\"); y = localized( \"Three\"); "
                             "z = localized(name); c = '\"'; w = \"tail\";";
    EXPECT_EQ(literals(code, "localized"), (std::vector<std::string>{"One two\n", "Three"}));
    EXPECT_EQ(literals(code), (std::vector<std::string>{"a", "One two\n", "Three", "tail"}));
}

TEST(ShellTexts, EveryKeyTheShellLooksUpHasAnEnglishEntry) {
    std::vector<std::string> missing;
    size_t looked = 0;
    for (const auto& file : shellSources()) {
        for (const auto& key : literals(readFile(file), "localized")) {
            ++looked;
            if (!key.empty() && !hasEntry(key))
                missing.push_back(file.filename().string() + ": \"" + key + "\"");
        }
    }
    EXPECT_GT(looked, 50u) << "the sources were not found under " << ZAVREL_SOURCE_DIR;
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string s;
        for (const auto& m : missing)
            s += m + "\n";
        return s;
    }();
}

// A text on screen that the shell's own sources spell out is a key: it must have an entry (and show
// the entry, so it is only met here when key and English text are the same).
TEST_F(SettingsScreenTest, EveryTextTheShellShowsIsInTheTable) {
    std::set<std::string> sourceTexts;
    for (const auto& file : shellSources())
        for (const auto& text : literals(readFile(file)))
            sourceTexts.insert(text);
    std::set<std::string> entries; // the table's English texts
    {
        std::map<std::string, std::string> table;
        ASSERT_TRUE(zavrel::foundation::parseStringsTable(
            readFile(fs::path(ZAVREL_SOURCE_DIR) / "resources" / "Localizable.strings"), table));
        for (const auto& [key, value] : table)
            entries.insert(value);
    }

    std::set<std::string> shown;
    auto walk = [&](std::shared_ptr<ui::ViewController> screen, ui::TableView* table = nullptr) {
        show(screen);
        collectTitles(*screen, shown);
        collectTexts(*screen->view(), shown);
        if (table) collectTable(*table, shown);
    };
    auto settings = std::make_shared<SettingsView>();
    walk(settings, settings->tableView());
    for (int type = 0; type <= 4; ++type) {
        auto page = std::make_shared<MyProfileController>(type);
        walk(page, page->tableView());
    }
    walk(std::make_shared<SettingVideoQualityViewViewController>());
    walk(std::make_shared<AboutViewController>("1.0.0"));
    walk(std::make_shared<SettingsNetwork>());
    walk(std::make_shared<CreateNewUser>());
    // The introduction: every page is in its scroll view.
    auto intro = IntroducViewController::initWithBlock({});
    show(intro, false);
    collectTexts(*intro->view(), shown);

    // The login screen, and the alert of a failed registration.
    auto login = std::make_shared<LoginViewController>();
    show(login, false);
    collectTexts(*login->view(), shown);
    ui::Application::sharedApplication().setApplicationState(ui::ApplicationState::Active);
    zavrel::engine::NgnEngine::getInstance()->getSipService()->stopStackSynchronously();
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnRegistrationEventArgs_Name,
        std::make_shared<zavrel::engine::NgnRegistrationEventArgs>(1, zavrel::engine::REGISTRATION_NOK, 403,
                                                                   "Forbidden"));
    QApplication::processEvents();
    bool sawFailure = false;
    for (const auto& record : ui::alertLog()) {
        shown.insert(record.title);
        for (const auto& b : record.buttons)
            shown.insert(b);
        sawFailure = sawFailure || record.message.find("The username or password is incorrect!") == 0;
    }
    EXPECT_TRUE(sawFailure) << "the failed registration showed no alert";

    std::vector<std::string> untranslated;
    for (const auto& text : shown)
        if (!text.empty() && sourceTexts.count(text) && !hasEntry(text) && !entries.count(text))
            untranslated.push_back(text);
    EXPECT_GT(shown.size(), 40u);
    EXPECT_TRUE(untranslated.empty()) << [&] {
        std::string s;
        for (const auto& t : untranslated)
            s += "\"" + t + "\"\n";
        return s;
    }();
}
