// The settings tab, the login's network settings and the video quality page, driven by taps and
// typing, read back from the screen and from the account profile's configuration.
#include <QApplication>
#include <gtest/gtest.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"
#include "screens/sharing/PageController.h"
#include "screens/shell/AboutViewController.h"
#include "screens/shell/MainTabs.h"
#include "screens/shell/MyProfileController.h"
#include "screens/shell/SettingVideoQualityViewViewController.h"
#include "screens/shell/SettingsChecks.h"
#include "screens/shell/SettingsNetwork.h"
#include "screens/shell/SettingsTable.h"
#include "screens/shell/SettingsView.h"
#include "tests/screens/shell/settings_fixture.h"
#include "tests/support/wait_until.h"

using namespace zavrel::screens;
using settingstest::alertShown;
using settingstest::SettingsScreenTest;
using zavrel::engine::NgnEngine;
using Accessory = ui::TableViewCellAccessoryType;

TEST_F(SettingsScreenTest, SettingsTabShowsTheAccountAndItsRows) {
    auto settings = std::make_shared<SettingsView>();
    show(settings);
    ui::TableView& table = *settings->tableView();
    EXPECT_EQ(table.numberOfSections(), 5);
    // Sections 1 and 4 have no rows; the last one exists for its header, which holds the Logout
    // button.
    const int rows[] = {3, 0, 5, 4, 0};
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(table.numberOfRowsInSection(s), rows[s]) << s;
    // What the table shows is the declared list, row by row, with its headers.
    const std::vector<std::vector<std::string>> shown = {
        {"My Number", "My Profile", "Videos"},
        {},
        {"NAT Traversal", "Audio Codec", "Video Codec", "Video Quality Settings", "Size of pictures"},
        {"Tell a Friend", "Help", "About\t(" + bundleShortVersion() + ")", "Check Version..."},
        {}};
    const char* const headers[] = {"Profile", "", "Advance", "About", " "};
    // The loops below index both lists by section, so their sizes have to agree first.
    ASSERT_EQ(settingsSections().size(), shown.size());
    for (int s = 0; s < 5; ++s) {
        EXPECT_EQ(settings->titleForHeaderInSection(table, s), headers[s]) << s;
        EXPECT_EQ(settingsSections()[size_t(s)].rows.size(), shown[size_t(s)].size()) << s;
        for (int r = 0; r < int(shown[size_t(s)].size()); ++r) {
            EXPECT_EQ(rowText(table, s, r), shown[size_t(s)][size_t(r)]) << s << "/" << r;
            // "My Number" is the only row without an arrow, since it opens nothing.
            EXPECT_EQ(accessory(table, s, r),
                      s == 0 && r == 0 ? Accessory::None : Accessory::DisclosureIndicator)
                << s << "/" << r;
        }
    }
    EXPECT_EQ(rowValue(table, 0, 0), "01001");
    // Row 2 of section 3 is "About". The lookup gives null for a section without rows and for a
    // negative section, so a caller has to check the result.
    EXPECT_EQ(settingsRowAt(3, 2)->kind, SettingsRowKind::About);
    EXPECT_EQ(settingsRowAt(4, 0), nullptr);
    EXPECT_EQ(settingsRowAt(-1, 0), nullptr);
    // The row helpers above scrolled the table to its end; going back to the top makes the picture
    // independent of the last row read.
    table.setContentOffset(ui::Point(0, 0));
    expectLooksLikeReference("settings_tab");
    // Only the Logout button shows under the "About" rows.
    table.scrollRectToVisible(table.rectForHeaderInSection(4), false);
    QApplication::processEvents();
    // The header's view exists only while it is in view, hence the scrolling and the event run
    // before this check.
    ASSERT_NE(table.headerViewForSection(4), nullptr);
    expectLooksLikeReference("settings_tab_logout");

    // "My Number" leads nowhere; "My Profile" and the advanced rows push their pages.
    tapRow(table, 0, 0);
    // One controller on the stack means that the tap pushed nothing.
    EXPECT_EQ(navigation()->viewControllers().size(), 1u);
    // Rows 0, 1 and 2 open the page types 1, 2 and 3, that is NAT, audio and video codecs.
    for (int row = 0; row < 3; ++row) {
        tapRow(table, 2, row);
        auto* page = dynamic_cast<MyProfileController*>(navigation()->topViewController());
        ASSERT_NE(page, nullptr) << row;
        EXPECT_EQ(page->nType(), row + 1);
        // Popped without animation, so the settings table is on top again before the next row is
        // tapped.
        navigation()->popViewController(false);
    }
    tapRow(table, 2, 3);
    EXPECT_NE(dynamic_cast<SettingVideoQualityViewViewController*>(navigation()->topViewController()),
              nullptr);
    navigation()->popViewController(false);
    tapRow(table, 2, 4);
    EXPECT_NE(dynamic_cast<WYSettingsViewController*>(navigation()->topViewController()), nullptr);
    navigation()->popViewController(false);
    // "Videos" opens the page of recorded and uploaded videos.
    tapRow(table, 0, 2);
    EXPECT_NE(dynamic_cast<zavrel::sharing::PageController*>(navigation()->topViewController()), nullptr);
}

