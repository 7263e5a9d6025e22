// The profile screen's pages: My Profile (avatar picked from a file, display name, status), the
// password change against the fake web API, and the NAT, audio and video codec pages, whose codec
// switches reach the offer of the next call.
#include <QApplication>
#include <QImage>
#include <fstream>
#include <gtest/gtest.h>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnPhoneNumber.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnStringUtils.h"
#include "kit/media/tmedia_session.h"
#include "kit/sdp/tsdp.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "screens/shell/CellLabell.h"
#include "screens/shell/MyProfileController.h"
#include "tests/screens/shell/settings_fixture.h"
#include "tests/support/test_home.h"
#include "tests/support/wait_until.h"

using namespace zavrel::screens;
using settingstest::alertShown;
using settingstest::SettingsScreenTest;
using zavrel::engine::NgnConfigurationService;
using zavrel::engine::NgnEngine;
using Accessory = ui::TableViewCellAccessoryType;

namespace {

// Answers the file dialog with a path when the picker asks.
struct FileAnswer : ui::ImageFileChooser {
    // Returned unchanged to the picker, so a test must write a real image here before it taps
    // "Choose Existing".
    std::string path;
    // Counts the requests, which lets the test tell one opened dialog from several.
    int asked = 0;
    // The answer is given before this call returns, so no real dialog opens and the test needs no
    // second thread to close it.
    void chooseImageFile(const std::string&, std::function<void(const std::string&)> done) override {
        ++asked;
        done(path);
    }
};

// The rtpmap names of a fresh offer for that media.
std::vector<std::string> offeredCodecs(tmedia_type_t type) {
    // A new manager is made on each call, because an existing one would not show what the next
    // call offers. The last two arguments turn IPv6 off and make this side the offerer, so a local
    // offer is built without a remote one.
    tmedia_session_mgr_t* mgr = tmedia_session_mgr_create(type, "127.0.0.1", tsk_false, tsk_true);
    std::vector<std::string> names;
    if (!mgr) return names;
    // The message belongs to the manager, so it is turned into text before the manager is released
    // below.
    if (const tsdp_message_t* lo = tmedia_session_mgr_get_lo(mgr)) {
        // The returned text is a heap copy that the caller frees; a null result is read as an
        // empty SDP and gives no names.
        char* text = tsdp_message_tostring(lo);
        std::string sdp = text ? text : "";
        free(text);
        // The name lies between the first space and the slash after it. In "a=rtpmap:0
        // PCMU/8000/1" the space is at 10 and the slash at 15, so 15 - 10 - 1 = 4 characters,
        // "PCMU", are taken. Searching again from at + 1 keeps the loop from finding the same line
        // twice.
        for (size_t at = sdp.find("a=rtpmap:"); at != std::string::npos; at = sdp.find("a=rtpmap:", at + 1)) {
            const size_t space = sdp.find(' ', at), slash = sdp.find('/', space);
            names.push_back(sdp.substr(space + 1, slash - space - 1));
        }
    }
    TSK_OBJECT_SAFE_FREE(mgr);
    return names;
}

// Compares whole names with case, so "PCMA" is not satisfied by "PCMU" nor by a longer name that
// contains it.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

// The steps build on each other: the reference picture is taken after the status and name changes
// and so shows both, and the avatar is uploaded before its removal is requested.
TEST_F(SettingsScreenTest, MyProfileStatusNameAndAvatar) {
    // The number picks the page that the one controller class shows: 0 is the profile itself, and
    // the other tests pass 1 for NAT, 2 for audio and 3 for video codecs.
    auto page = std::make_shared<MyProfileController>(0);
    show(page);
    ui::TableView& table = *page->tableView();
    EXPECT_EQ(page->title(), "My Profile");
    EXPECT_EQ(table.numberOfSections(), 3);
    // The middle section has no rows but still counts, which is why the password row below is
    // addressed as section 2.
    EXPECT_EQ(table.numberOfRowsInSection(1), 0);
    EXPECT_EQ(table.rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).height(), 56);
    {
        // The avatar sits 4 points left of the disclosure arrow's room, not over the arrow.
        auto* cell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->accessoryType(), Accessory::DisclosureIndicator);
        // The picture has no accessor here, so it is found by its type among the content view's
        // direct children.
        const ui::View* picture = nullptr;
        for (const auto& sub : cell->contentView()->subviews())
            if (dynamic_cast<ui::ImageView*>(sub.get())) picture = sub.get();
        ASSERT_NE(picture, nullptr);
        const ui::Rect content = cell->contentView()->frame();
        // The content view must end more than 20 points before the cell's edge; that strip is the
        // arrow's room.
        EXPECT_LT(content.x() + content.width(), cell->bounds().width() - 20);
        // Both sides are in the content view's coordinates: with a width of 48, the picture has to
        // start 52 points before the content's right edge.
        EXPECT_EQ(picture->frame().x() + picture->frame().width(), cell->contentView()->bounds().width() - 4);
        EXPECT_EQ(picture->frame().width(), 48);
    }
    EXPECT_EQ(rowText(table, 2, 0), "Change Password");
    EXPECT_EQ(rowText(table, 0, 4), "Scheduled Messages");

    // Status: the sheet's choice is the presence, and the row says it; 4 and 6 set elsewhere.
    tapRow(table, 0, 2);
    // The sheet is answered by the choice's title; "Busy" is stored as presence 2.
    ASSERT_TRUE(ut::answerActionSheet("Busy"));
    EXPECT_EQ(NgnEngine::getInstance()->getPresenceService()->getMyPresence(), 2);
    EXPECT_EQ(rowValue(table, 0, 2), "Busy");
    // These values go straight to the service, so the table has to be reloaded before the row can
    // show them. rowValue gives "" for an empty value label as well as for none, so 6 passes in
    // both cases.
    for (auto [presence, text] : {std::pair{4, "Be right back"}, {6, ""}, {7, "Invisible"}}) {
        NgnEngine::getInstance()->getPresenceService()->setMyPresence(presence);
        table.reloadData();
        EXPECT_EQ(rowValue(table, 0, 2), text) << presence;
    }

    // Display name: typed in the alert, sent as UTF-8 form data, shown once the web API agreed.
    tapRow(table, 0, 1);
    // The prompt is the last of the shown alerts, and its first text field takes the name.
    auto alerts = ut::shownAlerts();
    ASSERT_FALSE(alerts.empty());
    ui::TextField* field = alerts.back()->textFieldAtIndex(0);
    ASSERT_NE(field, nullptr);
    // Return, which ends the typing, submits the prompt.
    typeInto(*field, "Jiří Nováková & co");
    EXPECT_TRUE(ut::shownAlerts().empty()) << "Return left the name prompt up";
    // The row changes only after the web API's answer has been handled, which needs events to run,
    // so the test waits instead of reading the row once.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return rowValue(table, 0, 1) == "Jiří Nováková & co"; }));
    // Checked before back() is called on the list, which must not be empty. The name change
    // travels under 130, as the password change does in a later test.
    ASSERT_FALSE(web->fake().forms(130).empty());
    EXPECT_EQ(web->fake().forms(130).back().at("user_name"), "Jiří Nováková & co");
    EXPECT_EQ(config->getStringWithKey("IDENTITY_DISPLAY_NAME"), "Jiří Nováková & co");
    EXPECT_FALSE(ui::ProgressHUD::isVisible());

    // Avatar: a picture chosen in the file dialog is uploaded as a 96 x 96 PNG.
    const std::string dir = zavrel::test::makeTempDir("photos");
    // The source is not square, so a 96 x 96 result proves that it was resized, and one flat
    // colour makes the centre pixel predictable after JPEG compression and scaling.
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(200, 40, 40));
    ASSERT_TRUE(photo.save(QString::fromStdString(dir + "/holiday.jpg")));
    auto chooser = std::make_shared<FileAnswer>();
    chooser->path = dir + "/holiday.jpg";
    // The chooser is set for the whole class, not for one picker, so it has to be in place before
    // the row is tapped and is taken out again after the upload.
    ui::ImagePickerController::setFileChooser(chooser);
    // Set before the tap, since the request it answers starts from there.
    web->fake().setReply(145, R"({"code":1,"avatar":"http://127.0.0.1/a.png?cookie=c1"})");
    expectLooksLikeReference("my_profile");
    tapRow(table, 0, 0);
    ASSERT_TRUE(ut::answerActionSheet("Choose Existing"));
    // The fake may list the request as an upload or as a form under 145; either one ends the wait.
    ASSERT_TRUE(zavrel::test::waitUntil(
        [&] { return !web->fake().uploads().empty() || !web->fake().forms(145).empty(); }));
    // The request's arrival is not yet its end. The overlay goes away once the answer is handled,
    // and only then is the local avatar file read.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !ui::ProgressHUD::isVisible(); }));
    ui::ImagePickerController::setFileChooser(nullptr);
    EXPECT_EQ(chooser->asked, 1);
    const std::string avatarFile = NgnEngine::getInstance()->myContact()->getLocalAvatarFile();
    ASSERT_FALSE(avatarFile.empty());
    // Read back from the file the contact names, so this covers what was stored locally and not
    // only what was sent.
    QImage stored(QString::fromStdString(avatarFile));
    EXPECT_EQ(stored.size(), QSize(96, 96));
    // Pixel (48, 48) is the middle of the 96 x 96 picture, away from any edge effects of the
    // scaling; 200 is the red of the fill above.
    EXPECT_EQ(QColor(stored.pixel(48, 48)).red(), 200);

    // Remove: asks the web API to remove it.
    const size_t before = web->fake().forms(145).size();
    tapRow(table, 0, 0);
    ASSERT_TRUE(ut::answerActionSheet("Remove Avatar"));
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return web->fake().forms(145).size() > before; }));
    EXPECT_EQ(web->fake().forms(145).back().at("act"), "remove");
    // Lets the request finish inside the test, since TearDown expects no overlay to be left.
    ASSERT_TRUE(zavrel::test::waitUntil([&] { return !ui::ProgressHUD::isVisible(); }));
}

