/*
 * Runs one table screen in five modes, picked by the number given at construction: the account
 * profile, NAT settings, audio codecs, video codecs and the password change. The table asks for
 * its rows, and each fill reads the engine or the configuration service afresh, while switches and
 * text fields are kept in maps by key and put back into whichever cell shows them. Settings are
 * checked and stored as soon as a control changes. Account changes run off the main thread behind
 * an overlay and then reload the table. loadView has to run before viewDidLoad, which fetches the
 * configuration service and the label lists that the rows depend on.
 */
#include "screens/shell/MyProfileController.h"

#include <filesystem>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnContactEventArgs.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnImage.h"
#include "engine/services/NgnPhoneNumber.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSoundService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/UIImageNgnUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Ui.h"
#include "screens/shell/CellLabell.h"
#include "screens/shell/OffMainThread.h"
#include "screens/shell/SettingsChecks.h"

namespace zavrel::screens {

using engine::NgnEngine;

namespace {

// `rows` holds one row count per section, so its length is also the number of sections.
struct ModeShape {
    const char* title;
    std::vector<int> rows;
};

// The profile's {6, 0, 1} keeps an empty middle section, which puts the password row in section 2,
// where fillProfileRow and selectProfileRow look for it. A mode outside 0 to 4 gets no title and
// no sections, so no cell is ever requested for it.
const ModeShape& shapeOf(int nType) {
    static const ModeShape shapes[] = {{"My Profile", {6, 0, 1}},
                                       {"NAT Traversal", {3}},
                                       {"Audio Codec", {6}},
                                       {"Video Codec", {5}},
                                       {"Change Password", {3}}};
    static const ModeShape none{nullptr, {}};
    return nType >= 0 && nType < 5 ? shapes[nType] : none;
}

// Indexed by table row, so the order must match audioList_: row 3 is labelled "G.729" and switches
// MEDIA_CODEC_USE_G729AB.
const char* const kAudioKeys[] = {"MEDIA_CODEC_USE_OPUS16k", "MEDIA_CODEC_USE_OPUS", "MEDIA_CODEC_USE_GSM",
                                  "MEDIA_CODEC_USE_G729AB",  "MEDIA_CODEC_USE_PCMU", "MEDIA_CODEC_USE_PCMA"};
// The order must match the first four entries of videoList_; the fifth row there has no switch and
// no key.
const char* const kVideoKeys[] = {"MEDIA_CODEC_USE_H264BP", "MEDIA_CODEC_USE_VP8", "MEDIA_CODEC_USE_H263",
                                  "MEDIA_CODEC_USE_H263P"};
// These names are the keys of the fields in fields_. onButtonChangePassDone looks them up by the
// same literal strings, so a rename has to be made in both places.
const char* const kPasswordFields[] = {"oldPass", "newPass", "confirmNewPass"};
const char* const kPasswordPlaceholders[] = {"Old Password", "New Password", "Confirm New Password"};
// The index is the value stored in the configuration, and also the button's position in the sheet.
const char* const kHardwareEncoderTexts[] = {"Not Use", "Base Profile", "Main Profile", "High Profile"};

constexpr ui::Color kBrown = ui::Color::rgb(153, 102, 51);

std::string extensionOfUrl(const std::string& url) {
    const size_t slash = url.find_last_of('/');
    const size_t dot = url.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 >= url.size())
        return "png";
    return url.substr(dot + 1);
}

// A string without the scheme comes back unchanged, so plain paths and an empty string pass
// through.
std::string pathOfFileUrl(const std::string& url) {
    const std::string scheme = "file://";
    return url.compare(0, scheme.size(), scheme) == 0 ? url.substr(scheme.size()) : url;
}

std::shared_ptr<ui::TextField> makeField(const ui::Rect& frame, const std::string& placeholder) {
    auto field = std::make_shared<ui::TextField>(frame);
    field->setTextColor(kBrown);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    if (!placeholder.empty()) field->setPlaceholder(ui::localized(placeholder));
    return field;
}

} // namespace

MyProfileController::MyProfileController(int nType) : nType_(nType) {}