// The shell's tab bar as the application builds it: six tabs, so four items, each with its glyph, and
// "More" for Push to Talk and Settings; Settings chosen from the list keeps its Logout button above the
// 49-point bar.
TEST_F(SettingsScreenTest, TabBarShowsGlyphsAndMoreAndSettingsClearsIt) {
    // Kept apart from the tab list, because the table of this very screen is examined after it is
    // chosen from "More".
    auto settings = std::make_shared<SettingsView>();
    const auto tabs = filterTabs(makeMainTabs(settings));
    ASSERT_EQ(tabs.size(), 6u);
    const char* const titles[] = {"Messages", "Contacts", "Keypad", "Meetings", "Push to Talk", "Settings"};
    for (size_t i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i]->tabBarItem().title(), titles[i]);
        EXPECT_FALSE(tabs[i]->tabBarItem().image().isNull()) << titles[i] << ": no glyph";
    }
    auto bar = std::make_shared<ui::TabBarController>();
    bar->setViewControllers(tabs);
    // The tab bar controller is the window's root itself, so navigation() must not be used in this
    // test.
    show(bar, false);
    bar->setSelectedIndex(1);
    QApplication::processEvents();
    const auto items = bar->tabBar()->items();
    // Asserted before back() is used; the last place on the bar belongs to "More".
    ASSERT_EQ(items.size(), ui::TabBarController::kMaxBarItems);
    EXPECT_EQ(items.back()->title(), "More");
    for (const auto& item : items)
        EXPECT_FALSE(item->image().isNull()) << item->title() << ": no glyph";
    expectLooksLikeReference("tabbar_contacts");

    bar->showMoreList();
    QApplication::processEvents();
    expectLooksLikeReference("tabbar_more");

    // The number is the index among all six tabs, where Settings is 5, and not its position within
    // the "More" list.
    bar->chooseFromMoreList(5);
    QApplication::processEvents();
    ASSERT_EQ(bar->selectedIndex(), 5);
    // Converting to a null view gives window coordinates, the common ground for the bar, the table
    // and the button below.
    const double barTop = bar->tabBar()->convertRect(bar->tabBar()->bounds(), nullptr).y();
    // The window is 568 points high and the bar 49, so the bar starts at 519.
    EXPECT_EQ(barTop, 568 - 49);
    ui::TableView& table = *settings->tableView();
    // The table has to end at the bar's top or above it; otherwise its last rows would scroll to a
    // place behind the bar.
    EXPECT_LE(table.convertRect(table.bounds(), nullptr).maxY(), barTop);
    table.scrollRectToVisible(table.rectForHeaderInSection(4), false);
    QApplication::processEvents();
    ui::View* header = table.headerViewForSection(4);
    ASSERT_NE(header, nullptr);
    // The button has no accessor and is taken as the header's first child, so there must be one.
    ASSERT_FALSE(header->subviews().empty());
    ui::View& logout = *header->subviews().front();
    const ui::Rect shown = logout.convertRect(logout.bounds(), nullptr);
    // A button squeezed to almost nothing would also end above the bar, so its height is checked
    // as well.
    EXPECT_GT(shown.height(), 30);
    EXPECT_LE(shown.maxY(), barTop) << "the Logout button runs under the tab bar";
    expectLooksLikeReference("tabbar_settings_logout");
}