// "My QR Code", "Scheduled Messages" and "Social" push the screens the application made for them; without one
// the row stays put.
TEST_F(SettingsScreenTest, MyQRCodeScheduledMessagesAndSocialRowsPushTheApplicationsScreens) {
    using Factory = std::function<std::shared_ptr<ui::ViewController>()>;
    // make is a reference to the controller's own factory, so assigning to it changes what the
    // page calls. It can be assigned through a const Case because const does not reach through a
    // reference member.
    struct Case {
        int row;
        const char* text;
        Factory& make;
    } cases[] = {{3, "My QR Code", MyProfileController::makeMyQRCodeScreen()},
                 {4, "Scheduled Messages", MyProfileController::makeScheduleScreen()},
                 {5, "Social", MyProfileController::makeSocialScreen()}};
    // Each case gets a new page and navigation controller, so a screen pushed by the previous case
    // is not on the stack.
    for (const Case& c : cases) {
        auto page = std::make_shared<MyProfileController>(0);
        show(page);
        ui::TableView& table = *page->tableView();
        EXPECT_EQ(rowText(table, 0, c.row), c.text);
        // Without a factory the tap must leave the page itself on top.
        c.make = nullptr;
        tapRow(table, 0, c.row);
        EXPECT_EQ(navigation()->topViewController(), page.get()) << c.text;

        auto screen = std::make_shared<ui::ViewController>();
        // The lambda holds the screen by value and returns that same object, so the pointer can be
        // compared with the top controller.
        c.make = [screen] { return screen; };
        tapRow(table, 0, c.row);
        // The push may need events to run before the new screen is on top, hence the wait.
        EXPECT_TRUE(zavrel::test::waitUntil([&] {
            return navigation()->topViewController() == screen.get();
        })) << c.text;
        // The factories outlive this test, so each is cleared again, which also lets go of the
        // captured screen.
        c.make = nullptr;
    }
}

