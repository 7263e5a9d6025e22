/*
 * Carries out a bubble's actions against the stored history. A ChatMessage is only the screen's
 * copy, so forwarding and saving first go through eventOf() to fetch the stored event by id, while
 * deletion passes the id straight on. Picking people and sending are left to the hooks given at
 * construction. A null history or an unset hook makes the action do nothing or return false.
 */
#include "screens/chat/ChatMessageActions.h"

#include <filesystem>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "screens/chat/BubbleLayout.h"
#include "screens/chat/EngineChatHost.h"

namespace zavrel::screens {

namespace fs = std::filesystem;

ChatMessageActions::ChatMessageActions(std::shared_ptr<engine::NgnHistoryService> history, Hooks hooks)
    : history_(std::move(history)), hooks_(std::move(hooks)) {}

bool ChatMessageActions::saveMediaFile(const std::string& localFile, bool vcard,
                                       const std::string& savedFolder, const std::string& contactsFolder) {
    std::error_code error;
    // The error_code overloads are used throughout, so file system failures end in false rather
    // than an exception.
    if (localFile.empty() || !fs::is_regular_file(localFile, error)) return false;
    const fs::path folder = vcard ? contactsFolder : savedFolder;
    // A failure here is not checked on its own: without the folder the copy below fails and
    // reports it.
    fs::create_directories(folder, error);
    const fs::path source(localFile);
    // A new name: nothing already there is overwritten.
    fs::path target = folder / source.filename();
    if (vcard) target.replace_extension(".vcf");
    // Numbers start at 2 and rise until a name is free: with "card.vcf" and "card-2.vcf" present,
    // the copy becomes "card-3.vcf". Each try starts from the source's stem, so suffixes don't
    // pile up.
    for (int n = 2; fs::exists(target, error); ++n)
        target = folder / (source.stem().string() + "-" + std::to_string(n) +
                           (vcard ? std::string(".vcf") : source.extension().string()));
    return fs::copy_file(source, target, error) && !error;
}

std::shared_ptr<engine::NgnHistorySMSEvent> ChatMessageActions::eventOf(const chat::ChatMessage& message) {
    // The cast gives null both for an unknown id and for an event of another type, so callers need
    // a single null check.
    return history_ ? std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history_->eventWithId(message.id))
                    : nullptr;
}

void ChatMessageActions::copyText(const std::string& text) {
    ui::Pasteboard::setString(text);
}

void ChatMessageActions::pickForwardTargets(
    ui::ViewController& over, std::function<void(const std::vector<chat::ForwardTarget>&)> chosen) {
    // Without a pick hook, chosen is dropped uncalled.
    if (hooks_.pick) hooks_.pick(over, std::move(chosen));
}

bool ChatMessageActions::forwardMessage(const chat::ChatMessage& message, const std::string& xtarnId) {
    auto event = eventOf(message);
    // False covers an event no longer in the history, an unset hook and a failed send alike; the
    // caller can't tell them apart.
    return event && hooks_.forward && hooks_.forward(event, xtarnId);
}

void ChatMessageActions::forwardIntoNewRoom(const chat::ChatMessage& message,
                                            const std::vector<chat::ForwardTarget>& people) {
    if (auto event = eventOf(message); event && hooks_.forwardIntoNewRoom)
        hooks_.forwardIntoNewRoom(event, people);
}

void ChatMessageActions::deleteMessage(const chat::ChatMessage& message) {
    if (history_) history_->deleteEventWithId(message.id);
}

bool ChatMessageActions::saveMedia(const chat::ChatMessage& message) {
    auto event = eventOf(message);
    if (!event) return false;
    // Pictures and clips go where the picture viewer saves them; cards to the address book.
    const std::string documents = foundation::documentsDirectory();
    // The path comes from the stored event but the choice of folder from the message's kind. An
    // event with no local file passes an empty path, which saveMediaFile() turns into false.
    return saveMediaFile(event->getLocalMediaFile().value_or(std::string()),
                         (message.kind & chat::body_kind::vcard) != 0, chat::chatPhotoAlbumFolder(),
                         documents + "/Contacts");
}

bool ChatMessageActions::chatGroupMessage() {
    return foundation::UserDefaults::standardUserDefaults().boolForKey("chatgroupmessage");
}

} // namespace zavrel::screens