// A reload may still be up to two seconds away, and a screen destroyed while visible has not been
// through viewDidDisappear, so the timer and both kinds of observer are ended here.
MyProfileController::~MyProfileController() {
    if (reloadTimer_) reloadTimer_->invalidate();
    ui::stopObserving(*this);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

// Value 6 and anything above 7 have no text, which leaves the status row's value blank.
std::string MyProfileController::statusText(int presence) {
    switch (presence) {
    case 0:
        return ui::localized("Offline");
    case 1:
        return ui::localized("Online");
    case 2:
        return ui::localized("Busy");
    case 3:
        return ui::localized("Away");
    case 4:
        return ui::localized("Be right back");
    case 5:
        return ui::localized("On the phone");
    case 7:
        return ui::localized("Invisible");
    default:
        return {};
    }
}

// Only 0 to 2 are looked up directly; any other number reads as the last entry, so 3, -1 and 9 all
// give "High Profile".
std::string MyProfileController::hardwareEncoderText(int value) {
    return ui::localized(kHardwareEncoderTexts[value >= 0 && value <= 2 ? value : 3]);
}

void MyProfileController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(ui::screenBounds(), ui::TableViewStyle::Grouped);
    setView(tableView_);
}

void MyProfileController::viewDidLoad() {
    // An unknown mode has a null title, and the screen's title is then left alone.
    if (const char* title = shapeOf(nType_).title) setTitle(ui::localized(title));
    // The four lists are indexed by row without a range check. Their lengths of 3, 6, 5 and 3 must
    // therefore stay equal to the row counts in shapeOf.
    natList_ = {ui::localized("Enable STUN/TURN"), ui::localized("Server"), ui::localized("Port")};
    audioList_ = {"OPUS 16k", "OPUS 48k", "GSM", "G.729", "PCMU", "PCMA"};
    videoList_ = {"H.264", "VP8", "H.263", "H.263+", ui::localized("Hardware Encoder")};
    passList_ = {ui::localized("Old Pass:"), ui::localized("New Pass:"), ui::localized("Confirm Pass:")};
    mConfigurationService = NgnEngine::getInstance()->getConfigurationService();
    // Only the password mode needs a Save button, as its three fields are judged together; the
    // other modes store each change when it is made.
    if (nType_ == 4)
        navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
            ui::BarButtonSystemItem::Save, ui::tiedTo(*this, [this] { onButtonChangePassDone(); })));
    // Earlier observers are dropped first, so that loading the view a second time does not
    // schedule the reload twice per notification.
    ui::stopObserving(*this);
    ui::observe(*this, "UIApplicationWillEnterForegroundNotification", [this] { scheduleReload(); });
    // The data source is attached last, since the reload that follows leads to cells that read the
    // lists and the configuration service set up above.
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    tableView_->reloadData();
}

// Contact events are observed only while the screen is showing; viewDidDisappear removes this
// observer again. The foreground observer from viewDidLoad stays until the screen is destroyed.
void MyProfileController::viewWillAppear(bool) {
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, engine::kNgnContactEventArgs_Name, ui::tiedTo(*this, [this](const foundation::Notification& n) {
            auto event = n.objectAs<engine::NgnContactEventArgs>();
            if (!event || (event->eventType() != 1 && event->eventType() != 2)) return;
            auto me = NgnEngine::getInstance()->myContact();
            auto main = me ? me->getMainPhoneNumber() : nullptr;
            // Only an event about the user's own main number reloads the table. With no own
            // contact, no main number or no user in the event, nothing happens.
            if (main && event->user() && *event->user() == main->number()) tableView_->reloadData();
        }));
    scheduleReload();
}

void MyProfileController::viewDidDisappear(bool) {
    foundation::NotificationCenter::defaultCenter().removeObserver(this, engine::kNgnContactEventArgs_Name);
}

// At most one reload is pending, and each call starts the wait again: calls at 0 s and 1.5 s give
// a single reload at 3.5 s.
void MyProfileController::scheduleReload() {
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_ = foundation::Timer::scheduledTimer(
        2.0, false, ui::tiedTo(*this, [this](foundation::Timer&) { reloadData(); }));
}