TEST_F(SettingsScreenTest, PasswordChangeChecksThenAsksTheWebApi) {
    auto profile = std::make_shared<MyProfileController>(0);
    show(profile);
    tapRow(*profile->tableView(), 2, 0);
    // The password page is the same class with type 4. The navigation controller owns it, so this
    // plain pointer is good only until "OK" closes the page at the end.
    auto* page = dynamic_cast<MyProfileController*>(navigation()->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->nType(), 4);
    EXPECT_EQ(page->title(), "Change Password");
    ui::TableView& table = *page->tableView();
    // Called for its side effect: scrolling to each row creates its cell, and with it the text
    // field that is looked up next.
    for (int row = 0; row < 3; ++row)
        rowText(table, 0, row);
    ASSERT_NE(page->textField("oldPass"), nullptr);
    EXPECT_TRUE(page->textField("newPass")->isSecureTextEntry());
    // Each row's label ends before its field begins and still shows its whole text.
    const char* const fieldNames[] = {"oldPass", "newPass", "confirmNewPass"};
    // The names above stand in row order, so index and row can be shared.
    for (int row = 0; row < 3; ++row) {
        auto* cell = dynamic_cast<CellLabell*>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
        ASSERT_NE(cell, nullptr) << row;
        const ui::Label& label = *cell->label();
        const ui::Rect field = page->textField(fieldNames[row])->frame();
        EXPECT_LE(label.frame().x() + label.frame().width(), field.x()) << label.text();
        // The displayed text differs from the full text when the label had to cut it.
        EXPECT_EQ(label.displayedText(), label.text());
        // A second label with the same text, at the size really drawn, measures the natural width.
        // The 1000 points offered are ample, so the result is the text's own need and must fit the
        // real label.
        ui::Label measure(label.text());
        measure.setFont(label.font().withSize(label.displayedPointSize()));
        EXPECT_LE(measure.sizeThatFits(ui::Size(1000, 100)).width, label.frame().width()) << label.text();
    }
    // The bar shortens the back title ("Back") before it would cut its own ("Change Passw…").
    auto* title = dynamic_cast<ui::Label*>(navigation()->navigationBar()->titleView());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->displayedText(), "Change Password");
    expectLooksLikeReference("change_password");

    // Copied before the change, to serve later as the old password typed, the value that must
    // survive a refusal and the source of the expected MD5.
    const std::string old = web->fake().password;
    // The rows also fix the order of the checks: "wrong" with two empty new passwords gets the
    // old-password notice, although an empty pair alone is refused as not matching.
    struct Case {
        std::string oldText, newText, confirm, notice;
    } cases[] = {
        {"wrong", "", "", "Input old password"},
        {old, "abcdef", "abcdeg", "New Password do not match"},
        {old, "", "", "New Password do not match"},
        {old, old, old, "New Password should not be same as old password!"},
        {old, "abcde", "abcde", "The password must be at least six characters."},
        // Five letters in ten bytes: the rule counts characters.
        {old, "ščřďť", "ščřďť", "The password must be at least six characters."},
    };
    for (const Case& c : cases) {
        // alertShown searches everything logged since the last clearing, and several rows share a
        // notice, so a leftover entry would let a later row pass.
        ui::clearAlertLog();
        typeInto(*page->textField("oldPass"), c.oldText);
        typeInto(*page->textField("newPass"), c.newText);
        typeInto(*page->textField("confirmNewPass"), c.confirm);
        page->navigationItem().rightBarButtonItem()->trigger();
        EXPECT_TRUE(alertShown("Notice", c.notice)) << c.notice;
        ASSERT_TRUE(ut::answerAlert("OK"));
        // The fake is new for each test, so an empty list proves that the input was refused before
        // anything was sent.
        EXPECT_TRUE(web->fake().forms(130).empty()) << c.notice;
    }

    // A refusal of the web API changes nothing.
    web->fake().setReply(130, R"({"code":0,"err":3,"info":"no"})");
    // Seven characters, different from the old password and typed the same twice, so the page's
    // own checks pass and the refusal can only come from the web API.
    typeInto(*page->textField("oldPass"), old);
    typeInto(*page->textField("newPass"), "s3cret!");
    typeInto(*page->textField("confirmNewPass"), "s3cret!");
    page->navigationItem().rightBarButtonItem()->trigger();
    ASSERT_TRUE(waitForAlert("Change Password is fail"));
    ASSERT_TRUE(ut::answerAlert("OK"));
    EXPECT_EQ(config->getStringWithKey("IDENTITY_PASSWORD"), old);

    // Accepted: stored with its MD5, in the keychain as the password is remembered, never in the
    // profile's preference file; "OK" closes the page.
    web->fake().setReply(130, R"({"code":1})");
    // Set before the password is accepted, because this setting decides whether the stored
    // password goes to the keychain.
    config->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", true);
    // The three fields still hold the texts of the refused attempt, so the button alone sends them
    // again.
    page->navigationItem().rightBarButtonItem()->trigger();
    // No events have run since the button was pressed, so the answer cannot have been handled yet
    // and the overlay must be up.
    EXPECT_TRUE(ui::ProgressHUD::isVisible());
    ASSERT_TRUE(waitForAlert("Change Password is successful"));
    const auto form = web->fake().forms(130).back();
    EXPECT_EQ(form.at("new_user_secret"), "s3cret!");
    // The old password is sent as its MD5, the new one as plain text.
    EXPECT_EQ(form.at("user_secret"), zavrel::test::md5Hex(old));
    EXPECT_EQ(config->getStringWithKey("IDENTITY_PASSWORD"), "s3cret!");
    EXPECT_EQ(config->getStringWithKey("IDENTITY_PASSWORD_MD5"), zavrel::test::md5Hex("s3cret!"));
    const std::string account = config->secretAccount("IDENTITY_PASSWORD");
    EXPECT_EQ(zavrel::foundation::Keychain::password(NgnConfigurationService::kKeychainService, account),
              std::optional<std::string>("s3cret!"));
    // The file of this account's profile, the one selected in SetUp, is read whole and searched
    // for the plain password.
    const std::string prefs = zavrel::foundation::UserDefaults::pathForDomain(
        NgnConfigurationService::profileDomainName("01001@127.0.0.1"));
    std::ifstream in(prefs);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("s3cret!"), std::string::npos);
    ASSERT_TRUE(ut::answerAlert("OK"));
    // The page is gone and the very profile page that opened it is on top again.
    EXPECT_EQ(navigation()->topViewController(), profile.get());

    // Not remembered: out of the keychain, still known to this session.
    config->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", false);
    // Turning the setting off is enough to remove the entry at once; no save or logout is needed.
    EXPECT_FALSE(zavrel::foundation::Keychain::password(NgnConfigurationService::kKeychainService, account));
    EXPECT_EQ(config->getStringWithKey("IDENTITY_PASSWORD"), "s3cret!");
    config->setBoolWithKey("REMEMBER_IDENTITY_PASSWORD", true);
}

