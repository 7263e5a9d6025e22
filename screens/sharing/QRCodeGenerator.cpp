/*
 * Draws a QR code with a picture over its middle, either an install link or an add-me code, and
 * offers that one composed image for saving, posting, tweeting and mailing. The image is made once
 * when the view loads, and the actions start from a share bar that a tap or the navigation button
 * toggles. What the screen needs from the application, such as links, accounts and folders, comes
 * from the host. Saving writes on a worker thread and reports back on the main thread; the other
 * actions write or hand over the image directly.
 */
#include "screens/sharing/QRCodeGenerator.h"

#include <filesystem>
#include <thread>
#include <unistd.h>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/StringsTable.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/qr/QRCodeWriter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Graphics.h"
#include "screens/chat/FacebookPosting.h"
#include "screens/sharing/TwitterUtils.h"
#include "screens/shell/UIMenuBarItem.h"

namespace zavrel::sharing {

namespace {

std::string L(const std::string& key) {
    return foundation::localizedString(key);
}

// The bar's pictures, or the icon theme's glyph where the picture is not among the resources.
ui::Image barPicture(const std::string& name, const std::string& icon) {
    ui::Image image = ui::Image::named(name);
    return image.isNull() ? ui::Image::icon(icon, 40) : image;
}

// The application's small icon; no icon package has it, so it is drawn: a white "Z" on the blue of
// the bars, 50 x 50 with round corners.
ui::Image applicationIcon() {
    ui::Image icon = ui::Image::named("Icon-Small-50");
    if (!icon.isNull()) return icon;
    ui::ImageContext canvas(ui::Size{50, 50}, 0, false);
    auto& c = canvas.context();
    c.setFillColor(ui::Color::rgb(0, 122, 255));
    c.fillRoundedRect(ui::Rect(0, 0, 50, 50), 10);
    c.drawText("Z", ui::Rect(0, 6, 50, 40), ui::Font::boldSystemFont(32), ui::Color(1, 1, 1),
               ui::TextAlignment::Center);
    return canvas.image();
}

} // namespace

// The host must not be null: codeContent and the actions call it without a test.
QRCodeGenerator::QRCodeGenerator(std::shared_ptr<QRCodeHost> host) : host_(std::move(host)) {}

QRCodeGenerator::~QRCodeGenerator() {
    dismissShareMenuBar();
}

// The kind of code is read here when the view loads, so isZavrelInstall has to be set before that.
// A later change would alter the words of a tweet or mail but not the picture.
std::string QRCodeGenerator::codeContent() const {
    return isZavrelInstall ? host_->installLink() : qr::addMeCode(host_->serviceId());
}

void QRCodeGenerator::viewDidLoad() {
    ui::View& root = *view();
    root.setBackgroundColor(ui::Color(1, 1, 1));
    const ui::Rect bounds = root.bounds();

    const std::string content = codeContent();
    TSK_DEBUG_INFO("QR code: %s", content.c_str());
    // Centred across the view: a view 320 wide and a side of 200, for example, would give x = 60.
    codeView_ =
        std::make_shared<ui::ImageView>(ui::Rect((bounds.width() - kCodeSide) / 2, 20, kCodeSide, kCodeSide));
    // Level H: the overlay hides the middle of the symbol, which a lower level cannot always correct.
    std::string error;
    const ui::Image code = qr::qrCodeImage(content, int(kCodeSide), qr::QRErrorCorrection::H, &error);
    if (code.isNull()) TSK_DEBUG_ERROR("QR code not made: %s", error.c_str());
    ui::Image overlay;
    // The avatar is laid on at 40 x 40; the application icon keeps its own size, 50 x 50 when it
    // is drawn here.
    ui::Size overlaySize{40, 40};
    if (isZavrelInstall) {
        overlay = applicationIcon();
        overlaySize = overlay.size();
    } else {
        overlay = host_->localAvatar();
    }
    // The composed picture is kept in codeImage_ because the save, post, tweet and mail actions
    // all send this one, overlay included.
    codeImage_ = qr::qrCodeWithOverlay(code, overlay, overlaySize, codeView_->frame().size, int(kCodeSide));
    codeView_->setImage(codeImage_);
    codeView_->setUserInteractionEnabled(true);
    codeView_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
        ui::tiedTo(*this, std::function<void(ui::GestureRecognizer&)>([this](ui::GestureRecognizer& tap) {
            // The point is taken in the superview's coordinates, since handleSingleTap compares it
            // with the height of the whole view and not with that of the code.
            handleSingleTap(tap.locationInView(codeView_->superview()));
        }))));
    root.addSubview(codeView_);

    // Two lines: the caption is wider than the phone-sized window in one.
    lblText_ = std::make_shared<ui::Label>(ui::Rect(10, 20 + kCodeSide + 10, bounds.width() - 20, 48));
    lblText_->setTextAlignment(ui::TextAlignment::Center);
    lblText_->setNumberOfLines(2);
    lblText_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    lblText_->setText(isZavrelInstall ? L("Scan the QRCode above to install Zavrel")
                                      : L("Scan the QRCode above to add me on Zavrel"));
    root.addSubview(lblText_);

    using Item = screens::UIMenuBarItem;
    // Turns a member function into a callback tied to this screen, for the bar's items and the
    // navigation button alike.
    auto act = [this](void (QRCodeGenerator::*action)()) {
        return ui::tiedTo(*this, std::function<void()>([this, action] { (this->*action)(); }));
    };
    // Made here but not shown: actionBtnTouched puts it up along the bottom edge and takes it
    // down.
    shareMenuBar_ = std::make_shared<screens::UIMenuBar>(
        ui::Rect(0, bounds.height() - kShareBarHeight, bounds.width(), kShareBarHeight),
        std::vector<screens::UIMenuBarItemPtr>{
            std::make_shared<Item>(L("Save"), act(&QRCodeGenerator::saveImage),
                                   barPicture("action_save_image.png", "document-save-symbolic")),
            std::make_shared<Item>(L("Facebbok"), act(&QRCodeGenerator::sendFacebook),
                                   barPicture("action_facebook.png", "user-available-symbolic")),
            std::make_shared<Item>(L("Twitter"), act(&QRCodeGenerator::sendTwitter),
                                   barPicture("action_twitter.png", "mail-send-symbolic")),
            std::make_shared<Item>(L("Email"), act(&QRCodeGenerator::sendEmail),
                                   barPicture("action_email.png", "mail-message-new-symbolic")),
        });
    shareMenuBar_->setDelegate(this);
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::BarButtonSystemItem::Action, act(&QRCodeGenerator::actionBtnTouched)));
}

