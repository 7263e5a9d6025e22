/*
 * Computes the chat footer's decisions from values passed in and returns results for the caller to
 * apply; no view is touched here. TypingNotices and TypingLabel keep state between calls, while
 * the other functions work from their arguments alone. Schedule mode makes a round trip:
 * scheduleStoredText writes the state as text, restoreSchedule reads it back through
 * parseScheduleTime, and decideSend then checks the chosen time against the clock.
 */
#include "screens/chat/ChatComposer.h"

#include <algorithm>

#include <cstdio>
#include <ctime>

#include "platform/foundation/TextSplit.h"

namespace zavrel::screens::chat {

namespace {

bool blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

} // namespace

LimitedText limitText(const std::string& changed) {
    using foundation::characterCount, foundation::firstCharacters;
    // Characters, not bytes: a cut never splits a letter.
    // The result is tested, so a long paste is cut as well.
    if (characterCount(changed) < kMaxTextLength) return {changed, false};
    // One below the limit, so the cut text passes the test above on the next change and is not
    // reported again.
    return {firstCharacters(changed, kMaxTextLength - 1), true};
}

std::optional<std::string> TypingNotices::send(const std::string& state, double now) {
    // "paused" skips the interval. Composing at 100 blocks another until after 102.
    if (state != "paused" && !(now - statusTime_ > 2)) return std::nullopt;
    // Zero after "paused" lets the next "composing" out at once, given clock times well above 2.
    statusTime_ = state == "paused" ? 0 : now;
    return state;
}

std::optional<std::string> TypingNotices::textChanged(const std::string& text, double now) {
    return send(text.empty() ? "paused" : "composing", now);
}

std::optional<std::string> TypingNotices::paused() {
    return send("paused", 0);
}

void TypingLabel::chatState(bool composing, bool counts, const std::string& name, double now) {
    if (composing && counts) {
        // Leaves hideAt_ and text_ alone: shown at 10, the label ends at 13.5 even if another
        // notice comes at 12.
        if (shown(now)) return;
        shown_ = true;
        hideAt_ = now + kShownSeconds;
        text_ = name + " is typing.";
        return;
    }
    shown_ = false;
}

std::string scheduleKey(const std::string& mainNumber, const std::string& party) {
    return "Schedule" + (mainNumber.empty() ? party : mainNumber);
}

std::string formatScheduleTime(double seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%y/%m/%d %H:%M", &local);
    return text;
}

std::optional<double> parseScheduleTime(const std::string& text) {
    int yy, mo, dd, hh, mi;
    char tail;
    // The trailing %c catches leftover text: a sixth conversion makes the count 6, so the text is
    // rejected.
    if (std::sscanf(text.c_str(), "%2d/%2d/%2d %2d:%2d%c", &yy, &mo, &dd, &hh, &mi, &tail) != 5)
        return std::nullopt;
    if (mo < 1 || mo > 12 || dd < 1 || dd > 31 || hh > 23 || mi > 59 || yy < 0 || hh < 0 || mi < 0)
        return std::nullopt;
    std::tm local{};
    local.tm_year = 100 + yy;
    local.tm_mon = mo - 1;
    local.tm_mday = dd;
    local.tm_hour = hh;
    local.tm_min = mi;
    // Negative makes mktime work out whether daylight saving applies on that date.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<double>(t);
}

std::string scheduleBarTitle(const std::optional<double>& selectedDate) {
    return selectedDate ? "Schedule mode (" + formatScheduleTime(*selectedDate) + "), click this to cancel!"
                        : "Schedule mode, click this to cancel!";
}

std::string scheduleStoredText(bool on, const std::optional<double>& selectedDate) {
    if (!on) return {};
    return selectedDate ? formatScheduleTime(*selectedDate) : "(null)";
}

ScheduleState restoreSchedule(const std::string& stored, bool room) {
    ScheduleState state;
    if (room || stored.empty()) return state;
    state.on = true;
    // Text that doesn't parse leaves the mode on without a date, which decideSend answers with its
    // alert.
    if (stored != "(null)") state.selectedDate = parseScheduleTime(stored);
    state.barTitle = stored == "(null)" ? "Schedule mode, click this to cancel!"
                                        : "Schedule mode (" + stored + "), click this to cancel!";
    return state;
}

SendDecision decideSend(const std::string& text, bool scheduleMode, const std::optional<double>& selectedDate,
                        bool room, double now) {
    SendDecision d;
    if (blank(text)) return d;
    // A missing date is treated like a past one, so selectedDate holds a value below whenever
    // scheduleMode is on.
    if (scheduleMode && !(selectedDate && *selectedDate > now)) {
        d.alert = "The appointment of time has passed, please change the appointment time again";
        return d;
    }
    d.send = true;
    d.schedule = room || !scheduleMode ? 0 : *selectedDate;
    return d;
}

std::optional<FooterFrames> resizeFooter(const ui::Rect& footer, const ui::Rect& textView,
                                         const ui::Rect& table, double contentHeight, bool textEmpty) {
    const double content = textEmpty ? kTextViewLineHeight : std::max(contentHeight, kTextViewLineHeight);
    // Negative when the text grows: height 32 and content 64 give -32, so a footer at 400, 48
    // high, moves to 368 and becomes 80 high.
    const double d = textView.height() - content;
    if (d == 0) return std::nullopt;
    double top = footer.y() + d, height = footer.height() - d, excess = 0;
    if (top < table.y()) {
        // What would rise above the table is taken off the footer's height and added back to the
        // table's, which keeps the table from going negative.
        excess = table.y() - top;
        top = table.y();
        height -= excess;
    }
    FooterFrames out;
    out.footer = ui::Rect(footer.x(), top, footer.width(), height);
    out.textView = ui::Rect(textView.x(), textView.y(), textView.width(), height - 2 * textView.y());
    out.table = ui::Rect(table.x(), table.y(), table.width(), table.height() + d + excess);
    return out;
}

ui::Rect emoticonButtonFrame(int j) {
    // Button 7 is column 2, row 1: x 141, y 77.
    return ui::Rect((j % 5) * 64 + 13, (j / 5) * 64 + 13, 32, 32);
}

} // namespace zavrel::screens::chat