TEST_F(SettingsScreenTest, LogoutSignsOutAndKeepsTheAccount) {
    bool chatLoggedOut = false;
    SettingsHost host;
    // The screen's host supplies the chat logout; here it only raises a flag, which is declared
    // before the host because the lambda refers to it.
    host.xmppLogout = [&] { chatLoggedOut = true; };
    auto settings = std::make_shared<SettingsView>(host);
    show(settings);
    // Both this setting and the presence below are moved away from the values that logging out
    // leaves, so the checks cannot pass by default.
    config->setBoolWithKey("AutoLogin", true);
    config->setStringWithKey("IDENTITY_IMPI", "01001");
    auto engine = NgnEngine::getInstance();
    engine->getPresenceService()->setMyPresence(2);

    ui::TableView& table = *settings->tableView();
    table.scrollRectToVisible(table.rectForHeaderInSection(4), false);
    QApplication::processEvents();
    ui::View* header = table.headerViewForSection(4);
    ASSERT_NE(header, nullptr);
    ASSERT_FALSE(header->subviews().empty());
    ut::tap(*header->subviews().front());
    // Read straight after the tap, so the chat logout has to be called during it.
    EXPECT_TRUE(chatLoggedOut);
    EXPECT_FALSE(config->getBoolWithKey("AutoLogin"));
    EXPECT_EQ(engine->getPresenceService()->getMyPresence(), 0);
    // Leaving the SIP registration may take a few events, so this is waited for, unlike the
    // settings above.
    EXPECT_TRUE(zavrel::test::waitUntil([&] { return !engine->getSipService()->isRegistered(); }));
    // The account stays for the next login screen.
    EXPECT_EQ(config->getStringWithKey("IDENTITY_IMPI"), "01001");
    EXPECT_EQ(config->getStringWithKey("IDENTITY_PASSWORD"), web->fake().password);
}