void MyProfileController::reloadData() {
    tableView_->reloadData();
}

// Null until the field's row has been filled once, because fillPasswordRow and fillNatRow create
// the fields. fieldForTyping passes that null on.
ui::TextField* MyProfileController::textField(const std::string& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : it->second.get();
}

ui::View* MyProfileController::fieldForTyping() {
    return nType_ == 4 ? textField(kPasswordFields[0]) : nullptr;
}

ui::Switch* MyProfileController::switchFor(const std::string& key) const {
    auto it = switches_.find(key);
    return it == switches_.end() ? nullptr : it->second.get();
}

int MyProfileController::numberOfSectionsInTableView(ui::TableView&) {
    return int(shapeOf(nType_).rows.size());
}

// A section outside the mode's list counts as empty instead of reading past the vector.
int MyProfileController::numberOfRowsInSection(ui::TableView&, int section) {
    const auto& rows = shapeOf(nType_).rows;
    return section >= 0 && section < int(rows.size()) ? rows[size_t(section)] : 0;
}

// The avatar row needs 56 points: the 48-point picture with 4 above and 4 below.
double MyProfileController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    return nType_ == 0 && ip.section == 0 && ip.row == 0 ? 56 : 40;
}

ui::TableViewCellPtr MyProfileController::cellForRowAtIndexPath(ui::TableView& table,
                                                                const ui::IndexPath& ip) {
    auto cell = dequeueCellLabell(table);
    // The frame is set before the row is filled, because the avatar is placed by the content
    // view's width. The cleared cell may have served another row before, so the fill functions can
    // assume that nothing is left in it.
    cell->setFrame(ui::Rect(0, 0, table.bounds().width(), heightForRowAtIndexPath(table, ip)));
    cell->clearForRow();
    switch (nType_) {
    case 0:
        fillProfileRow(*cell, ip);
        break;
    case 1:
        cell->label()->setText(natList_[size_t(ip.row)]);
        fillNatRow(*cell, ip.row);
        break;
    case 2:
        cell->label()->setText(audioList_[size_t(ip.row)]);
        fillCodecRow(*cell, ip.row);
        break;
    case 3:
        cell->label()->setText(videoList_[size_t(ip.row)]);
        fillCodecRow(*cell, ip.row);
        break;
    case 4:
        cell->label()->setText(passList_[size_t(ip.row)]);
        fillPasswordRow(*cell, ip.row);
        break;
    }
    return cell;
}

// My Profile ----------------------------------------------------------------------------------------

void MyProfileController::fillProfileRow(CellLabell& cell, const ui::IndexPath& ip) {
    cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    auto me = NgnEngine::getInstance()->myContact();
    // The section is tested before the row: the password row is row 0 of its section and would
    // otherwise be filled as the avatar row.
    if (ip.section == 2) {
        cell.label()->setText(ui::localized("Change Password"));
        return;
    }
    switch (ip.row) {
    case 0: {
        cell.label()->setText(ui::localized("My Avatar"));
        cell.label()->setFrame(ui::Rect(cell.label()->frame().x(), 0, cell.label()->frame().width(), 52));
        ui::Image avatar;
        // No own contact, no avatar file and a file that does not load as an image all end at the
        // stock picture.
        const std::string file = me ? me->getLocalAvatarFile() : std::string();
        if (!file.empty()) avatar = ui::Image::fromFile(file);
        if (avatar.isNull()) avatar = ui::Image::named("noavatar_icon_48.png");
        auto picture = std::make_shared<ui::ImageView>(avatar);
        // Beside the disclosure arrow, not over it: the content view leaves the arrow its room once
        // laid out with the accessory of this row.
        cell.layoutSubviews();
        // The 52 is the picture's 48 plus a margin of 4, so a content width of 300 puts it at x
        // 248. The flexible left margin keeps it at the right edge when the width changes.
        picture->setFrame(ui::Rect(cell.contentView()->bounds().width() - 52, 4, 48, 48));
        picture->setAutoresizingMask(ui::FlexibleLeftMargin);
        cell.contentView()->addSubview(picture);
        break;
    }
    case 1:
        cell.label()->setText(ui::localized("Display Name"));
        cell.addValueLabel(me ? me->displayName() : std::string());
        break;
    case 2:
        cell.label()->setText(ui::localized("Status"));
        cell.addValueLabel(statusText(NgnEngine::getInstance()->getPresenceService()->getMyPresence()));
        break;
    case 3:
        cell.label()->setText(ui::localized("My QR Code"));
        break;
    case 4:
        cell.label()->setText(ui::localized("Scheduled Messages"));
        break;
    case 5:
        cell.label()->setText(ui::localized("Social"));
        break;
    }
}

