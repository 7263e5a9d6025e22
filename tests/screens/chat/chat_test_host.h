// The chat host the chat screen tests open their screens over: a fixed list of messages, a fixed clock
// and texts, and the contacts and room figures a test sets; sending and storing go nowhere.
#pragma once

#include <QApplication>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "screens/chat/BaloonCell.h"
#include "screens/chat/ChatHost.h"
#include "screens/chat/ChatViewController.h"

namespace zavrel::screens::chat::test {

// The day the tests' chats stand on, and three in the afternoon on it.
inline constexpr double kTestDay = 1000 * 86400.0;
inline constexpr double kTestAfternoon = kTestDay + 15 * 3600;

struct FakeChatHost : ChatHost {
    std::vector<ChatMessage> events;
    double clock = kTestDay;
    std::string clockText = "12:00";
    std::map<std::string, ChatContact> contacts{{"1002", {"Bob", "1002"}}};
    std::string subject;
    int participants = 3;
    std::string own = "1001";

    // The afternoon chat the bubble tests show: the peer without a contact unless a test adds one,
    // and two in a room.
    static FakeChatHost afternoon() {
        FakeChatHost host;
        host.clock = kTestAfternoon;
        host.clockText = "15:00";
        host.contacts.clear();
        host.participants = 2;
        return host;
    }

    std::vector<ChatMessage> chatEvents() override { return events; }
    double now() override { return clock; }
    std::optional<ChatContact> contactFor(const std::string& party) override {
        const auto found = contacts.find(party);
        return found == contacts.end() ? std::nullopt : std::optional<ChatContact>(found->second);
    }
    std::string ownDisplayName() override { return "Alice"; }
    std::string ownId() override { return own; }
    std::string roomSubject(const std::string&) override { return subject; }
    int roomParticipants(const std::string&) override { return participants; }
    std::string dayText(double) override { return "day"; }
    std::string timeText(double) override { return clockText; }
    std::string fullDateText(double) override { return "Day"; }
    bool sendText(const std::string&, const std::string&, double) override { return true; }
    void sendChatState(const std::string&, const std::string&, bool) override {}
    void markSeen(const ChatMessage&, bool) override {}
    std::string storedText(const std::string&) override { return ""; }
    void storeText(const std::string&, const std::string&) override {}
};

// The bubble of an open chat screen's row, scrolled into view at `position`; null when the row is not
// a bubble.
inline BaloonCell* bubbleAt(ChatViewController& screen, int row, ui::TableViewScrollPosition position) {
    screen.tableView()->scrollToRowAtIndexPath(ui::IndexPath{0, row}, position, false);
    QApplication::processEvents();
    return dynamic_cast<BaloonCell*>(screen.tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
}

} // namespace zavrel::screens::chat::test
