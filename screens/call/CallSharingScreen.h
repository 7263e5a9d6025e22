// The whiteboard and the document screen of a call, as the call pages reach them. Those screens come
// later; until then a plain page stands in (what it would open, the group, and a Close button), made
// by a factory the whiteboard feature replaces.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"
#include "screens/call/CallInvitations.h"

namespace ui {
class Label;
}

namespace zavrel::call {

enum class SharingKind { Whiteboard, Documents };

class CallSharingScreen : public ui::ViewController {
public:
    explicit CallSharingScreen(SharingKind kind) : kind_(kind) {}
    SharingKind kind() const { return kind_; }

    // server, port, group (groupname), groupPass and exHost, once fetched.
    const std::optional<WhiteboardGroup>& group() const { return group_; }
    virtual void setGroup(const WhiteboardGroup& group) { group_ = group; }
    // The caller fields of the whiteboard.
    bool isFromCall = false, isPartner = false;
    std::string remoteParty;
    // The whiteboard leaves its group.
    virtual void exit() { exited_ = true; }
    bool exited() const { return exited_; }

    using Factory = std::function<std::shared_ptr<CallSharingScreen>(SharingKind)>;
    static std::shared_ptr<CallSharingScreen> make(SharingKind kind);
    static void setFactory(Factory factory);

private:
    SharingKind kind_;
    std::optional<WhiteboardGroup> group_;
    bool exited_ = false;
};

class CallSharingScreenStandIn : public CallSharingScreen {
public:
    using CallSharingScreen::CallSharingScreen;
    void loadView() override;
    void setGroup(const WhiteboardGroup& group) override;

private:
    std::shared_ptr<ui::Label> groupLabel_;
};

} // namespace zavrel::call