// Returns a reference to one factory shared by all instances, so whoever assigns to it installs
// the screen for this row. It is empty until then, and selectProfileRow tests for that. The two
// functions below work the same way for their rows.
std::function<std::shared_ptr<ui::ViewController>()>& MyProfileController::makeMyQRCodeScreen() {
    static std::function<std::shared_ptr<ui::ViewController>()> make;
    return make;
}

std::function<std::shared_ptr<ui::ViewController>()>& MyProfileController::makeScheduleScreen() {
    static std::function<std::shared_ptr<ui::ViewController>()> make;
    return make;
}

std::function<std::shared_ptr<ui::ViewController>()>& MyProfileController::makeSocialScreen() {
    static std::function<std::shared_ptr<ui::ViewController>()> make;
    return make;
}

// Apart from the profile rows, only the hardware encoder row of the video mode reacts to a tap;
// the others are worked through their own switch or field.
void MyProfileController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    if (nType_ == 0) {
        selectProfileRow(ip.section, ip.row);
    } else if (nType_ == 3 && ip.row == 4) {
        showHardwareEncoderSheet();
    }
    (void)table;
}

void MyProfileController::selectProfileRow(int section, int row) {
    // Must come before the switch on the row, as the password row is also a row 0 and would open
    // the avatar sheet. The password change is this same class in mode 4, pushed as a new screen.
    if (section == 2) {
        if (auto* nav = navigationController())
            nav->pushViewController(std::make_shared<MyProfileController>(4), true);
        tableView_->reloadData();
        return;
    }
    switch (row) {
    case 0:
        showAvatarSheet();
        break;
    case 1:
        showDisplayNameAlert();
        break;
    case 2:
        showStatusSheet();
        break;
    case 3:
        if (const auto& make = makeMyQRCodeScreen(); make) {
            if (auto* nav = navigationController()) nav->pushViewController(make(), true);
        } else {
            TSK_DEBUG_INFO("My QR Code: no QR code screen in this build");
        }
        break;
    case 4:
        // Without a factory the tap does nothing. The factory may also return null, and then
        // nothing is pushed.
        if (const auto& make = makeScheduleScreen(); make)
            if (auto screen = make(); screen && navigationController())
                navigationController()->pushViewController(screen, true);
        break;
    case 5:
        if (const auto& make = makeSocialScreen(); make)
            if (auto screen = make(); screen && navigationController())
                navigationController()->pushViewController(screen, true);
        break;
    }
}

void MyProfileController::showAvatarSheet() {
    auto sheet = ui::ActionSheet::create(
        ui::localized("My Avatar"), nullptr, ui::localized("Cancel"), "",
        {ui::localized("Take Photo"), ui::localized("Choose Existing"), ui::localized("Remove Avatar")});
    sheet->setTag(100);
    sheet->setPresenter(*this);
    // Buttons are numbered from 0 in the order listed above, so a reordered list needs these
    // numbers changed too. Any other index only reloads the table.
    sheet->onClick = ui::tiedTo(*this, [this](int button) {
        using Source = ui::ImagePickerControllerSourceType;
        // "Take Photo" on a device without a camera matches neither branch and just reloads.
        if ((button == 0 && ui::ImagePickerController::isSourceTypeAvailable(Source::Camera)) ||
            button == 1) {
            // The member keeps the picker alive after this handler returns. Its answer arrives
            // later through the delegate methods below.
            picker_ = std::make_shared<ui::ImagePickerController>();
            picker_->setSourceType(button == 0 ? Source::Camera : Source::PhotoLibrary);
            picker_->setAllowsEditing(button == 1);
            picker_->setDelegate(this);
            presentViewController(picker_, true);
        } else if (button == 2) {
            // "Remove Avatar" takes the same route as a new picture, with an empty path in place
            // of a file.
            changeMyAvatar("");
        }
        tableView_->reloadData();
    });
    sheet->showInView(view());
}

