/*
 * Runs the blocking add-contact routine on a detached thread and brings its outcome back to the
 * main thread, where the parts tied to the screen are skipped once it is gone.
 */
#include "screens/contacts/AddContactForScreen.h"

#include <thread>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"

namespace zavrel::contacts {

void runAddContactFor(ui::ViewController& screen, std::shared_ptr<AddContactServices> services,
                      AddContactRequest request, std::function<void(bool added)> ended) {
    ui::ProgressHUD::showFor(screen, ui::localized("Adding..."), true);
    auto dismiss = ui::tiedTo(screen, [&screen] { ui::ProgressHUD::dismissFor(screen); });
    // Only the alert is not tied to the screen, so a refusal still shows after it has closed.
    auto answer = [dismiss, ended = ui::tiedTo(screen, std::move(ended))](const AddContactOutcome& outcome) {
        dismiss();
        const bool added = outcome.kind == AddContactOutcome::Kind::Added;
        if (!added) ui::AlertView::create(outcome.alertTitle, outcome.alertMessage, nullptr, "OK")->show();
        ended(added);
    };
    // Nothing joins this thread, so it owns its services and request and never touches the screen
    // itself.
    std::thread([services = std::move(services), request = std::move(request), answer] {
        const auto outcome = runAddContact(*services, request);
        foundation::dispatchMain([answer, outcome] { answer(outcome); });
    }).detach();
}

// Also false without a navigation controller, or when the pop removes nothing.
bool popIfInFront(ui::ViewController& screen) {
    auto* nav = screen.navigationController();
    if (!nav || nav->topViewController() != &screen) return false;
    return nav->popViewController(true) != nullptr;
}

} // namespace zavrel::contacts