TEST_F(SettingsScreenTest, ResetBringsTheMediaSettingsBack) {
    auto settings = std::make_shared<SettingsView>();
    show(settings);
    // Three settings of different kinds are moved off their defaults, so that a reset which misses
    // one of them is noticed.
    config->setBoolWithKey("MEDIA_CODEC_USE_PCMA", true);
    config->setIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH", 512);
    config->setBoolWithKey("NATT_USE_STUN", true);
    settings->navigationItem().rightBarButtonItem()->trigger();
    ASSERT_TRUE(alertShown("Reset the settings", "Do you want to reset the settings?"));
    ASSERT_TRUE(ut::answerAlert("No"));
    // After "No" the changed value has to be still there; only the second round, answered "Yes",
    // resets.
    EXPECT_TRUE(config->getBoolWithKey("MEDIA_CODEC_USE_PCMA"));
    settings->navigationItem().rightBarButtonItem()->trigger();
    ASSERT_TRUE(ut::answerAlert("Yes"));
    EXPECT_FALSE(config->getBoolWithKey("MEDIA_CODEC_USE_PCMA"));
    // 192 is the default that the video quality page shows as "192 Kbps".
    EXPECT_EQ(config->getIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH"), 192);
    EXPECT_FALSE(config->getBoolWithKey("NATT_USE_STUN"));
}

TEST_F(SettingsScreenTest, TellAFriendHelpAboutAndTheVersionCheck) {
    int helpShown = 0;
    // The version the host reports; empty stands for no newer one. The hooks below refer to these
    // variables, so they are declared before the host.
    std::string newer;
    SettingsHost host;
    host.showIntroView = [&] { ++helpShown; };
    host.makeAboutViewController = [] {
        return std::make_shared<AboutViewController>("1.0.0", "Jan  6 2016");
    };
    // The link is an output that is filled only with a newer version. Since newer is captured by
    // reference, assigning it later changes the answer of the next check without a new screen.
    host.checkVersion = [&](std::string& url) {
        if (!newer.empty()) url = "http://127.0.0.1:1/download?app=zavrel&v=2";
        return newer;
    };
    auto settings = std::make_shared<SettingsView>(host);
    show(settings);
    ui::TableView& table = *settings->tableView();

    // Mail goes to the desktop as a mailto: link; text messages say they are not available.
    tapRow(table, 3, 0);
    ASSERT_TRUE(ut::answerActionSheet("Tell a Friend via Email"));
    const auto opened = ui::Application::sharedApplication().openedURLs();
    ASSERT_FALSE(opened.empty());
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the link begins with "mailto:".
    EXPECT_EQ(opened.back().rfind("mailto:", 0), 0u) << opened.back();
    // The text is percent-encoded in the link, so its spaces appear as %20.
    EXPECT_NE(opened.back().find("Sent%20From%20Zavrel"), std::string::npos) << opened.back();
    tapRow(table, 3, 0);
    ASSERT_TRUE(ut::answerActionSheet("Tell a Friend via SMS"));
    EXPECT_TRUE(alertShown("Text messages", "Text messages cannot be sent from this computer."));
    ASSERT_TRUE(ut::answerAlert("OK"));

    tapRow(table, 3, 1);
    // The host's hook is called once for the one tap, and no waiting is needed.
    EXPECT_EQ(helpShown, 1);
    // About under the settings' own bar: its own bar is hidden, so one bar shows, with its title.
    tapRow(table, 3, 2);
    ASSERT_EQ(navigation()->viewControllers().size(), 2u);
    auto* about = dynamic_cast<AboutViewController*>(navigation()->topViewController());
    ASSERT_NE(about, nullptr);
    // Lets the pushed page be laid out before its frames are read.
    QApplication::processEvents();
    EXPECT_TRUE(about->navigationBar()->isHidden());
    EXPECT_EQ(about->inforView()->frame().y(), 10); // no empty band where the bar was
    EXPECT_FALSE(navigation()->isNavigationBarHidden());
    EXPECT_EQ(about->title(), "About");
    expectLooksLikeReference("about_in_settings");
    navigation()->popViewController(false);

    tapRow(table, 3, 3);
    // The result of the version check arrives later than the tap, so the alert is waited for.
    ASSERT_TRUE(waitForAlert("You are the newest version!"));
    ASSERT_TRUE(ut::answerAlert("OK"));
    // From here on the same row finds a newer version.
    newer = "2.0";
    tapRow(table, 3, 3);
    ASSERT_TRUE(waitForAlert("Found a new version, are you sure to update?\nThe new version: 2.0"));
    ASSERT_TRUE(ut::answerAlert("Update Now"));
    // "Update Now" has to open the very link that the hook filled in.
    EXPECT_EQ(ui::Application::sharedApplication().openedURLs().back(),
              "http://127.0.0.1:1/download?app=zavrel&v=2");
}

TEST(ProxyPort, AnEmptyFieldStandsForTheRealmsPortElseTheDefault) {
    // A port in the realm wins if it is a whole number from 1 to 65535; otherwise the configured
    // default counts if it is not 0, and 5060 comes last. "host:99999" with 5088 gives 5088, and
    // "host:50x" gives 5060 instead of 50. An IPv6 address needs brackets to carry a port:
    // "[::1]:5071" gives 5071, while the last "1" of "::1" is part of the address.
    struct Case {
        std::string realm;
        int configuredDefault, expected;
    } cases[] = {
        {"127.0.0.1:5070", 0, 5070},
        {"sip.example.com", 5088, 5088},
        {"sip.example.com", 0, 5060},
        {"[::1]:5071", 0, 5071},
        {"::1", 0, 5060},
        {"host:0", 0, 5060},
        {"host:99999", 5088, 5088},
        {"host:50x", 0, 5060},
        {"", 0, 5060},
        {"host:", 0, 5060},
    };
    for (const auto& c : cases)
        EXPECT_EQ(defaultProxyPort(c.realm, c.configuredDefault), c.expected)
            << c.realm << " " << c.configuredDefault;
}

TEST_F(SettingsScreenTest, NetworkSettingsWriteTheProfileAndRefuseABadPort) {
    auto network = std::make_shared<SettingsNetwork>();
    // Shown as the window's own root, without a navigation controller around it.
    show(network, false);
    ui::TableView& table = *network->tableView();
    // Defaults: TCP and "None" checked, the 3G switch on, WIFI on and disabled.
    EXPECT_EQ(accessory(table, 1, 1), Accessory::Checkmark);
    EXPECT_EQ(accessory(table, 1, 0), Accessory::None);
    EXPECT_EQ(accessory(table, 3, 0), Accessory::Checkmark);
    EXPECT_EQ(accessory(table, 3, 1), Accessory::None);
    ASSERT_NE(network->switch3g(), nullptr);
    EXPECT_TRUE(network->switch3g()->isOn());
    EXPECT_TRUE(network->switchwifi()->isOn());
    EXPECT_FALSE(network->switchwifi()->isEnabled());
    // The profile's realm has no port and the default settings hold 0: SIP's own port, never "0".
    EXPECT_EQ(config->getDefaultIntWithKey("NETWORK_PCSCF_PORT"), 0);
    EXPECT_EQ(network->txtport()->placeholder(), "5060");
    table.setContentOffset(ui::Point(0, 0));
    expectLooksLikeReference("network_settings");

    // The transport rows work as a choice of one: tapping a row stores it and moves the checkmark.
    tapRow(table, 1, 0);
    EXPECT_EQ(config->getStringWithKey("NETWORK_TRANSPORT"), "UDP");
    EXPECT_EQ(accessory(table, 1, 0), Accessory::Checkmark);
    tapRow(table, 3, 1);
    EXPECT_TRUE(config->getBoolWithKey("NETWORK_USE_SIGBBQ"));
    EXPECT_EQ(accessory(table, 3, 1), Accessory::Checkmark);
    EXPECT_EQ(accessory(table, 3, 0), Accessory::None);
    // "None" has to clear both compression settings, not only the one switched on above.
    tapRow(table, 3, 0);
    EXPECT_FALSE(config->getBoolWithKey("NETWORK_USE_SIGBBQ"));
    EXPECT_FALSE(config->getBoolWithKey("NETWORK_USE_SIGCOMP"));
    // The taps above scrolled to section 3; this call is made only to bring section 0, with the 3G
    // switch, back into view.
    rowText(table, 0, 1);
    ut::tap(*network->switch3g());
    EXPECT_FALSE(config->getBoolWithKey("NETWORK_USE_3G"));

    // A port: stored; a text that is no port: refused with a message, nothing stored; empty: 0.
    typeInto(*network->txtport(), "5070");
    EXPECT_EQ(config->getIntWithKey("NETWORK_PCSCF_PORT"), 5070);
    // The rows run in order and build on each other: the two refused texts must leave the 5070
    // typed just before, then 5080 replaces it, and the empty text stores 0.
    struct Case {
        const char* typed;
        int stored;
        bool refused;
    } cases[] = {{"50x7", 5070, true}, {"70000", 5070, true}, {"5080", 5080, false}, {"", 0, false}};
    for (const Case& c : cases) {
        // Without this, the notice of a refused row would still be found when an accepted row
        // expects none.
        ui::clearAlertLog();
        typeInto(*network->txtport(), c.typed);
        EXPECT_EQ(config->getIntWithKey("NETWORK_PCSCF_PORT"), c.stored) << c.typed;
        EXPECT_EQ(alertShown("Notice", "Please enter a port number between 1 and 65535."), c.refused)
            << c.typed;
        if (c.refused) {
            ASSERT_TRUE(ut::answerAlert("OK"));
        }
        // A refused text is replaced by the stored port, and a stored 0 is shown as an empty
        // field, where the placeholder can appear.
        EXPECT_EQ(network->txtport()->text(), c.stored ? std::to_string(c.stored) : "") << c.typed;
    }

    // This page's right button resets too, and asks first.
    network->navigationItem().rightBarButtonItem()->trigger();
    ASSERT_TRUE(ut::answerAlert("Yes"));
    EXPECT_TRUE(config->getBoolWithKey("NETWORK_USE_3G"));
    // Compared with the configured default and not with a fixed text, so the check follows a
    // change of that default.
    EXPECT_EQ(config->getStringWithKey("NETWORK_TRANSPORT"),
              config->getDefaultStringWithKey("NETWORK_TRANSPORT"));
    // The switch itself has to follow the reset, not only the setting behind it.
    EXPECT_TRUE(network->switch3g()->isOn());
}

TEST_F(SettingsScreenTest, VideoQualityPage) {
    auto page = std::make_shared<SettingVideoQualityViewViewController>();
    show(page);
    ui::TableView& table = *page->tableView();
    // Rows 0 and 1 hold the bandwidth and picture size for WLAN, rows 2 and 3 the same for 3G.
    EXPECT_EQ(rowValue(table, 0, 0), "192 Kbps");
    EXPECT_EQ(rowValue(table, 0, 1), "Auto");
    EXPECT_EQ(rowValue(table, 0, 2), "64 Kbps");
    EXPECT_EQ(rowValue(table, 0, 3), "Auto");
    EXPECT_EQ(accessory(table, 0, 4), Accessory::None);
    EXPECT_EQ(accessory(table, 0, 5), Accessory::None);
    table.setContentOffset(ui::Point(0, 0));
    snapshot("video_quality");

    // High definition on 3G/4G raises its bandwidth to 512 and says so; with 512 it says nothing.
    tapRow(table, 0, 3);
    ASSERT_TRUE(ut::answerActionSheet("High Definition"));
    EXPECT_EQ(config->getIntWithKey("3G_MEDIA_VIDEO_SIZE"), 4);
    // The bandwidth was 64 before, so the choice of a size changed a second setting as well.
    EXPECT_EQ(config->getIntWithKey("3G_MEDIA_VIDEO_BANDWIDTH"), 512);
    ASSERT_TRUE(alertShown(
        "Warning...",
        "High definition video need more bandwidth, we change the bandwidth to 512K automatically!"));
    ASSERT_TRUE(ut::answerAlert("OK"));
    ui::clearAlertLog();
    tapRow(table, 0, 3);
    ASSERT_TRUE(ut::answerActionSheet("High Definition"));
    // The log records sheets as well as alerts. One entry of kind "sheet" therefore means that the
    // size sheet was shown and no warning followed it.
    EXPECT_TRUE(ui::alertLog().size() == 1u && ui::alertLog()[0].kind == "sheet");

    tapRow(table, 0, 0);
    ASSERT_TRUE(ut::answerActionSheet("384 Kbps"));
    EXPECT_EQ(config->getIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH"), 384);
    tapRow(table, 0, 0);
    // After "Cancel" the 384 chosen before has to stay.
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    EXPECT_EQ(config->getIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH"), 384);
    // Written past the page, so the rows follow only after the reload. The rate is divided by
    // 1024: 2048 / 1024 gives "2.00 Mbps", where a division by 1000 would give 2.05.
    config->setIntWithKey("WLAN_MEDIA_VIDEO_BANDWIDTH", 2048);
    // 7 is shown as "High Definition", the same text as the choice that stored 4 for 3G above.
    config->setIntWithKey("WLAN_MEDIA_VIDEO_SIZE", 7);
    table.reloadData();
    EXPECT_EQ(rowValue(table, 0, 0), "2.00 Mbps");
    EXPECT_EQ(rowValue(table, 0, 1), "High Definition");

    // This row is a toggle: the first tap sets both the checkmark and the setting, the second
    // clears the setting.
    tapRow(table, 0, 4);
    EXPECT_TRUE(config->getBoolWithKey("MEDIA_VIDEO_TRANSPORT_TCP_2"));
    EXPECT_EQ(accessory(table, 0, 4), Accessory::Checkmark);
    tapRow(table, 0, 4);
    EXPECT_FALSE(config->getBoolWithKey("MEDIA_VIDEO_TRANSPORT_TCP_2"));
}

TEST_F(SettingsScreenTest, PictureSizePage) {
    // This value lives in the standard defaults and not in the account's configuration that SetUp
    // clears, so the test removes it itself.
    zavrel::foundation::UserDefaults::standardUserDefaults().removeObjectForKey("PDF_PHOTO_SIZE");
    auto page = std::make_shared<WYSettingsViewController>();
    show(page);
    ui::TableView& table = *page->tableView();
    // With nothing stored, neither size is checked.
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->accessoryType(), Accessory::None);
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0))->accessoryType(), Accessory::None);
    ut::tap(*table.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    EXPECT_EQ(zavrel::foundation::UserDefaults::standardUserDefaults().stringForKey("PDF_PHOTO_SIZE"),
              "half");
    // The cell is fetched again, because the table may have made a new one after the tap. The
    // checkmark must be on the tapped row alone.
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0))->accessoryType(),
              Accessory::Checkmark);
    EXPECT_EQ(table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0))->accessoryType(), Accessory::None);
    snapshot("picture_size");
}

