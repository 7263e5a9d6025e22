/*
 * Holds the whiteboard controller as a child that fills the sharing screen, and passes the group,
 * the caller fields and the exit on to it. The child exists from construction, so setGroup and
 * exit work before the view is loaded.
 */
#include "screens/call/CallWhiteboardScreen.h"

#include "platform/ui/View.h"
#include "screens/call/CallScreenStyle.h"

namespace zavrel::call {

CallWhiteboardScreen::CallWhiteboardScreen(whiteboard::WbSessionConfig account)
    : CallSharingScreen(SharingKind::Whiteboard),
      whiteboard_(std::make_shared<whiteboard::WhiteBoardViewController>(std::move(account))) {
    // Closing acts only while this screen is presented; otherwise there is nothing to dismiss.
    whiteboard_->onClose = [this] {
        if (presentingViewController()) dismissViewController(true);
    };
}

void CallWhiteboardScreen::loadView() {
    auto v = std::make_shared<ui::View>(ui::Rect{0, 0, style::kScreenWidth, style::kPageHeight});
    v->setBackgroundColor(ui::Color::black());
    setView(v);
    addChildViewController(whiteboard_);
    v->addSubview(whiteboard_->viewPtr());
}

// The whiteboard's own appearance follows (a child's is passed on by the layer).
void CallWhiteboardScreen::viewWillAppear(bool) {
    // These are plain fields copied on appearance: a value changed while the screen is showing
    // reaches the whiteboard only when it next appears.
    whiteboard_->isFromCall = isFromCall;
    whiteboard_->isPartner = isPartner;
    whiteboard_->remoteParty = remoteParty;
}

void CallWhiteboardScreen::setGroup(const WhiteboardGroup& g) {
    CallSharingScreen::setGroup(g);
    whiteboard_->setServer(g.host);
    whiteboard_->setPort(g.port);
    whiteboard_->setGroup(g.group);
    whiteboard_->setGroupPass(g.password);
    whiteboard_->setExHost(g.externalHost);
}

void CallWhiteboardScreen::exit() {
    CallSharingScreen::exit();
    whiteboard_->exit();
}

} // namespace zavrel::call
