// The chat screen's host over the engine: the history service, the message manager (SIP MESSAGE one
// to one, the room otherwise), the chat service for typing notices and receipts, and the user defaults.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/HookList.h"
#include "screens/chat/ChatHost.h"

namespace zavrel::engine {
class NgnHistoryService;
}
namespace zavrel::messaging {
class iZavrelMessageManager;
}

namespace zavrel::screens::chat {

// The photo album: "zavrel" in the desktop's pictures folder, or in the data folder when one is set
// (tests, second windows). The picture viewer and the long-press menu's Save both write there.
std::string chatPhotoAlbumFolder();

class EngineChatHost : public ChatHost {
public:
    struct Hooks {
        std::function<std::optional<ChatContact>(const std::string& party)> contact;
        std::function<std::string()> ownDisplayName, ownId, ownAvatar;
        std::function<std::string(const std::string& room)> roomSubject;
        std::function<int(const std::string& room)> roomParticipants;
        // Sends a typing notice ("composing" or "paused") and a "displayed" receipt over XMPP.
        std::function<void(const std::string& party, const std::string& state, bool room)> chatState;
        std::function<void(const std::string& msgId, const std::string& party)> displayed;
        // The web base URL with a path; by default the SIP service's.
        std::function<std::string(const std::string& path)> webUrl;
        // The contact picker that forwards go through (none: forwarding offers no one).
        std::function<void(std::function<void(const std::string&, const std::string&)>)> pickContact;
        // Opens a web address in the desktop's browser.
        std::function<void(const std::string& url)> openUrl;
        // The callbacks the wiring gives, as (name, set?).
        ui::HookList hooks() const {
            return {ui::hook("contact", contact),
                    ui::hook("ownDisplayName", ownDisplayName),
                    ui::hook("ownId", ownId),
                    ui::hook("ownAvatar", ownAvatar),
                    ui::hook("roomSubject", roomSubject),
                    ui::hook("roomParticipants", roomParticipants),
                    ui::hook("chatState", chatState),
                    ui::hook("displayed", displayed),
                    ui::hook("webUrl", webUrl),
                    ui::hook("pickContact", pickContact),
                    ui::hook("openUrl", openUrl)};
        }
    };

    EngineChatHost(std::shared_ptr<engine::NgnHistoryService> history,
                   messaging::iZavrelMessageManager& manager, Hooks hooks);

    std::vector<ChatMessage> chatEvents() override;
    double now() override;
    std::optional<ChatContact> contactFor(const std::string& party) override;
    std::string ownDisplayName() override;
    std::string ownId() override;
    std::string ownAvatar() override;
    std::string roomSubject(const std::string& room) override;
    int roomParticipants(const std::string& room) override;
    std::string dayText(double start) override;
    std::string timeText(double start) override;
    std::string fullDateText(double start) override;
    bool sendText(const std::string& party, const std::string& text, double schedule) override;
    std::string dataFolder() override;
    void sendChatState(const std::string& party, const std::string& state, bool room) override;
    void markSeen(const ChatMessage& message, bool sendReceipt) override;
    void markRead(const ChatMessage& message) override;
    std::string storedText(const std::string& key) override;
    void storeText(const std::string& key, const std::string& value) override;
    std::string mediaFolder() override;
    std::string mediaWebBase() override;
    bool sendMedia(const std::string& party, const std::string& type, const std::string& fileName,
                   const std::string& caption, double schedule) override;
    ChatMediaFileInfo mediaFileOf(const ChatMessage& message) override;
    std::optional<ChatMessage> storedMessage(int64_t id) override;
    MediaTransfers* mediaTransfers() override;
    void retryUpload(int64_t id, double schedule) override;
    void retryDownload(int64_t id) override;
    void resendText(int64_t id) override;
    std::string photoAlbumFolder() override;
    void pickContact(std::function<void(const std::string&, const std::string&)> done) override;
    bool forwardMessage(int64_t id, const std::string& party) override;
    // From the settings "LOCATION_POSITION" ("lat,lon"), "MAP_TILES_STANDARD", "MAP_TILES_SATELLITE",
    // "MAP_TILES_HYBRID", "MAP_GEOCODER_URL" and "MAP_DIRECTIONS_URL".
    std::optional<LocationCoordinate> currentPosition() override;
    MapSettings mapSettings() override;
    bool sendLocation(const std::string& party, const LocationCoordinate& c,
                      const std::vector<uint8_t>& png) override;
    void openUrl(const std::string& url) override;

    // The party whose messages chatEvents() returns.
    void setParty(const std::string& party) { party_ = party; }

private:
    std::shared_ptr<engine::NgnHistoryService> history_;
    messaging::iZavrelMessageManager& manager_;
    Hooks hooks_;
    std::string party_;
    std::unique_ptr<MediaTransfers> transfers_;
};

} // namespace zavrel::screens::chat
