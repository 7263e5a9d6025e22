// What the chat screen needs from the rest of the application: the party's stored messages, contacts
// and rooms, sending, typing notices, receipts and the stored drafts. The window hands in the real
// one; tests a recording fake.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/chat/ChatMessageList.h"
#include "screens/chat/LocationText.h"
#include "screens/chat/MediaTransfers.h"

namespace zavrel::screens::chat {

// A media message's file as the bubble needs it.
struct ChatMediaFileInfo {
    bool hasLocalPath = false; // the message names a local file at all
    std::string path;
    bool present = false;  // the file exists
    std::string thumbnail; // a picture's or map's thumbnail file, made when missing ("" for none)
};

struct ChatContact {
    std::string displayName;
    std::string mainNumber;
    std::string avatarPath{}; // the contact's local picture ("" for none)
};

class ChatHost {
public:
    virtual ~ChatHost() = default;
    virtual std::vector<ChatMessage> chatEvents() = 0;
    virtual double now() = 0;
    virtual std::optional<ChatContact> contactFor(const std::string& party) = 0;
    virtual std::string ownDisplayName() = 0;
    virtual std::string ownId() = 0;
    // The user's own picture file ("" for none).
    virtual std::string ownAvatar() { return {}; }
    virtual std::string roomSubject(const std::string& room) = 0;
    virtual int roomParticipants(const std::string& room) = 0;
    // Day, time and full-date texts of a start time.
    virtual std::string dayText(double start) = 0;
    virtual std::string timeText(double start) = 0;
    virtual std::string fullDateText(double start) = 0;
    // Stores a text in the history and sends it (SIP MESSAGE one to one, the room otherwise); false
    // when it could not be stored, and so was not sent.
    virtual bool sendText(const std::string& party, const std::string& text, double schedule) = 0;
    // The folder the history is kept in, named when a text cannot be stored ("" when unknown).
    virtual std::string dataFolder() { return {}; }
    // "composing" or "paused".
    virtual void sendChatState(const std::string& party, const std::string& state, bool room) = 0;
    // A message drawn for the first time: stored as seen; a one-to-one one answers "displayed".
    virtual void markSeen(const ChatMessage& message, bool sendReceipt) = 0;
    // A message read while none of its rows shows (above the rows in sight, before the page): stored
    // as seen, its "displayed" owed until a row of it shows.
    virtual void markRead(const ChatMessage& message) { markSeen(message, false); }
    // The user's stored texts (drafts, schedule state).
    virtual std::string storedText(const std::string& key) = 0;
    virtual void storeText(const std::string& key, const std::string& value) = 0;

    // Chat media; a host without them sends none. The folder media files are written to (with its
    // final slash), and the web base their addresses start with.
    virtual std::string mediaFolder() { return {}; }
    virtual std::string mediaWebBase() { return {}; }
    // Stores an own media message of `type` ("image", "media", "audio" or "vcard") whose file was
    // written to the media folder as fileName; its bubble then uploads it. False when nothing was
    // stored.
    virtual bool sendMedia(const std::string& /*party*/, const std::string& /*type*/,
                           const std::string& /*fileName*/, const std::string& /*caption*/,
                           double /*schedule*/) {
        return false;
    }
    virtual ChatMediaFileInfo mediaFileOf(const ChatMessage&) { return {}; }
    // The stored message now (a transfer may have changed it since the list was read).
    virtual std::optional<ChatMessage> storedMessage(int64_t /*id*/) { return std::nullopt; }
    virtual MediaTransfers* mediaTransfers() { return nullptr; }
    // The retry sheets' "Try Again": an upload (statuses back to new, the schedule kept or replaced)
    // or a download (the message back to incoming), stored at once.
    virtual void retryUpload(int64_t /*id*/, double /*schedule*/) {}
    virtual void retryDownload(int64_t /*id*/) {}
    // A failed text's "Try Again": sent once more as it was, and stored with its new status.
    virtual void resendText(int64_t /*id*/) {}
    // The picture viewer's share menu: the photo album's folder ("" for none), a contact to forward to
    // (done hears its party and name; never when the person cancels), and the forward itself (true
    // once it went out).
    virtual std::string photoAlbumFolder() { return {}; }
    virtual void
    pickContact(std::function<void(const std::string& party, const std::string& name)> /*done*/) {}
    virtual bool forwardMessage(int64_t /*id*/, const std::string& /*party*/) { return false; }
    // Locations: this machine's configured position (none: location services are off), the map's
    // sources, sending a picked place with its map picture (PNG), and opening a web address.
    virtual std::optional<LocationCoordinate> currentPosition() { return std::nullopt; }
    virtual MapSettings mapSettings() { return {}; }
    virtual bool sendLocation(const std::string& /*party*/, const LocationCoordinate&,
                              const std::vector<uint8_t>& /*png*/) {
        return false;
    }
    virtual void openUrl(const std::string& /*url*/) {}
};

} // namespace zavrel::screens::chat
