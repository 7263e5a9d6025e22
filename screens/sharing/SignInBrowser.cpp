/*
 * Hands a sign-in address to an opener and falls back to a log line and an alert when it reports
 * failure. Both public functions share one helper, whose null result means the page was opened;
 * they differ in whether the alert gets a presenter and is handed back.
 */
#include "screens/sharing/SignInBrowser.h"

#include "kit/base/tsk_debug.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace zavrel::sharing {

namespace {
std::shared_ptr<ui::AlertView> openOrTell(const ui::Object* screen, const std::string& url,
                                          const std::function<bool(const std::string&)>& open) {
    const bool opened = open ? open(url) : ui::Application::sharedApplication().openURL(url);
    if (opened) return nullptr;
    tsk_system_warn("No browser could be opened; to sign in, open %s\n", url.c_str());
    auto alert =
        ui::AlertView::create(ui::localized("No browser could be opened"),
                              ui::localized("To sign in, open this address in a browser:") + "\n\n" + url,
                              nullptr, ui::localized("OK"), {ui::localized("Copy")});
    // The address is long: it goes to the clipboard whole, to paste into a browser.
    alert->onClick = [url](int index) {
        // The address is captured by value because the click comes after this call has returned.
        // Index 1 is Copy; OK needs no action.
        if (index == 1) ui::Pasteboard::setString(url);
    };
    if (screen) alert->setPresenter(*screen);
    alert->show();
    return alert;
}
} // namespace

bool openSignInPage(const std::string& url, const std::function<bool(const std::string&)>& open) {
    // The alert's pointer is dropped here, so a caller that must dismiss it later needs
    // openSignInPageFor.
    return !openOrTell(nullptr, url, open);
}

std::shared_ptr<ui::AlertView> openSignInPageFor(const ui::Object& screen, const std::string& url,
                                                 const std::function<bool(const std::string&)>& open) {
    return openOrTell(&screen, url, open);
}

} // namespace zavrel::sharing
