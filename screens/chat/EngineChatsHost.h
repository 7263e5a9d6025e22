// The chats list's host over the engine: the history service, the user defaults for drafts, the
// date formatters; the rest (contacts, rooms, the buddy list, opening a chat) handed in as hooks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/HookList.h"
#include "screens/chat/ChatHost.h"
#include "screens/chat/ChatsHost.h"

namespace zavrel::engine {
// A forward declaration is enough for the shared_ptr member and keeps the engine's headers out of
// the screens that include this one.
class NgnHistoryService;
}

namespace zavrel::screens::chat {

class EngineChatsHost : public ChatsHost {
public:
    // Callbacks the application supplies. Each may be left empty, as the host tests it before
    // calling.
    struct Hooks {
        // Serves the row's name and avatar, the name match in searches, and the draft key.
        std::function<std::optional<ChatContact>(const std::string& party)> contact;
        std::function<std::string()> ownDisplayName;
        // When set, its answer is used as it is, even an empty one; the fallback to the party
        // applies just when the callback is missing.
        std::function<std::string(const std::string& room)> roomSubject;
        std::function<void(const std::string& party, const std::string& search)> openChat;
        std::function<bool(const std::string& party)> pushToTalkRunningIn;
        std::function<bool(const std::string& room)> roomPTTFlag;
        std::function<bool()> groupChatConnecting;
        std::function<void()> presentBuddyPicker;
        std::function<void(const std::string& badge)> setTabBadge;
        // Returns whether the forward was taken; unset counts as false.
        std::function<bool(const std::string& party)> forwardTo;
        std::function<void()> releaseForward;
        // The callbacks the wiring gives, as (name, set?).
        ui::HookList hooks() const {
            // Written out by hand: a callback added to the struct must be added here too, or it
            // will be missing from the list.
            return {ui::hook("contact", contact),
                    ui::hook("ownDisplayName", ownDisplayName),
                    ui::hook("roomSubject", roomSubject),
                    ui::hook("openChat", openChat),
                    ui::hook("pushToTalkRunningIn", pushToTalkRunningIn),
                    ui::hook("roomPTTFlag", roomPTTFlag),
                    ui::hook("groupChatConnecting", groupChatConnecting),
                    ui::hook("presentBuddyPicker", presentBuddyPicker),
                    ui::hook("setTabBadge", setTabBadge),
                    ui::hook("forwardTo", forwardTo),
                    ui::hook("releaseForward", releaseForward)};
        }
    };

    // history must not be null, since the methods dereference it unchecked. The hooks are moved in
    // and cannot be replaced later.
    EngineChatsHost(std::shared_ptr<engine::NgnHistoryService> history, Hooks hooks);

    std::vector<ChatEvent> chatEvents() override;
    // Returns at most one entry per party, newest first, ignoring case.
    std::vector<MessageHistoryEntry> searchMessages(const std::string& text) override;
    bool chatAutoErase() override;
    double now() override;
    std::optional<RowContact> contactFor(const std::string& party) override;
    std::string roomSubject(const std::string& party) override;
    // Reads the stored draft under a key made from the own display name, the contact's name and
    // main number, and the party. A change in one of these can therefore lead to another key.
    std::string draftFor(const std::string& party) override;
    // start is compared with now(), so it must be in seconds since the Unix epoch.
    std::string rowTime(double start) override;
    void openChat(const std::string& party, const std::string& searchString) override;
    void deleteConversation(const std::string& party) override;
    bool pushToTalkRunningIn(const std::string& party) override;
    bool roomPTTFlag(const std::string& party) override;
    bool groupChatConnecting() override;
    void presentBuddyPicker() override;
    void setTabBadge(const std::string& text) override;
    bool forwardTo(const std::string& party) override;
    void releaseForward() override;

private:
    // Shared ownership keeps the service alive for as long as the host exists.
    std::shared_ptr<engine::NgnHistoryService> history_;
    Hooks hooks_;
};

} // namespace zavrel::screens::chat
