// The whiteboard session's effects drawn on a screen's view: the progress over a dark mask that takes
// every touch, the session's alerts (the group request's, a failed invitation), and the Invite alert
// whose Submit sends the invitation. The Connect and Invite buttons and the closing belong to the
// screen: it hears of them through the hooks. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Object.h"
#include "whiteboard/transport/WhiteBoardSession.h"

namespace ui {
class AlertView;
class Label;
class View;
} // namespace ui

namespace zavrel::whiteboard {

class WbSessionViewHost : public WbSessionHost, public ui::Object {
public:
    // Tag of the Invite alert's field.
    static constexpr int kInviteFieldTag = 102;

    // `view` is the screen's root view; it must outlive the host.
    explicit WbSessionViewHost(ui::View& view);
    ~WbSessionViewHost() override;

    // WbSessionHost.
    void showProgress(const std::string& text) override;
    void hideProgress() override;
    void setInviteEnabled(bool enabled) override;
    void setConnectTitle(const std::string& title) override;
    void showAlert(const std::string& title, const std::string& message) override;
    // Shown over the window, not tied to this host: it stays when the screen closes. With
    // holdJoinFailure it waits for showPendingJoinFailure (the screen's, once it has gone and the
    // window has its upright shape back), or for this host's end.
    void showJoinFailure(const std::string& title, const std::string& message) override;
    void showPendingJoinFailure();
    bool holdJoinFailure = false;
    void returnToCall() override;
    void showParticipants(const std::vector<WbParticipant>& participants) override;

    // The Invite button: the "Invite" alert with a "Zavrel id:" field, "Cancel" and "Submit". Submit
    // sends the invitation to the session's board. The session must outlive the alert (the alert
    // ends, sending nothing, when this host goes).
    void invite(WhiteBoardSession& session, WbMessenger messenger);

    // Hooks of the screen.
    std::function<void(bool)> onInviteEnabled;
    std::function<void(const std::string&)> onConnectTitle;
    std::function<void()> onReturnToCall;
    std::function<void(const std::vector<WbParticipant>&)> onParticipants;

    // What shows, for the screen and tests.
    bool progressShown() const { return mask_ != nullptr; }
    ui::View* progressMask() const { return mask_.get(); }
    std::string progressText() const;
    // The alert shown last while it is up, else null.
    std::shared_ptr<ui::AlertView> shownAlert() const;
    bool inviteEnabled() const { return inviteEnabled_; }
    std::string connectTitle() const { return connectTitle_; }

private:
    std::shared_ptr<ui::AlertView> present(std::shared_ptr<ui::AlertView> alert);

    ui::View& view_;
    std::shared_ptr<ui::View> mask_;
    std::shared_ptr<ui::Label> label_;
    std::weak_ptr<ui::AlertView> alert_;
    std::optional<std::pair<std::string, std::string>> pendingJoinFailure_; // title, message
    bool inviteEnabled_ = false;
    std::string connectTitle_ = "Connect";
};

} // namespace zavrel::whiteboard
