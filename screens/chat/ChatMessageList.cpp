/*
 * Keeps two lists of one party's messages: everything loaded, and the visible page, which is a
 * copy of its tail. load() sorts, filters and picks the first page, and loadMore() refills a
 * longer one from the full list. Because the page holds copies, each later change has to be made
 * in both lists or the next refill would bring back old data. Grouping removes messages from both,
 * so undoing it needs the history again.
 */
#include "screens/chat/ChatMessageList.h"

#include <algorithm>

namespace zavrel::screens::chat {

namespace {

// The first of `order`'s bits that `kind` has, or 0.
int firstBit(int kind, std::initializer_list<int> order) {
    // The order given decides when a kind has several bits: 0x06 with the order 0x02, 0x04 gives
    // 0x02.
    for (int bit : order)
        if (kind & bit) return bit;
    return 0;
}

} // namespace

bool ChatMessageList::belongs(const ChatMessage& e) const {
    return (e.mediaType & chatMediaMask) != 0 && e.remoteParty == party_;
}

void ChatMessageList::fillPage(long start) {
    indexLoadMore_ = start;
    visible_.clear();
    // A negative start means the page would reach past the oldest message, so everything is shown;
    // the sign also tells loadMore() that nothing is left to fetch.
    if (start < 0)
        visible_ = messages_;
    else
        visible_.assign(messages_.begin() + std::min<long>(start, static_cast<long>(messages_.size())),
                        messages_.end());
}

void ChatMessageList::load(const std::vector<ChatMessage>& history, const std::string& search) {
    messages_.clear();
    hit_.reset();
    std::vector<ChatMessage> sorted = history;
    // A stable sort keeps messages with equal start times in the history's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.start < b.start; });
    for (ChatMessage& e : sorted) {
        if (!belongs(e)) continue;
        // The size before the push is the index this message is about to get. Later matches
        // overwrite earlier ones, so the newest wins.
        if (!search.empty() && e.text == search) hit_ = messages_.size();
        messages_.push_back(std::move(e));
    }
    // A hit on the oldest message is a hit all the same.
    fillPage(hit_ ? static_cast<long>(*hit_) : static_cast<long>(messages_.size()) - kPageSize);
}

bool ChatMessageList::loadMore() {
    if (indexLoadMore_ >= 0) {
        const long v = static_cast<long>(visible_.size());
        const long n = static_cast<long>(messages_.size());
        // With 45 messages the first page starts at 25; a pull with 20 visible gives 45 - 40 = 5,
        // and the next 45 - 80 = -35, which shows all. A page shorter than 20, as after a late
        // search hit, first grows to 20.
        fillPage(v > kPageSize - 1 ? n - 2 * v : n - kPageSize);
    }
    return allVisible();
}

bool ChatMessageList::add(const ChatMessage& event) {
    if (!belongs(event)) return false;
    // A message stored just before the list loaded comes again with its notice.
    for (const ChatMessage& m : messages_)
        if (m.id == event.id) return false;
    if (groupedBy_ && event.sender == groupedBy_->sender) {
        // Compared with the message the list was grouped by.
        const int bit = firstBit(event.kind, {0x02, 0x04, 0x08});
        if (bit != 0 && (groupedBy_->kind & bit)) return false;
    }
    messages_.push_back(event);
    visible_.push_back(event);
    return true;
}

bool ChatMessageList::remove(int64_t id) {
    const auto byId = [id](const ChatMessage& e) { return e.id == id; };
    const size_t before = messages_.size();
    std::erase_if(messages_, byId);
    std::erase_if(visible_, byId);
    return messages_.size() != before;
}

bool ChatMessageList::update(const ChatMessage& event) {
    bool listed = false;
    for (auto* list : {&messages_, &visible_})
        for (ChatMessage& e : *list)
            if (e.id == event.id) {
                e = event;
                listed = true;
            }
    return listed;
}

bool ChatMessageList::markSeen(int64_t id) {
    bool changed = false;
    // Both copies are changed. A message that markRead() already made seen still counts as changed
    // here while its receipt is owed, so the caller gets true once for it.
    for (auto* list : {&messages_, &visible_})
        for (ChatMessage& e : *list)
            if (e.id == id && (!e.seen || e.receiptOwed)) {
                e.seen = true;
                e.receiptOwed = false;
                changed = true;
            }
    return changed;
}

bool ChatMessageList::markRead(int64_t id) {
    bool changed = false;
    for (auto* list : {&messages_, &visible_})
        for (ChatMessage& e : *list)
            if (e.id == id && !e.seen) {
                e.seen = true;
                e.receiptOwed = true;
                changed = true;
            }
    return changed;
}

void ChatMessageList::group(const ChatMessage& by) {
    groupedBy_ = by;
    const int bit = firstBit(by.kind, {0x02, 0x04, 0x08, 0x01, 0x10});
    // A kind with none of these bits filters nothing, yet the list still counts as grouped.
    if (bit == 0) return;
    const auto away = [&](const ChatMessage& e) { return e.sender == by.sender && !(e.kind & bit); };
    std::erase_if(messages_, away);
    std::erase_if(visible_, away);
}

void ChatMessageList::ungroup(const std::vector<ChatMessage>& history) {
    groupedBy_.reset();
    // The search is left empty, so the page returns to the newest 20 and an earlier hit is
    // forgotten.
    load(history);
}

std::vector<bool> ChatMessageList::showDates(const std::function<std::string(double)>& day) const {
    std::vector<bool> out(visible_.size());
    std::string previous;
    for (size_t i = 0; i < visible_.size(); ++i) {
        const std::string today = day(visible_[i].start);
        // Only neighbouring rows are compared, which is enough because load() sorts by start. The
        // first visible row always gets a date, even if older messages of that day are hidden.
        out[i] = i == 0 || today != previous;
        previous = today;
    }
    return out;
}

} // namespace zavrel::screens::chat
