// The chat page of a one-to-one call, as the conference page reaches it. The application installs a
// factory making the real chat screen; without one (the call screens alone) a plain page stands in
// (the peer's name and a note).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace ui {
class Label;
}

namespace zavrel::call {

class ChatPage : public ui::ViewController {
public:
    std::string remoteParty() const { return remoteParty_; }
    virtual void setRemoteParty(const std::string& party) { remoteParty_ = party; }
    // YES when the page comes into view in the conference page, NO when it leaves it.
    virtual void handleViewAppearEvent(bool appearing) { inView_ = appearing; }
    bool isInView() const { return inView_; }
    virtual void setIsNeedScrollToBottom(bool) {}
    virtual void scrollToBottom(bool) {}
    virtual bool showMenuBar() const { return false; }
    virtual void showFootMenuBar(bool) {}
    // The chat's "Return To Call": the conference page turns back to the call (set by it).
    std::function<void()> returnToCall;

    using Factory = std::function<std::shared_ptr<ChatPage>()>;
    static std::shared_ptr<ChatPage> make();
    static void setFactory(Factory factory);

private:
    std::string remoteParty_;
    bool inView_ = false;
};

// The stand-in: who the chat would be with.
class ChatPageStandIn : public ChatPage {
public:
    void loadView() override;
    void setRemoteParty(const std::string& party) override;

private:
    std::shared_ptr<ui::Label> title_;
};

} // namespace zavrel::call