TEST_F(SettingsScreenTest, NatPageRefusesAnEmptyServerAndABadPort) {
    auto page = std::make_shared<MyProfileController>(1);
    show(page);
    ui::TableView& table = *page->tableView();
    EXPECT_EQ(rowText(table, 0, 0), "Enable STUN/TURN");
    // These two calls only bring the server and port rows into view, so that their fields exist
    // before they are looked up.
    rowText(table, 0, 1);
    rowText(table, 0, 2);
    ui::Switch* stun = page->switchFor("NATT_USE_STUN");
    ASSERT_NE(stun, nullptr);
    EXPECT_FALSE(stun->isOn());
    snapshot("nat_traversal");
    ut::tap(*stun);
    EXPECT_TRUE(config->getBoolWithKey("NATT_USE_STUN"));
    // One switch drives two settings, which have to go on and off together.
    EXPECT_TRUE(config->getBoolWithKey("NATT_USE_ICE"));
    ut::tap(*stun);
    EXPECT_FALSE(config->getBoolWithKey("NATT_USE_STUN"));
    EXPECT_FALSE(config->getBoolWithKey("NATT_USE_ICE"));

    typeInto(*page->textField("txt_STUN_SERVER"), "stun.example.org");
    EXPECT_EQ(config->getStringWithKey("NATT_STUN_SERVER"), "stun.example.org");
    // An empty server is refused, and the stored value and the field's text both go back to the
    // last good one.
    typeInto(*page->textField("txt_STUN_SERVER"), "");
    EXPECT_TRUE(alertShown("Notice", "Please enter the STUN server's host name or address."));
    ASSERT_TRUE(ut::answerAlert("OK"));
    EXPECT_EQ(config->getStringWithKey("NATT_STUN_SERVER"), "stun.example.org");
    EXPECT_EQ(page->textField("txt_STUN_SERVER")->text(), "stun.example.org");

    typeInto(*page->textField("txt_STUN_PORT"), "3479");
    EXPECT_EQ(config->getIntWithKey("NATT_STUN_PORT"), 3479);
    ui::clearAlertLog();
    // "34a" begins with digits, so a lenient conversion would store 34; 3479 has to stay.
    typeInto(*page->textField("txt_STUN_PORT"), "34a");
    EXPECT_TRUE(alertShown("Notice", "Please enter a port number between 1 and 65535."));
    ASSERT_TRUE(ut::answerAlert("OK"));
    EXPECT_EQ(config->getIntWithKey("NATT_STUN_PORT"), 3479);
}