TEST_F(SettingsScreenTest, ChangePasswordDialogReopensAfterANoticeAndSendsOffTheMainThread) {
    auto settings = std::make_shared<SettingsView>();
    show(settings);
    // Collects the text fields of the last shown alert in the order of its content view. The
    // pointers belong to that alert, so the list has to be fetched again when the dialog reopens;
    // no alert or no content view gives an empty list.
    auto fieldsOf = [] {
        auto alerts = ut::shownAlerts();
        std::vector<ui::TextField*> fields;
        if (alerts.empty() || !alerts.back()->contentView()) return fields;
        for (const auto& sub : alerts.back()->contentView()->subviews())
            if (auto* f = dynamic_cast<ui::TextField*>(sub.get())) fields.push_back(f);
        return fields;
    };
    settings->changePass();
    auto fields = fieldsOf();
    // The indices stand for the old, the new and the confirmed password, so there must be exactly
    // three before any is used.
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0]->placeholder(), "Old Password");
    EXPECT_TRUE(fields[2]->isSecureTextEntry());
    typeInto(*fields[0], "wrong");
    ASSERT_TRUE(ut::answerAlert("Submit"));
    // As on the password page, the old password is checked although both new ones are still empty.
    EXPECT_TRUE(alertShown("Notice", "Input old password"));
    // "OK" brings the dialog back.
    ASSERT_TRUE(ut::answerAlert("OK"));
    // The dialog that came back has new fields to look up; the earlier pointers are not used
    // again.
    fields = fieldsOf();
    ASSERT_EQ(fields.size(), 3u);
    typeInto(*fields[0], web->fake().password);
    typeInto(*fields[1], "n3w-pass");
    typeInto(*fields[2], "n3w-pass");
    ASSERT_TRUE(ut::answerAlert("Submit"));
    // The request runs off the main thread, so its result can appear only while events are
    // processed, which the wait does.
    ASSERT_TRUE(waitForAlert("Change Password is successful"));
    EXPECT_EQ(web->fake().forms(130).back().at("new_user_secret"), "n3w-pass");
    // The new password has to reach the account's configuration as well as the web API.
    EXPECT_EQ(config->getStringWithKey("IDENTITY_PASSWORD"), "n3w-pass");
    // The result does not reopen the dialog.
    ASSERT_TRUE(ut::answerAlert("OK"));
    // After a notice "OK" reopens the dialog, but after success it must leave no alert on screen.
    EXPECT_TRUE(ut::shownAlerts().empty());
}
