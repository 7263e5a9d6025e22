// The chat page of a one-to-one call: the chat screen of the Messages tab, for the call's peer, as a
// child filling the page. The chat is on screen only while the page is in view.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "screens/call/ChatPage.h"

namespace zavrel::screens {
namespace chat {
class ChatViewController;
class EngineChatHost;
class EngineGroupChatHost;
} // namespace chat

class ChatCallActions;
class ChatBubbleActions;
class ChatMessageActions;
class ChatShareActions;

class CallChatPage : public call::ChatPage {
public:
    // What the page's chat reaches beside its messages: the invitation replies, the long-press menu's
    // actions, share mode and the room side (each may be null: that part then does nothing).
    struct Hosts {
        std::unique_ptr<ChatBubbleActions> bubbles;
        std::unique_ptr<ChatMessageActions> messages;
        std::unique_ptr<ChatShareActions> share;
        std::unique_ptr<chat::EngineGroupChatHost> room;
    };
    explicit CallChatPage(std::unique_ptr<chat::EngineChatHost> host, Hosts hosts = {});
    ~CallChatPage() override;

    void loadView() override;
    void setRemoteParty(const std::string& party) override;
    void handleViewAppearEvent(bool appearing) override;
    void setIsNeedScrollToBottom(bool need) override { needScroll_ = need; }
    void scrollToBottom(bool animated) override;
    bool showMenuBar() const override { return false; }
    void showFootMenuBar(bool show) override;
    // What lies over the chat goes first, then the page turns back to the call as "Return To Call" does.
    bool escapeKeyPressed() override;

    chat::ChatViewController* chatScreen() const { return screen_.get(); }

private:
    std::unique_ptr<chat::EngineChatHost> host_; // outlives the screen, which holds it by reference
    std::unique_ptr<ChatCallActions> calls_;     // likewise
    Hosts hosts_;                                // likewise
    std::shared_ptr<chat::ChatViewController> screen_;
    bool needScroll_ = false;
    bool inView_ = false;
};

} // namespace zavrel::screens