TEST_F(SettingsScreenTest, CodecSwitchesReachTheNextOfferAndOneCodecStaysOn) {
    auto audio = std::make_shared<MyProfileController>(2);
    show(audio);
    ui::TableView& table = *audio->tableView();
    const char* keys[] = {"MEDIA_CODEC_USE_OPUS16k", "MEDIA_CODEC_USE_OPUS", "MEDIA_CODEC_USE_GSM",
                          "MEDIA_CODEC_USE_G729AB",  "MEDIA_CODEC_USE_PCMU", "MEDIA_CODEC_USE_PCMA"};
    // The switches are looked up by key below, so each row is scrolled to first to create its
    // cell.
    for (int row = 0; row < 6; ++row)
        rowText(table, 0, row);
    snapshot("audio_codecs");
    // Fixes the starting point: PCMU is offered by default and PCMA is not, so the changes below
    // are visible in the offer.
    EXPECT_TRUE(contains(offeredCodecs(tmedia_audio), "PCMU"));
    EXPECT_FALSE(contains(offeredCodecs(tmedia_audio), "PCMA"));

    // PCMA on, then every other codec off: the offer follows; the last one cannot go.
    ut::tap(*audio->switchFor("MEDIA_CODEC_USE_PCMA"));
    for (const char* key : keys) {
        if (std::string(key) == "MEDIA_CODEC_USE_PCMA") continue;
        // Only a switch that is on is tapped, since a tap would turn on one that is off. PCMA is
        // already on, so none of these taps removes the last codec.
        if (ui::Switch* sw = audio->switchFor(key); sw && sw->isOn()) ut::tap(*sw);
        EXPECT_FALSE(config->getBoolWithKey(key)) << key;
    }
    const auto offer = offeredCodecs(tmedia_audio);
    EXPECT_TRUE(contains(offer, "PCMA"));
    EXPECT_FALSE(contains(offer, "PCMU"));
    EXPECT_FALSE(contains(offer, "GSM"));
    ui::clearAlertLog();
    // The refused tap must leave no trace: the setting, the switch and the next offer are checked
    // in turn.
    ut::tap(*audio->switchFor("MEDIA_CODEC_USE_PCMA"));
    EXPECT_TRUE(alertShown("Notice", "At least one audio codec must stay on."));
    ASSERT_TRUE(ut::answerAlert("OK"));
    EXPECT_TRUE(config->getBoolWithKey("MEDIA_CODEC_USE_PCMA"));
    EXPECT_TRUE(audio->switchFor("MEDIA_CODEC_USE_PCMA")->isOn());
    EXPECT_TRUE(contains(offeredCodecs(tmedia_audio), "PCMA"));
}