// The bar goes with the screen, and the flag with it, so the first tap after a return shows the
// bar again.
void QRCodeGenerator::viewWillDisappear(bool) {
    dismissShareMenuBar();
}

// Can be called at any time, also before the view has loaded or when the bar is down: the bar is
// only touched while it is shown.
void QRCodeGenerator::dismissShareMenuBar() {
    if (showShareMenuBar_ && shareMenuBar_) shareMenuBar_->dismiss();
    showShareMenuBar_ = false;
}

// Ignores taps in the strip at the bottom where the share bar lies. With a view 480 high and a bar
// of 50, y = 429 toggles the bar and y = 430 does not.
void QRCodeGenerator::handleSingleTap(ui::Point inParent) {
    if (inParent.y < view()->bounds().height() - kShareBarHeight) actionBtnTouched();
}

void QRCodeGenerator::actionBtnTouched() {
    if (!shareMenuBar_) return;
    if (showShareMenuBar_)
        shareMenuBar_->dismiss();
    else
        shareMenuBar_->show(view()); // above the tab bar when the screen lies under one
    // The flag is this class's only record of whether the bar is up, so each show or dismissal has
    // to be matched by a change here or in dismissShareMenuBar.
    showShareMenuBar_ = !showShareMenuBar_;
}

void QRCodeGenerator::saveImage() {
    dismissShareMenuBar();
    if (saving_) return; // one save at a time
    namespace fs = std::filesystem;
    // The sheet stays while the picture is written off the main thread.
    saving_ = ui::ActionSheet::create(L("Processing, please wait......"), nullptr, "", "", {});
    saving_->setPresenter(*this);
    saving_->showInView(view());
    // Runs on the main thread with the path of the written file, or an empty one on failure.
    // savedPath_ changes only on success, so it keeps naming the last picture saved.
    auto done = ui::tiedTo(*this, [this](std::string path) {
        if (saving_) saving_->dismissWithClickedButtonIndex(-1, true);
        saving_.reset();
        if (!path.empty()) savedPath_ = path;
        ui::AlertView::create(L("Save image"),
                              path.empty() ? L("Failed to save image") : L("Successful to save image"),
                              nullptr, L("OK"))
            ->show();
    });
    // The worker gets its own folder, image and callback and uses neither this nor host_, so the
    // screen may close while it writes. The lambda is mutable because done is moved on to the main
    // thread.
    std::thread([folder = fs::path(host_->picturesFolder()), image = codeImage_, done]() mutable {
        std::error_code ec;
        fs::create_directories(folder, ec);
        // Never over an earlier picture.
        fs::path path;
        // Takes the first free number: with QRCode-1.png and QRCode-2.png in the folder, the new
        // picture becomes QRCode-3.png.
        for (int n = 1; n < 10000; ++n) {
            path = folder / ("QRCode-" + std::to_string(n) + ".png");
            if (!fs::exists(path, ec)) break;
        }
        // A code that could not be made counts as a failed save and ends in the same alert.
        const bool saved = !image.isNull() && image.save(path.string());
        foundation::dispatchMain(
            [done = std::move(done), path = saved ? path.string() : std::string()] { done(path); });
    }).detach();
}

