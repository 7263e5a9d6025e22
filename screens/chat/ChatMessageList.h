// The chat screen's messages of one party apart from the table: the whole conversation, the visible
// page (the newest 20, doubling on each pull), the search hit and the filter on one sender's kind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zavrel::screens::chat {

// Media types of the chat screen: chat messages and whiteboard invitations.
constexpr int chatMediaMask = 0x84;

struct ChatMessage {
    int64_t id = 0;
    int mediaType = 4;
    std::string remoteParty;
    double start = 0;
    std::string text;
    std::string sender;
    int kind = 0;
    int status = 2;        // history status
    int messageStatus = 6; // delivery status
    bool seen = true;
    bool receiptOwed = false; // read while out of sight: its "displayed" goes when a row of it shows
    std::string msgId{};
    double schedule = 0;
    std::string content{};            // the raw body
    std::string cmdKey{}, cmdValue{}; // a command body's key and value ("friend", "invite")
    std::string location{};           // a location body's "lat,lon"
    bool mediaUploaded = false;       // the media body names the address its upload gave
};

class ChatMessageList {
public:
    static constexpr int kPageSize = 20;

    explicit ChatMessageList(std::string remoteParty = {}) : party_(std::move(remoteParty)) {}
    void setRemoteParty(std::string party) { party_ = std::move(party); }
    const std::string& remoteParty() const { return party_; }

    // Rebuilds from the history: the party's chat events oldest first; the page starts at the last
    // message whose text equals `search`, else holds the newest 20.
    void load(const std::vector<ChatMessage>& history, const std::string& search = {});
    // A pull: the page grows to 40, 80, ... Returns true once every message is visible.
    bool loadMore();
    // A new event of the history. False when it was left out (another party, or grouped away).
    bool add(const ChatMessage& event);
    // A removed event. False when it was not listed.
    bool remove(int64_t id);
    // A changed event (its status after a receipt, say) replaces the listed one. False when it is not
    // listed.
    bool update(const ChatMessage& event);
    // Marks a listed message seen, as a row of it shows. False when it was already, its receipt given.
    bool markSeen(int64_t id);
    // Marks a listed unseen message read while no row of it shows: its receipt is owed. False when it
    // was read already.
    bool markRead(int64_t id);
    // Shows only `by`'s sender's messages of its kind among that sender's; others stay.
    void group(const ChatMessage& by);
    // Back to the whole conversation.
    void ungroup(const std::vector<ChatMessage>& history);

    const std::vector<ChatMessage>& messages() const { return messages_; }
    const std::vector<ChatMessage>& visible() const { return visible_; }
    // Where the page starts in messages(); negative once every message is visible.
    long indexLoadMore() const { return indexLoadMore_; }
    bool allVisible() const { return visible_.size() == messages_.size(); }
    // The page starts at a search hit: the table shows its top, else its bottom.
    bool scrollsToTop() const { return hit_.has_value(); }
    bool isGroupMode() const { return groupedBy_.has_value(); }

    // Which visible rows start a new day (the date header), from each start's day text.
    std::vector<bool> showDates(const std::function<std::string(double)>& day) const;

private:
    bool belongs(const ChatMessage& e) const;
    void fillPage(long start);

    std::string party_;
    std::vector<ChatMessage> messages_, visible_;
    long indexLoadMore_ = 0;
    std::optional<size_t> hit_;
    std::optional<ChatMessage> groupedBy_;
};

} // namespace zavrel::screens::chat