void MyProfileController::didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                                        const ui::ImagePickerMediaInfo& info) {
    // The picker may have taken the audio route: the loudspeaker setting comes back.
    auto sound = NgnEngine::getInstance()->getSoundService();
    sound->setSpeakerEnabled(sound->isSpeakerEnabled());
    const std::string source = pathOfFileUrl(info.referenceURL);
    // Anything but an image, or a pick without a path, closes the picker and leaves the avatar
    // unchanged.
    if (info.mediaType != "public.image" || source.empty()) {
        picker.dismissViewController(true);
        return;
    }
    // Upright and at most 1280 pixels on the longer side, unedited; then stretched to 96 x 96.
    const engine::NgnImage upright =
        engine::UIImageNgnUtils::rotateImage(engine::NgnImage::fromFile(source), 1);
    // A fresh UUID gives each pick its own file, so a new picture does not overwrite the one the
    // account still uses if a later step fails.
    const std::string name =
        engine::NgnStringUtils::generateUuidString() + "." + extensionOfUrl(info.referenceURL);
    picker.dismissViewController(true);
    const std::string path = engine::NgnFileUtils::generateFilePathFromFileOrDirectory(
        NgnEngine::mediaDirectoryName() + "/" + name);
    // The upright picture is an engine image and the scaling is done by the UI's image class; this
    // temporary file hands it from one to the other.
    const std::string uprightPath = path + ".upright.png";
    std::error_code made;
    // The error code keeps a failure from throwing. If the directory is missing, the writes below
    // fail and `written` stays false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), made);
    // Becomes true only when the source loaded, the temporary file was written, the scaled picture
    // gave PNG data and the final file was stored.
    bool written = false;
    if (!upright.isNull() && upright.writePng(uprightPath)) {
        const ui::Image square = ui::Image::fromFile(uprightPath).scaledTo(ui::Size{96, 96});
        const std::vector<uint8_t> png = square.pngData();
        written = !png.empty() && foundation::writeFileAtomically(
                                      path, std::string_view((const char*)png.data(), png.size()));
    }
    std::error_code ignored;
    // Runs after success and failure alike. The file may never have been written, so an error here
    // does not matter.
    std::filesystem::remove(uprightPath, ignored);
    // Stops before changeMyAvatar, so the account is never pointed at a file that was not stored.
    if (!written) {
        TSK_DEBUG_ERROR("The picked picture %s could not be stored as avatar", source.c_str());
        return;
    }
    changeMyAvatar(path);
}

void MyProfileController::imagePickerControllerDidCancel(ui::ImagePickerController& picker) {
    picker.dismissViewController(true);
}

void MyProfileController::runAccountChange(const std::string& status, std::function<bool()> change) {
    // The overlay keeps the window still while this screen waits (the bar's Back too) and goes with
    // the screen: nothing below is left switched off when the screen goes before the answer.
    ui::ProgressHUD::showFor(*this, ui::localized(status), true);
    auto setInteraction = [this](bool on) {
        view()->setUserInteractionEnabled(on);
        tableView_->setUserInteractionEnabled(on);
    };
    setInteraction(false);
    // The result is not shown: after a failure the row keeps the old value.
    runOffMainThread<bool>(*this, std::move(change), [this, setInteraction](bool) {
        ui::ProgressHUD::dismissFor(*this);
        tableView_->reloadData();
        setInteraction(true);
    });
}