TEST_F(SettingsScreenTest, VideoCodecPageAndHardwareEncoder) {
    auto video = std::make_shared<MyProfileController>(3);
    show(video);
    ui::TableView& table = *video->tableView();
    for (int row = 0; row < 4; ++row)
        rowText(table, 0, row);
    EXPECT_EQ(rowValue(table, 0, 4), "High Profile");
    snapshot("video_codecs");
    EXPECT_TRUE(contains(offeredCodecs(tmedia_video), "H264"));

    ui::clearAlertLog();
    // H264BP is the only video codec on at this point, so turning it off is refused.
    ut::tap(*video->switchFor("MEDIA_CODEC_USE_H264BP"));
    EXPECT_TRUE(alertShown("Notice", "At least one video codec must stay on."));
    ASSERT_TRUE(ut::answerAlert("OK"));
    EXPECT_TRUE(config->getBoolWithKey("MEDIA_CODEC_USE_H264BP"));
    // VP8 goes on first; in the opposite order the second tap would be refused like the one above.
    ut::tap(*video->switchFor("MEDIA_CODEC_USE_VP8"));
    ut::tap(*video->switchFor("MEDIA_CODEC_USE_H264BP"));
    EXPECT_FALSE(config->getBoolWithKey("MEDIA_CODEC_USE_H264BP"));
    const auto offer = offeredCodecs(tmedia_video);
    EXPECT_TRUE(contains(offer, "VP8"));
    EXPECT_FALSE(contains(offer, "H264"));

    tapRow(table, 0, 4);
    ASSERT_TRUE(ut::answerActionSheet("Main Profile"));
    EXPECT_EQ(config->getIntWithKey("MEDIA_VIDEO_HARDWARE_ENCODER"), 2);
    EXPECT_EQ(rowValue(table, 0, 4), "Main Profile");
    tapRow(table, 0, 4);
    // Cancelling the sheet must not store anything, so the 2 from "Main Profile" stays.
    ASSERT_TRUE(ut::answerActionSheet("Cancel"));
    EXPECT_EQ(config->getIntWithKey("MEDIA_VIDEO_HARDWARE_ENCODER"), 2);
    // Written past the page, hence the reload; 7 is shown with the same text as the default.
    config->setIntWithKey("MEDIA_VIDEO_HARDWARE_ENCODER", 7);
    table.reloadData();
    EXPECT_EQ(rowValue(table, 0, 4), "High Profile");
}

