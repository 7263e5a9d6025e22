// The chat footer's rules apart from its views: the length limit, when typing notices go out, how a
// peer's notice shows, what a send carries, the schedule mode's stored state and the emoticon grid.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace zavrel::screens::chat {

constexpr size_t kMaxTextLength = 2000;

// The text after a change: cut to 1999 characters (with the "Note" alert) when the result is too long.
struct LimitedText {
    std::string text;
    bool tooLong = false;
};
LimitedText limitText(const std::string& changed);

// Sends "composing" at most every 2 s while there is text, and "paused" at once when it is gone.
class TypingNotices {
public:
    // The state to send for the text now in the view, if any.
    std::optional<std::string> textChanged(const std::string& text, double now);
    // Ending editing and every send attempt.
    std::optional<std::string> paused();

private:
    std::optional<std::string> send(const std::string& state, double now);
    double statusTime_ = 0;
};

// The "<name> is typing." label: shown for 3.5 s by a peer's composing notice, not extended by another.
class TypingLabel {
public:
    static constexpr double kShownSeconds = 3.5;
    // A chat-state message from `name`; counts when it is composing and from the bound party.
    void chatState(bool composing, bool counts, const std::string& name, double now);
    // The label at `now` (its timer fired once the time is over).
    bool shown(double now) const { return shown_ && now < hideAt_; }
    const std::string& text() const { return text_; }

private:
    bool shown_ = false;
    double hideAt_ = 0;
    std::string text_;
};

// Schedule mode as stored per chat: "" off, else the time "yy/MM/dd HH:mm", or "(null)" without one.
struct ScheduleState {
    bool on = false;
    std::optional<double> selectedDate;
    std::string barTitle;
};
// The stored key: by the contact's main number, or by the party for a chat without a contact.
std::string scheduleKey(const std::string& mainNumber, const std::string& party);
std::string scheduleStoredText(bool on, const std::optional<double>& selectedDate);
// The state on appearance; the chosen time comes back from the stored text.
ScheduleState restoreSchedule(const std::string& stored, bool room);
std::string scheduleBarTitle(const std::optional<double>& selectedDate);
std::string formatScheduleTime(double seconds);                   // "yy/MM/dd HH:mm", local time
std::optional<double> parseScheduleTime(const std::string& text); // its inverse

// What sending a text does.
struct SendDecision {
    bool send = false;
    double schedule = 0; // recorded in the history event
    std::string alert;   // shown instead of sending
};
SendDecision decideSend(const std::string& text, bool scheduleMode, const std::optional<double>& selectedDate,
                        bool room, double now);

// The footer after a text change. The text view's content height (at least one line of
// kTextViewLineHeight; an empty text counts as one line) against its height gives d: the footer's top
// moves by d and its height by -d, never above the table's top; the text view keeps its insets; the
// table ends at the footer. Nothing when d is 0.
constexpr double kTextViewLineHeight = 32;
struct FooterFrames {
    ui::Rect footer, textView, table;
};
std::optional<FooterFrames> resizeFooter(const ui::Rect& footer, const ui::Rect& textView,
                                         const ui::Rect& table, double contentHeight, bool textEmpty);

// The emoticon bar's button j: 32 x 32 on a grid of 64, five a row.
ui::Rect emoticonButtonFrame(int j);

} // namespace zavrel::screens::chat