void MyProfileController::changeMyAvatar(const std::string& path) {
    // The path is captured by value because the work may run after this function has returned.
    runAccountChange("Uploading...", [path] { return NgnEngine::getInstance()->changeMyAvatar(path); });
}

void MyProfileController::changeMyDisplayName(const std::string& name) {
    runAccountChange("Changing...", [name] { return NgnEngine::getInstance()->changeMyDisplayName(name); });
}

void MyProfileController::showDisplayNameAlert() {
    auto alert = ui::AlertView::create(ui::localized("Display Name"), "", nullptr, ui::localized("Cancel"),
                                       {ui::localized("Submit")});
    alert->setTag(1);
    // The style is set before the text, since it is what gives the alert its input field.
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    auto me = NgnEngine::getInstance()->myContact();
    alert->textFieldAtIndex(0)->setText(me ? me->displayName() : std::string());
    alert->setPresenter(*this);
    // The alert owns its click handler, so a strong pointer inside the handler would form a cycle
    // and keep the alert alive for good.
    std::weak_ptr<ui::AlertView> weakAlert = alert;
    alert->onClick = ui::tiedTo(*this, [this, weakAlert](int button) {
        auto shown = weakAlert.lock();
        // Submit is button 1 here, whereas the action sheets number their first listed button 0.
        // An empty name is passed on like any other.
        if (button == 1 && shown) changeMyDisplayName(shown->textFieldAtIndex(0)->text());
    });
    alert->show();
}

void MyProfileController::showStatusSheet() {
    auto sheet = ui::ActionSheet::create(
        ui::localized("Status"), nullptr, ui::localized("Cancel"), "",
        {ui::localized("Online"), ui::localized("Busy"), ui::localized("Away"), ui::localized("Invisible")});
    sheet->setTag(101);
    sheet->setPresenter(*this);
    sheet->onClick = ui::tiedTo(*this, [this](int button) {
        // Translates button positions to presence values, in the order of the texts above: button
        // 3, "Invisible", sets 7. Other indexes set nothing.
        static const int kStatus[] = {1, 2, 3, 7};
        if (button >= 0 && button < 4)
            NgnEngine::getInstance()->getPresenceService()->setMyPresence(kStatus[button]);
        tableView_->reloadData();
    });
    sheet->showInView(view());
}

// Change Password -------------------------------------------------------------------------------------

void MyProfileController::fillPasswordRow(CellLabell& cell, int row) {
    // The field is created at the first fill and reused afterwards. Its text is not set again, so
    // what was typed survives a table reload.
    auto& field = fields_[kPasswordFields[row]];
    if (!field) {
        field = makeField(ui::Rect(110, 8, 170, 40), kPasswordPlaceholders[row]);
        field->setSecureTextEntry(true);
        if (row > 0) field->setKeyboardType(ui::KeyboardType::NumbersAndPunctuation);
        // The handler is stored in the field itself, so a shared pointer would make the field own
        // itself; the raw one is valid for as long as the handler exists.
        ui::TextField* raw = field.get();
        field->addTarget(
            *this, [raw] { raw->resignFirstResponder(); }, ui::EditingDidEndOnExit);
    }
    // "Confirm Pass:" at the label's size runs past x 110: the label ends where the field begins.
    cell.endLabelAt(field->frame().x());
    cell.contentView()->addSubview(field);
}

