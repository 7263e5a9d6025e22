/*
 * Makes the sharing page of a call through a replaceable factory, and builds the plain page used
 * while no factory is set. The group may arrive before or after the view loads, so setGroup stores
 * it at any time and loadView applies a stored one again.
 */
#include "screens/call/CallSharingScreen.h"

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/View.h"
#include "screens/call/CallScreenStyle.h"

namespace zavrel::call {

namespace {
// Built on first use, so setFactory works even during static initialisation. While unset it tests
// false, which is how make knows to use the plain page.
CallSharingScreen::Factory& factory() {
    static CallSharingScreen::Factory f;
    return f;
}
} // namespace

std::shared_ptr<CallSharingScreen> CallSharingScreen::make(SharingKind kind) {
    if (factory()) return factory()(kind);
    return std::make_shared<CallSharingScreenStandIn>(kind);
}

void CallSharingScreen::setFactory(Factory f) {
    factory() = std::move(f);
}

void CallSharingScreenStandIn::loadView() {
    auto v = std::make_shared<ui::View>(ui::Rect{0, 0, style::kScreenWidth, style::kPageHeight});
    v->setBackgroundColor(ui::Color::white(0.95));
    auto title = std::make_shared<ui::Label>(ui::Rect{10, 40, 300, 30});
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setFont(ui::Font::boldSystemFont(18));
    title->setText(ui::localized(kind() == SharingKind::Whiteboard ? "Whiteboard" : "Documents"));
    groupLabel_ = std::make_shared<ui::Label>(ui::Rect{10, 80, 300, 40});
    groupLabel_->setTextAlignment(ui::TextAlignment::Center);
    groupLabel_->setTextColor(ui::Color::gray());
    auto close = std::make_shared<ui::Button>(ui::Rect{110, 140, 100, 40});
    close->setTitle(ui::localized("Close"));
    close->setTitleColor(ui::Color::rgb(0, 122, 255));
    close->addTarget(
        *this, [this] { dismissViewController(true); }, ui::TouchUpInside);
    v->addSubview(title);
    v->addSubview(groupLabel_);
    v->addSubview(close);
    setView(v);
    if (group()) setGroup(*group());
}

// The label is null until loadView has run; before that only the stored group changes. Group "g1"
// on host "h", port 80, reads "g1 @ h:80".
void CallSharingScreenStandIn::setGroup(const WhiteboardGroup& g) {
    CallSharingScreen::setGroup(g);
    if (groupLabel_) groupLabel_->setText(g.group + " @ " + g.host + ":" + std::to_string(g.port));
}

} // namespace zavrel::call