void QRCodeGenerator::sendFacebook() {
    // The host is asked until it returns an account object, which is then kept; whether a user is
    // linked is tested at each call, so an account linked later is noticed.
    if (!facebook_) facebook_ = host_->facebook();
    if (!facebook_ || !screens::chat::facebookLinked(facebook_->linkedUserName())) {
        showAlertMessage(L("There are no Facebook accounts configured. You can bound an account in Profile."),
                         L("No Facebook Accounts"));
        return;
    }
    // One fixed name in the temporary folder, so each post replaces the picture of the one before.
    const std::string picture = foundation::temporaryDirectory() + "/QRCode-post.png";
    if (codeImage_.isNull() || !codeImage_.save(picture)) {
        TSK_DEBUG_ERROR("QR code: the picture to post could not be written");
        return;
    }
    // Made on first use from the object facebook_ holds, then reused, so facebook_ must not be
    // replaced while the posting exists.
    if (!facebookPosting_) facebookPosting_ = std::make_unique<screens::chat::FacebookPosting>(*facebook_);
    facebookPosting_->shareFacebookWithImage(picture);
}

void QRCodeGenerator::sendTwitter() {
    dismissShareMenuBar();
    const auto accounts = host_->twitterAccounts();
    // Only the first account is used, and one without a client is treated like none. The empty
    // test has to come first, as front() on an empty list is undefined.
    if (accounts.empty() || !accounts.front().client) {
        showAlertMessage(L("There are no Twitter accounts configured. You can add or create a Twitter "
                           "account in Settings."),
                         L("No Twitter Accounts"));
        return;
    }
    const std::string text =
        isZavrelInstall ? L("Scan the QRCode to install Zavrel") : L("Scan the QRCode to add me on Zavrel");
    auto composer = TwitterUtils().sendTweetWithText(text, *this, accounts.front().client);
    // The text goes in when the composer is made and the picture afterwards; without a composer
    // there is nothing to attach it to.
    if (composer) composer->setPicture(codeImage_);
}

void QRCodeGenerator::sendEmail() {
    dismissShareMenuBar();
    std::error_code ec;
    // The process id in the folder name keeps two running copies of the program from overwriting
    // each other's attachment, whose file name is fixed.
    const auto folder =
        std::filesystem::temp_directory_path(ec) / ("zavrel-qr-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder, ec);
    const std::string attachment = (folder / "iZavrel.png").string();
    // Also catches a folder that could not be created: its error code is not read, but writing
    // into it then fails here.
    if (codeImage_.isNull() || !codeImage_.save(attachment)) {
        TSK_DEBUG_ERROR("QR code: the attachment could not be written");
        return;
    }
    const std::string body =
        isZavrelInstall ? L("Scan the QRCode to install Zavrel") : L("Scan the QRCode to add me on Zavrel");
    if (host_->sendMail("Message from Zavrel", body, attachment)) tsk_system_log("It's away!");
}

// Takes the message first and the title second, the reverse of AlertView::create; both are
// strings, so a mix-up would compile.
void QRCodeGenerator::showAlertMessage(const std::string& message, const std::string& title) {
    ui::AlertView::create(title, message, nullptr, L("OK"))->show();
}

} // namespace zavrel::sharing