void MyProfileController::onButtonChangePassDone() {
    // Ends any open edit before the texts are read.
    view()->endEditing(true);
    // A field whose row has never been filled reads as empty.
    auto text = [this](const char* name) {
        ui::TextField* field = textField(name);
        return field ? field->text() : std::string();
    };
    const std::string oldText = text("oldPass"), newText = text("newPass"), confirm = text("confirmNewPass");
    // The old password is compared with the one in the configuration, so a wrong entry is refused
    // without a web request.
    const std::string stored = mConfigurationService->getStringWithKey("IDENTITY_PASSWORD");
    const char* refusal = nullptr;
    // The first rule that fails picks the message. With "abc123" stored and typed into all three
    // fields, the first two tests pass and the third refuses it as unchanged. The length is tested
    // last, on a new password already known to match its confirmation.
    if (oldText != stored)
        refusal = "Input old password";
    else if (newText.empty() || confirm.empty() || newText != confirm)
        refusal = "New Password do not match";
    else if (newText == stored)
        refusal = "New Password should not be same as old password!";
    else if (characterCount(newText) < kShortestPassword)
        refusal = "The password must be at least six characters.";
    if (refusal) {
        showNotice(*this, refusal);
        return;
    }
    // The web request runs off the main thread behind the progress overlay. The engine stores the new
    // password and its MD5 (in the keychain only when the password is remembered) and gives it to the
    // SIP stack for the next registration.
    ui::ProgressHUD::showFor(*this, ui::localized("Changing..."), true);
    view()->setUserInteractionEnabled(false);
    // Captures only a copy of the new password and nothing of the screen, as it runs off the main
    // thread.
    std::function<bool()> work = [newText] { return NgnEngine::getInstance()->changeMyPassword(newText); };
    runOffMainThread<bool>(*this, std::move(work), [this](bool ok) {
        ui::ProgressHUD::dismissFor(*this);
        view()->setUserInteractionEnabled(true);
        // On failure the screen stays open with its fields as typed, ready for another try.
        if (!ok) {
            showNotice(*this, "Change Password is fail");
            return;
        }
        auto alert =
            ui::AlertView::create(ui::localized("Notice"), ui::localized("Change Password is successful"),
                                  nullptr, ui::localized("OK"));
        alert->setTag(108);
        alert->setPresenter(*this);
        // The screen is left only once the notice is answered, so the user sees the result first.
        alert->onClick = ui::tiedTo(*this, [this](int) {
            if (auto* nav = navigationController()) nav->popViewController(true);
        });
        alert->show();
    });
}

// NAT Traversal, Audio Codec, Video Codec -----------------------------------------------------------

void MyProfileController::actionSwitch(const std::string& key) {
    // Called from the switch's own handler, so isOn already gives the new position while the
    // configuration still holds the old one.
    ui::Switch* sw = switchFor(key);
    if (!sw) return;
    const bool on = sw->isOn();
    if (key == "NATT_USE_STUN") {
        mConfigurationService->setBoolWithKey("NATT_USE_STUN", on);
        // One switch drives both settings: each change writes the same value to STUN and ICE. It
        // returns here because the codec rule below does not concern it.
        mConfigurationService->setBoolWithKey("NATT_USE_ICE", on);
        return;
    }
    SettingsRefusal refusal;
    // The check comes before the store. On refusal the switch is put back to on, the configuration
    // stays untouched and the reason is shown.
    if (!codecChangeKeepsOneOn(*mConfigurationService, key, on, &refusal)) {
        sw->setOn(true, true);
        showNotice(*this, refusal.message);
        return;
    }
    mConfigurationService->setBoolWithKey(key, on);
}

void MyProfileController::fillNatRow(CellLabell& cell, int row) {
    if (row == 0) {
        // The switch and its handler are made once; adding the handler on every fill would run the
        // action several times per tap. The position is read from the configuration on each fill.
        auto& sw = switches_["NATT_USE_STUN"];
        if (!sw) {
            sw = std::make_shared<ui::Switch>();
            sw->addTarget(
                *this, [this] { actionSwitch("NATT_USE_STUN"); }, ui::ValueChanged);
        }
        sw->setOn(mConfigurationService->getBoolWithKey("NATT_USE_STUN"));
        cell.addAtRight(sw);
        return;
    }
    // The field's name in fields_ differs from its configuration key: the two change handlers find
    // the field by the first and store under the second.
    const std::string name = row == 1 ? "txt_STUN_SERVER" : "txt_STUN_PORT";
    const char* key = row == 1 ? "NATT_STUN_SERVER" : "NATT_STUN_PORT";
    auto& field = fields_[name];
    if (!field) {
        field = makeField(ui::Rect(150, 8, 150, 40), "");
        if (row == 2) field->setKeyboardType(ui::KeyboardType::NumbersAndPunctuation);
        ui::TextField* raw = field.get();
        // Return only gives up the focus. The value is checked and stored when editing ends, so
        // leaving the field in another way has the same effect.
        field->addTarget(
            *this, [raw] { raw->resignFirstResponder(); }, ui::EditingDidEndOnExit);
        if (row == 1)
            field->addTarget(
                *this, [this] { textChangeStunServer(); }, ui::EditingDidEnd);
        else
            field->addTarget(
                *this, [this] { textChangeStunPort(); }, ui::EditingDidEnd);
    }
    // Unlike the password fields, these are set to the stored value on each fill.
    field->setText(mConfigurationService->getStringWithKey(key));
    cell.contentView()->addSubview(field);
}

