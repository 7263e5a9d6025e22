#include "screens/sharing/QRCodeContentViewController.h"

#include "kit/base/tsk_debug.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/WebAddress.h"
#include "platform/ui/Font.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"

namespace zavrel::sharing {

namespace {
// A page that neither finishes nor fails within this time no longer holds the overlay.
constexpr double kLoadTimeoutSeconds = 30;
} // namespace

QRCodeContentViewController::QRCodeContentViewController() = default;

QRCodeContentViewController::~QRCodeContentViewController() {
    if (loading_) ui::ProgressHUD::dismissFor(*this);
}

void QRCodeContentViewController::viewDidLoad() {
    setTitle(ui::localized("QR Code"));
    ui::View& root = *view();
    root.setBackgroundColor(ui::Color::white());
    const ui::Rect bounds = root.bounds();
    txtVContent_ = std::make_shared<ui::TextView>(bounds);
    txtVContent_->setEditable(false);
    txtVContent_->setFont(ui::Font::systemFont(17));
    txtVContent_->setTextContainerInset({8, 8, 8, 8});
    root.addSubview(txtVContent_);
    if (!strURL_.empty() && !foundation::isWebAddress(strURL_)) {
        // Only a page on the web is loaded; any other address is shown as the text it is.
        TSK_DEBUG_WARN("QR code content: \"%s\" is not a web address, shown as text", strURL_.c_str());
        strTxtContent_ = strURL_;
        strURL_.clear();
    }
    if (strURL_.empty()) {
        txtVContent_->setText(strTxtContent_);
        return;
    }
    txtVContent_->setHidden(true);
    // The browser engine only for a page: a text needs none.
    wVQrcode_ = std::make_shared<ui::ScriptedWebView>(bounds);
    wVQrcode_->setDelegate(this);
    root.addSubview(wVQrcode_);
    loading_ = true;
    // The indicator leaves Back and Escape free: a page that never answers does not hold the window.
    ui::ProgressHUD::showFor(*this, ui::localized("Loading.. "));
    TSK_DEBUG_INFO("QR code content: loading %s", strURL_.c_str());
    wVQrcode_->loadURL(strURL_);
    foundation::Timer::scheduledTimer(
        kLoadTimeoutSeconds, false, ui::tiedTo(*this, [this](foundation::Timer&) {
            if (loading_) TSK_DEBUG_WARN("QR code content: %s timed out", strURL_.c_str());
            endLoad();
        }));
}

void QRCodeContentViewController::viewWillDisappear(bool) {
    if (loading_ && wVQrcode_) {
        TSK_DEBUG_INFO("QR code content: left while %s loaded, load stopped", strURL_.c_str());
        wVQrcode_->stopLoading();
    }
    endLoad();
}

bool QRCodeContentViewController::webViewShouldStartLoad(ui::ScriptedWebView&, const std::string& url,
                                                         ui::ScriptedNavigationType) {
    if (foundation::isWebAddress(url)) return true;
    TSK_DEBUG_WARN("QR code content: the page's way to \"%s\" was refused: not a web address", url.c_str());
    return false;
}

void QRCodeContentViewController::webViewDidFinishLoad(ui::ScriptedWebView&) {
    endLoad();
}

void QRCodeContentViewController::webViewDidFailLoad(ui::ScriptedWebView&, const std::string& error) {
    TSK_DEBUG_WARN("QR code content: %s", error.c_str());
    endLoad();
}

void QRCodeContentViewController::endLoad() {
    if (!loading_) return;
    loading_ = false;
    loadEnded_ = true;
    ui::ProgressHUD::dismissFor(*this);
}

} // namespace zavrel::sharing
