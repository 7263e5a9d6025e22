// A bubble's long-press actions over the engine: the desktop clipboard, forwarding through the
// message manager, deleting from the history, and saving media where the desktop keeps it: pictures
// and clips in "Saved" beside the application's data (the photo album's stand-in), a card as a new
// .vcf in the contacts folder, which the contacts follow.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/HookList.h"
#include "screens/chat/MessageActionsHost.h"

namespace zavrel::engine {
class NgnHistoryService;
class NgnHistorySMSEvent;
} // namespace zavrel::engine

namespace zavrel::screens {

class ChatMessageActions : public chat::MessageActionsHost {
public:
    struct Hooks {
        // The buddy list in multi-select over the chat screen.
        std::function<void(ui::ViewController& over,
                           std::function<void(const std::vector<chat::ForwardTarget>&)>)>
            pick;
        // A new room with the people, opened, holding the message to forward into it.
        std::function<void(std::shared_ptr<engine::NgnHistorySMSEvent>,
                           const std::vector<chat::ForwardTarget>&)>
            forwardIntoNewRoom;
        // Forwards to one person; true once it went out.
        std::function<bool(std::shared_ptr<engine::NgnHistorySMSEvent>, const std::string& xtarnId)> forward;
        // The callbacks the wiring gives, as (name, set?).
        ui::HookList hooks() const {
            return {ui::hook("pick", pick), ui::hook("forwardIntoNewRoom", forwardIntoNewRoom),
                    ui::hook("forward", forward)};
        }
    };
    ChatMessageActions(std::shared_ptr<engine::NgnHistoryService> history, Hooks hooks);

    // Copies a message's local media file: a card into contactsFolder under a new name, anything else
    // into savedFolder. False when there is no file or it cannot be copied.
    static bool saveMediaFile(const std::string& localFile, bool vcard, const std::string& savedFolder,
                              const std::string& contactsFolder);

    void copyText(const std::string& text) override;
    void pickForwardTargets(ui::ViewController& over,
                            std::function<void(const std::vector<chat::ForwardTarget>&)> chosen) override;
    bool forwardMessage(const chat::ChatMessage& message, const std::string& xtarnId) override;
    void forwardIntoNewRoom(const chat::ChatMessage& message,
                            const std::vector<chat::ForwardTarget>& people) override;
    void deleteMessage(const chat::ChatMessage& message) override;
    bool saveMedia(const chat::ChatMessage& message) override;
    bool chatGroupMessage() override;

private:
    std::shared_ptr<engine::NgnHistorySMSEvent> eventOf(const chat::ChatMessage& message);

    std::shared_ptr<engine::NgnHistoryService> history_;
    Hooks hooks_;
};

} // namespace zavrel::screens
