/*
 * Runs a version check in the background between two steps of interface work. The screen is
 * blocked and the indicator started first; the work step calls the check and collects version and
 * address, and the done step undoes the blocking and shows one of two alerts. The address travels
 * inside the result to the alert's button.
 */
#include "screens/shell/VersionCheckPrompt.h"

#include <memory>

#include "platform/ui/Alert.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/shell/OffMainThread.h"

namespace zavrel::screens {

namespace {

struct CheckResult {
    std::string version, url;
};

// Replaces the first "%@" and returns a text without one unchanged: "New: %@" with "2.1" gives
// "New: 2.1".
std::string fillIn(std::string format, const std::string& value) {
    const size_t at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

} // namespace

std::string bundleShortVersion() {
    return ZAVREL_SHORT_VERSION;
}

void runVersionCheck(const ui::Object& screen, ui::View* screenView, ui::ActivityIndicator* indicator,
                     const CheckVersion& check) {
    if (indicator) {
        indicator->setHidden(false);
        indicator->startAnimating();
    }
    if (screenView) screenView->setUserInteractionEnabled(false);
    // Holds its own copy of the check, because the work can run after runVersionCheck has
    // returned.
    std::function<CheckResult()> work = [check] {
        CheckResult r;
        if (check) r.version = check(r.url);
        return r;
    };
    std::function<void(CheckResult)> done = [screenView, indicator](CheckResult r) {
        if (indicator) {
            indicator->stopAnimating();
            indicator->setHidden(true);
        }
        if (screenView) screenView->setUserInteractionEnabled(true);
        // Without a check function the version also stays empty, so that case ends in this message
        // too.
        if (r.version.empty()) {
            ui::AlertView::create(ui::localized("System Update"),
                                  ui::localized("You are the newest version!"), nullptr, ui::localized("OK"))
                ->show();
            return;
        }
        auto alert = ui::AlertView::create(
            ui::localized("System Update"),
            fillIn(ui::localized("Found a new version, are you sure to update?\nThe new version: %@"),
                   r.version),
            nullptr, ui::localized("No"), {ui::localized("Update Now")});
        alert->setTag(100);
        alert->onClick = [url = r.url](int index) {
            // Index 1 is "Update Now"; "No" closes the alert without opening anything.
            if (index == 1) ui::Application::sharedApplication().openURL(url);
        };
        alert->show();
    };
    runOffMainThread(screen, std::move(work), std::move(done));
}

} // namespace zavrel::screens
