// The whiteboard as a call page opens it: the whiteboard screen held inside the call's sharing screen,
// joined to the group the call's web service gave, closed with the call.
#pragma once

#include <memory>

#include "screens/call/CallSharingScreen.h"
#include "whiteboard/screens/WhiteBoardViewController.h"

namespace zavrel::call {

class CallWhiteboardScreen : public CallSharingScreen {
public:
    // `account`: the signed-in user's name and identity, which mark the user's own commands.
    explicit CallWhiteboardScreen(whiteboard::WbSessionConfig account);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setGroup(const WhiteboardGroup& group) override;
    void exit() override;
    // The whiteboard fills this screen: the Escape key is its own.
    bool escapeKeyPressed() override { return whiteboard_->escapeKeyPressed(); }

    whiteboard::WhiteBoardViewController& whiteboard() { return *whiteboard_; }

private:
    std::shared_ptr<whiteboard::WhiteBoardViewController> whiteboard_;
};

} // namespace zavrel::call