void MyProfileController::textChangeStunServer() {
    ui::TextField* field = textField("txt_STUN_SERVER");
    SettingsRefusal refusal;
    // The field is set to the host the check returned, so it shows exactly what was stored. On
    // refusal the stored server comes back into the field and the reason is shown.
    if (auto host = checkStunServer(field->text(), &refusal)) {
        mConfigurationService->setStringWithKey("NATT_STUN_SERVER", *host);
        field->setText(*host);
        return;
    }
    field->setText(mConfigurationService->getStringWithKey("NATT_STUN_SERVER"));
    showNotice(*this, refusal.message);
}

void MyProfileController::textChangeStunPort() {
    ui::TextField* field = textField("txt_STUN_PORT");
    SettingsRefusal refusal;
    // The accepted port is written back from the number, so the field and the configuration hold
    // the same plain digits. A refused entry is replaced by the stored port.
    if (auto port = parsePort(field->text(), false, &refusal)) {
        mConfigurationService->setStringWithKey("NATT_STUN_PORT", std::to_string(*port));
        field->setText(std::to_string(*port));
        return;
    }
    field->setText(mConfigurationService->getStringWithKey("NATT_STUN_PORT"));
    showNotice(*this, refusal.message);
}

void MyProfileController::fillCodecRow(CellLabell& cell, int row) {
    // Has to come before the key lookup: kVideoKeys has only four entries, and row 4 would read
    // past its end.
    if (nType_ == 3 && row == 4) {
        cell.setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        cell.addValueLabel(
            hardwareEncoderText(mConfigurationService->getIntWithKey("MEDIA_VIDEO_HARDWARE_ENCODER")));
        return;
    }
    // Row 1 means MEDIA_CODEC_USE_OPUS in mode 2 and MEDIA_CODEC_USE_VP8 in mode 3. The handler
    // copies the key, since this local is gone by the time the switch is used.
    const std::string key = nType_ == 2 ? kAudioKeys[row] : kVideoKeys[row];
    auto& sw = switches_[key];
    if (!sw) {
        sw = std::make_shared<ui::Switch>();
        sw->addTarget(
            *this, [this, key] { actionSwitch(key); }, ui::ValueChanged);
    }
    sw->setOn(mConfigurationService->getBoolWithKey(key));
    cell.addAtRight(sw);
}

void MyProfileController::showHardwareEncoderSheet() {
    std::vector<std::string> buttons;
    // The buttons come from the same table that hardwareEncoderText reads, so the index can be
    // stored as it is: button 2 stores 2, which the row then shows as "Main Profile".
    for (const char* text : kHardwareEncoderTexts)
        buttons.push_back(ui::localized(text));
    auto sheet = ui::ActionSheet::create(ui::localized("Hardware Encoder"), nullptr, ui::localized("Cancel"),
                                         "", buttons);
    sheet->setTag(104);
    sheet->setPresenter(*this);
    sheet->onClick = ui::tiedTo(*this, [this](int button) {
        // Cancel falls outside this range and leaves the setting alone.
        if (button >= 0 && button <= 3)
            mConfigurationService->setIntWithKey("MEDIA_VIDEO_HARDWARE_ENCODER", button);
        tableView_->reloadData();
    });
    sheet->showInView(view());
}

} // namespace zavrel::screens
