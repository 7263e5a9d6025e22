/*
 * Tracks the live delegate in one process-wide pointer and shows the simple alert.
 */
#include "screens/shell/ShellDelegate.h"

#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens {

namespace {

ShellDelegate* gShared = nullptr;

} // namespace

ShellDelegate::ShellDelegate() {
    gShared = this;
}

ShellDelegate::~ShellDelegate() {
    // If A is made and then B, A's end leaves B shared, while B's end leaves null, not A.
    if (gShared == this) gShared = nullptr;
}

ShellDelegate* ShellDelegate::shared() {
    return gShared;
}

void ShellDelegate::iZavrelAlert(const std::string& message) {
    auto alert = ui::AlertView::create(ui::localized("zavrel"), message, nullptr, ui::localized("OK"));
    alert->show();
}

} // namespace zavrel::screens