TEST_F(SettingsScreenTest, MyProfileFollowsTheOwnContactsAvatarEvents) {
    auto page = std::make_shared<MyProfileController>(0);
    show(page);
    ui::TableView& table = *page->tableView();
    auto me = NgnEngine::getInstance()->myContact();
    ASSERT_TRUE(me);
    // Makes sure that the contact does not already carry the new name, or the last check would
    // prove nothing.
    EXPECT_NE(rowValue(table, 0, 1), "Renamed Elsewhere");
    me->setDisplayName("Renamed Elsewhere");
    // Another user's avatar event changes nothing; the account's own one reloads the rows.
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnContactEventArgs_Name,
        std::make_shared<zavrel::engine::NgnContactEventArgs>("09999", 2));
    // Neither the changed contact alone nor an event with the number 09999 may refresh the row.
    EXPECT_NE(rowValue(table, 0, 1), "Renamed Elsewhere");
    // The same event with the account's own number; the row is read straight after it, so the
    // reload must happen while the notification is posted.
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        zavrel::engine::kNgnContactEventArgs_Name,
        std::make_shared<zavrel::engine::NgnContactEventArgs>(me->getMainPhoneNumber()->number(), 2));
    EXPECT_EQ(rowValue(table, 0, 1), "Renamed Elsewhere");
}
