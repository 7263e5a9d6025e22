#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/TextSplit.h"
#include "platform/foundation/Value.h"
#include "screens/chat/BubbleLayout.h"
#include "tests/support/rect_printing.h"

namespace chat = zavrel::screens::chat;
using chat::BubbleMessage;
using ui::Rect;

namespace {

constexpr double tableWidth = 320;

// 8 points a byte on lines of 20, wrapped at the limit: the expected frames follow by hand.
ui::Size eightWide(const std::string& text, double maxWidth) {
    const double width = 8.0 * static_cast<double>(text.size());
    if (width == 0) return {0, 0};
    if (maxWidth > 0 && width > maxWidth) return {maxWidth, 20 * std::ceil(width / maxWidth)};
    return {width, 20};
}

BubbleMessage message(int status, std::string text, int messageStatus = 6) {
    BubbleMessage m;
    m.status = status;
    m.messageStatus = messageStatus;
    m.text = std::move(text);
    m.sender = "1002";
    m.timeText = "10:00"; // 40 points
    return m;
}

chat::BubbleFlags room() {
    chat::BubbleFlags f;
    f.groupChat = true;
    return f;
}

} // namespace

TEST(BubbleLayout, FramesAndHeightByKind) {
    struct Case {
        const char* name;
        BubbleMessage message;
        chat::BubbleFlags flags;
        Rect label;
        std::optional<Rect> bubble, avatar;
        double height;
    };
    BubbleMessage dated = message(2, "Hi");
    dated.showDate = true;
    BubbleMessage friendRequest = message(2, "");
    friendRequest.kind = chat::body_kind::command;
    friendRequest.cmdKey = "Friend";
    friendRequest.cmdValue = "invite";
    friendRequest.remotePartyDisplayName = std::string(175, 'b'); // 200 bytes of text with the request
    chat::BubbleFlags emoticons;
    emoticons.hasEmoticons = true;
    emoticons.emoticonSize = {36, 19};
    chat::BubbleFlags editing;
    editing.editing = true;
    BubbleMessage datedNotice = message(2, "Bob has just joined this group");
    datedNotice.showDate = true;

    const std::vector<Case> cases = {
        // One line drops 20 and the rule gives h + 50 + 15.
        {"incoming short",
         message(2, "Hi"),
         {},
         Rect(85, 23, 60, 30),
         Rect(68, 26, 79, 50),
         Rect(12, 25, 48, 48),
         95},
        {"own short",
         message(1, "Hi"),
         {},
         Rect(186, 23, 60, 30),
         Rect(173, 26, 79, 50),
         Rect(256, 25, 48, 48),
         95},
        {"own short editing", message(1, "Hi"), editing, Rect(166, 23, 60, 30), Rect(153, 26, 79, 50),
         Rect(236, 25, 48, 48), 95},
        {"incoming editing", message(2, "Hi"), editing, Rect(105, 23, 60, 30), Rect(88, 26, 79, 50),
         Rect(12, 25, 48, 48), 95},
        // 480 points wrap into three lines within 320 - 115.
        {"incoming long",
         message(2, std::string(60, 'x')),
         {},
         Rect(85, 3, 225, 70),
         Rect(68, 6, 244, 90),
         Rect(12, 45, 48, 48),
         115},
        // While editing the text narrows by the editing shift, so the bubble stays in the table.
        {"incoming long editing", message(2, std::string(60, 'x')), editing, Rect(105, 3, 205, 70),
         Rect(88, 6, 224, 90), Rect(12, 45, 48, 48), 115},
        {"date header", dated, {}, Rect(85, 33, 60, 30), Rect(68, 36, 79, 50), Rect(12, 35, 48, 48), 105},
        // The failure button takes 24 more from the right.
        {"own failed",
         message(8, "Hi"),
         {},
         Rect(162, 23, 60, 30),
         Rect(149, 26, 79, 50),
         Rect(232, 25, 48, 48),
         95},
        // The emoticon view's size stands for the text's.
        {"emoticons", message(2, ":):)"), emoticons, Rect(85, 23, 60, 29), Rect(68, 26, 79, 49),
         Rect(12, 24, 48, 48), 95},
        {"group notice",
         message(2, "Bob has just joined this group"),
         room(),
         Rect(0, 3, 320, 50),
         {},
         {},
         55},
        {"group notice dated", datedNotice, room(), Rect(0, 13, 320, 50), {}, {}, 65},
        // Wrapped within 320 - 185 the request needs 12 lines where the rule counts 8: the row
        // grows to hold the bubble (the rule alone gives 240 and cuts it).
        {"friend request",
         friendRequest,
         {},
         Rect(85, 3, 155, 250),
         Rect(68, 6, 174, 270),
         Rect(12, 225, 48, 48),
         276},
    };
    for (const Case& c : cases) {
        const chat::BubbleLayout layout =
            chat::layoutBubble(c.message, tableWidth, tableWidth, c.flags, eightWide);
        EXPECT_EQ(layout.label, c.label) << c.name;
        EXPECT_EQ(layout.bubble, c.bubble) << c.name;
        EXPECT_EQ(layout.avatar, c.avatar) << c.name;
        EXPECT_EQ(layout.height, c.height) << c.name;
        // Everything placed stays inside the row and the table.
        for (const auto& r :
             {layout.bubble, layout.avatar, layout.partyLine, layout.timeLine, layout.failedButton}) {
            if (!r) continue;
            EXPECT_LE(r->origin.y + r->size.height, layout.height) << c.name;
            EXPECT_LE(r->origin.x + r->size.width, tableWidth) << c.name;
        }
    }
}

// 8 points a byte, wrapped only at blanks: a word wider than the line stays one line that runs past the
// limit, as a measure that does not break words reports it.
ui::Size eightWideByWords(const std::string& text, double maxWidth) {
    double widest = 0, line = 0;
    int lines = text.empty() ? 0 : 1;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(' ', begin);
        if (end == std::string::npos) end = text.size();
        const double word = 8.0 * static_cast<double>(end - begin);
        if (line > 0 && line + 8 + word > maxWidth) {
            ++lines;
            line = word;
        } else {
            line += (line > 0 ? 8 : 0) + word;
        }
        widest = std::max(widest, line);
        begin = end + 1;
    }
    return {widest, 20.0 * lines};
}

// A word longer than a line never carries the bubble past the table's edge, on either side, editing
// or not.
TEST(BubbleLayout, AWordLongerThanALineStaysInsideTheTable) {
    struct Case {
        const char* name;
        BubbleMessage message;
        chat::BubbleFlags flags;
    };
    chat::BubbleFlags editing;
    editing.editing = true;
    const std::string huge(70000, 'x');
    const std::vector<Case> cases = {
        {"incoming", message(2, huge), {}},
        {"own", message(1, huge), {}},
        {"own failed", message(8, huge), {}},
        {"incoming editing", message(2, huge), editing},
        {"own editing", message(1, huge), editing},
        {"words around it", message(2, "look: " + std::string(200, 'y') + " end"), {}},
    };
    for (const Case& c : cases) {
        for (const auto& measure : {chat::MeasureText(eightWideByWords), chat::MeasureText(eightWide)}) {
            const chat::BubbleLayout layout =
                chat::layoutBubble(c.message, tableWidth, tableWidth, c.flags, measure);
            for (const auto& r : {layout.bubble, std::optional<Rect>(layout.label), layout.avatar}) {
                ASSERT_TRUE(r) << c.name;
                EXPECT_GE(r->origin.x, 0) << c.name << " " << testing::PrintToString(*r);
                EXPECT_LE(r->origin.x + r->size.width, tableWidth)
                    << c.name << " " << testing::PrintToString(*r);
            }
        }
    }
}

TEST(BubbleLayout, HeightRuleAlone) {
    struct Case {
        const char* name;
        BubbleMessage message;
        double height;
    };
    const auto kind = [](int bits, bool file = true, double thumb = 0) {
        BubbleMessage m = message(2, "");
        m.kind = bits;
        m.mediaFilePresent = file;
        m.thumbnailHeight = thumb;
        return m;
    };
    const std::vector<Case> cases = {
        {"no text", kind(0), 75},
        {"image small thumbnail", kind(chat::body_kind::image, true, 100), 175},
        {"image tall thumbnail", kind(chat::body_kind::image, true, 300), 197},
        {"image without thumbnail", kind(chat::body_kind::image, true, 0), 75},
        {"image missing", kind(chat::body_kind::image, false), 197},
        {"audio", kind(chat::body_kind::audio), 125},
        {"video", kind(chat::body_kind::video), 197},
        {"location", kind(chat::body_kind::location), 197},
        {"vcard", kind(chat::body_kind::vcard), 155},
        {"command", kind(chat::body_kind::command), 100},
        {"left notice", message(2, "Ann has just left this group"), 55},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chat::bubbleRuleHeight(c.message, tableWidth, eightWide), c.height) << c.name;
}

TEST(BubbleLayout, LinesUnderTheAvatar) {
    // Own one-to-one message: the time beside and the status under the avatar.
    chat::BubbleLayout own = chat::layoutBubble(message(1, "Hi"), tableWidth, tableWidth, {}, eightWide);
    EXPECT_EQ(own.partyLine, Rect(178, 73, 78, 20));
    EXPECT_EQ(own.partyText, "Delivered");
    EXPECT_EQ(own.timeLine, Rect(178, 53, 60, 20));
    EXPECT_EQ(own.timeText, "10:00");
    EXPECT_EQ(own.timeTone, chat::TimeLineTone::Grey);
    EXPECT_FALSE(own.failedButton);

    EXPECT_EQ(chat::layoutBubble(message(128, "Hi"), tableWidth, tableWidth, {}, eightWide).partyText,
              "Seen");
    EXPECT_EQ(chat::layoutBubble(message(16, "Hi"), tableWidth, tableWidth, {}, eightWide).partyText, "Sent");
    EXPECT_EQ(chat::layoutBubble(message(1, "Hi", 4), tableWidth, tableWidth, {}, eightWide).partyText,
              "Sending...");

    // Incoming one-to-one: no line under the avatar, the time to its right.
    chat::BubbleLayout in = chat::layoutBubble(message(2, "Hi"), tableWidth, tableWidth, {}, eightWide);
    EXPECT_FALSE(in.partyLine);
    EXPECT_EQ(in.timeLine, Rect(82, 53, 60, 20));

    // In a room the sender stands under an incoming avatar, its contact name when known.
    BubbleMessage fromRoom = message(2, "hello<sender>alice@example.com");
    fromRoom.content = fromRoom.text;
    fromRoom.sender.clear();
    chat::BubbleLayout roomIn = chat::layoutBubble(fromRoom, tableWidth, tableWidth, room(), eightWide);
    EXPECT_EQ(roomIn.text, "hello");
    EXPECT_EQ(roomIn.partyText, "alice@example.com");
    EXPECT_EQ(roomIn.partyLine, Rect(12, roomIn.avatar->origin.y + 48, 88, 20));
    EXPECT_TRUE(roomIn.partyLeftAligned);
    fromRoom.senderName = "Alice";
    EXPECT_EQ(chat::layoutBubble(fromRoom, tableWidth, tableWidth, room(), eightWide).partyText, "Alice");

    // Without a sender an own message is the user's.
    BubbleMessage mine = message(1, "Hi");
    mine.sender.clear();
    EXPECT_EQ(chat::layoutBubble(mine, tableWidth, tableWidth, room(), eightWide).sender, "Me");
}

TEST(BubbleLayout, FailureMarkers) {
    chat::BubbleLayout failed = chat::layoutBubble(message(8, "Hi"), tableWidth, tableWidth, {}, eightWide);
    EXPECT_EQ(failed.messageStatus, 3);
    EXPECT_EQ(failed.partyText, "Send failed");
    // t0 26, minus 12, minus half the label's 30, then 40 down for a text.
    // At the right edge, 4 points in: flush with it, the circle was cut.
    EXPECT_EQ(failed.failedButton, Rect(320 - 24 - 4, 39, 24, 24));
    EXPECT_TRUE(failed.failedResends);

    // A stopped download marks the bubble but keeps the button out of the row.
    chat::BubbleLayout stopped = chat::layoutBubble(message(64, "Hi"), tableWidth, tableWidth, {}, eightWide);
    EXPECT_TRUE(stopped.left);
    EXPECT_TRUE(stopped.failureMarker);
    EXPECT_FALSE(stopped.failedButton);

    // A new media message starts its upload when drawn.
    EXPECT_TRUE(chat::layoutBubble(message(1, "", 1), tableWidth, tableWidth, {}, eightWide).startsUpload);
}

TEST(BubbleLayout, SpecialTexts) {
    struct Case {
        const char* name;
        BubbleMessage message;
        chat::BubbleFlags flags;
        std::string text;
        bool agree;
        std::string rejoinRoom;
    };
    const auto command = [](std::string value, bool friendAlready) {
        BubbleMessage m = message(2, "");
        m.kind = chat::body_kind::command;
        m.cmdKey = "FRIEND";
        m.cmdValue = std::move(value);
        m.remotePartyDisplayName = "Bob";
        m.privateFriend = friendAlready;
        return m;
    };
    BubbleMessage whiteboard = message(2, "wb");
    whiteboard.kind = chat::body_kind::whiteboardOpened;
    const std::vector<Case> cases = {
        {"request", command("invite", false), {}, "Bob request as your friend. ", true, ""},
        {"already friends",
         command("invite", true),
         {},
         "You have added Bob as your friend. Start chatting!",
         false,
         ""},
        {"accepted",
         command("accept", false),
         {},
         "I've accepted your friend request. Now let's chat!",
         false,
         ""},
        {"whiteboard", whiteboard, {}, "[WhiteBoard message]", false, ""},
        {"push-to-talk invitation",
         message(2, "PTT-INVITE-room7-x"),
         {},
         "PTT-INVITE-room7-x",
         false,
         "room7"},
        // Without a room part there is nothing to rejoin.
        {"push-to-talk without room", message(2, "PTT-INVITE-"), {}, "PTT-INVITE-", false, ""},
        {"push-to-talk join", message(2, "pushtt has just joined this group"), room(),
         "You have just joined to Push-to-talk.", false, ""},
        {"push-to-talk leave", message(2, "pushtt has just left this group"), room(),
         "You have just left from Push-to-talk.", false, ""},
    };
    for (const Case& c : cases) {
        const chat::BubbleLayout layout =
            chat::layoutBubble(c.message, tableWidth, tableWidth, c.flags, eightWide);
        EXPECT_EQ(layout.text, c.text) << c.name;
        EXPECT_EQ(layout.agreeButton.has_value(), c.agree) << c.name;
        EXPECT_EQ(layout.rejoinRoom, c.rejoinRoom) << c.name;
        EXPECT_EQ(layout.rejoinButton.has_value(), !c.rejoinRoom.empty()) << c.name;
    }
    EXPECT_EQ(
        chat::layoutBubble(message(2, "PTT-INVITE-r-x"), tableWidth, tableWidth, {}, eightWide).rejoinButton,
        Rect(237, 16, 70, 40));
    EXPECT_EQ(
        chat::layoutBubble(message(1, "PTT-INVITE-r-x"), tableWidth, tableWidth, {}, eightWide).rejoinButton,
        Rect(2, 16, 70, 40));
}

// A body that gives nothing to show (a command of a newer version, a friend command of an unknown
// kind, a body cut off on the way) reads as unsupported in a bubble of its own, not as an empty row
// with only an avatar and a time; what shows something is left alone.
TEST(BubbleLayout, ABodyWithNothingToShowReadsUnsupported) {
    const auto body = [](int kind, std::string key = "", std::string value = "") {
        BubbleMessage m = message(2, "");
        m.kind = kind;
        m.cmdKey = std::move(key);
        m.cmdValue = std::move(value);
        return m;
    };
    struct Case {
        const char* name;
        BubbleMessage message;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"unknown command", body(chat::body_kind::command, "poll", "open"), chat::unsupportedText},
        {"friend command of an unknown kind", body(chat::body_kind::command, "friend", "maybe"),
         chat::unsupportedText},
        {"cut-off body", body(0), chat::unsupportedText},
        {"own cut-off body",
         [&] {
             BubbleMessage m = body(0);
             m.status = 1;
             return m;
         }(),
         chat::unsupportedText},
        {"friend request", body(chat::body_kind::command, "friend", "accept"),
         "I've accepted your friend request. Now let's chat!"},
        {"text", message(2, "Hi"), "Hi"},
    };
    for (const Case& c : cases) {
        const chat::BubbleLayout layout =
            chat::layoutBubble(c.message, tableWidth, tableWidth, {}, eightWide);
        EXPECT_EQ(layout.text, c.text) << c.name;
        EXPECT_TRUE(layout.bubble) << c.name;
        EXPECT_GT(layout.label.size.width, 20) << c.name;
    }
    // A picture without a caption shows its picture.
    BubbleMessage picture = body(chat::body_kind::image);
    picture.mediaFilePresent = true;
    EXPECT_EQ(chat::layoutBubble(picture, tableWidth, tableWidth, {}, eightWide).text, "");
}

TEST(BubbleLayout, ScheduledAndDateHeader) {
    BubbleMessage scheduled = message(1, "Hi", 4);
    scheduled.schedule = 1.8e9;
    scheduled.scheduleText = "27/01/15 08:00";
    chat::BubbleFlags flags;
    flags.scheduleTimer = "yes";
    chat::BubbleLayout layout = chat::layoutBubble(scheduled, tableWidth, tableWidth, flags, eightWide);
    EXPECT_EQ(layout.partyText, "27/01/15 08:00");
    EXPECT_EQ(layout.timeText, "scheduled");
    EXPECT_EQ(layout.timeTone, chat::TimeLineTone::Orange);
    EXPECT_EQ(layout.timeLine, Rect(256 - 123, 53, 130, 20));
    scheduled.messageStatus = 6;
    EXPECT_EQ(chat::layoutBubble(scheduled, tableWidth, tableWidth, flags, eightWide).timeText, "Sent");
    scheduled.messageStatus = 8;
    EXPECT_EQ(chat::layoutBubble(scheduled, tableWidth, tableWidth, flags, eightWide).timeText, "Canceled");
    flags.scheduleTimer = "Delivered";
    EXPECT_EQ(chat::layoutBubble(scheduled, tableWidth, tableWidth, flags, eightWide).timeText, "10:00");

    BubbleMessage dated = message(2, "Hi");
    EXPECT_FALSE(chat::layoutBubble(dated, tableWidth, tableWidth, {}, eightWide).dateHeader);
    dated.showDate = true;
    dated.today = true;
    dated.fullDateText = "Monday, 1 June 2026";
    layout = chat::layoutBubble(dated, tableWidth, tableWidth, {}, eightWide);
    EXPECT_EQ(layout.dateHeader, Rect(0, 0, 320, 21));
    EXPECT_EQ(layout.dateText, "Today");
    dated.today = false;
    EXPECT_EQ(chat::layoutBubble(dated, tableWidth, tableWidth, {}, eightWide).dateText,
              "Monday, 1 June 2026");
}

TEST(BubbleLayout, UnknownStatusShowsTheTextAlone) {
    const chat::BubbleLayout layout =
        chat::layoutBubble(message(0, "odd"), tableWidth, tableWidth, {}, eightWide);
    EXPECT_EQ(layout.kind, chat::BubbleKind::Unknown);
    EXPECT_FALSE(layout.bubble);
    EXPECT_FALSE(layout.avatar);
    EXPECT_EQ(layout.label, Rect(10, 21, 24, 20));
    EXPECT_EQ(layout.height, 95);
}

TEST(BubbleLayout, TextNeverWiderThanTheTable) {
    // A time wider than a narrow table still leaves the label inside it.
    BubbleMessage m = message(2, "Hi");
    m.timeText = std::string(40, 't');
    const chat::BubbleLayout layout = chat::layoutBubble(m, 100, 100, {}, eightWide);
    EXPECT_EQ(layout.label.size.width, 90);
}

// Under a media block without a caption, the avatar stands beside the media bubble's bottom and the
// time goes under the bubble, where nothing covers it; with a text the avatar follows the text.
TEST(BubbleLayout, AMediaBubblesAvatarAndTimeFollowTheBubble) {
    for (const bool left : {true, false}) {
        SCOPED_TRACE(left ? "incoming" : "own");
        BubbleMessage m = message(left ? 2 : 32, "");
        m.kind = chat::body_kind::location;
        m.mediaFilePresent = true;
        const chat::BubbleLayout l = chat::layoutBubble(m, tableWidth, tableWidth, {}, eightWide);
        ASSERT_TRUE(l.media && l.avatar && l.timeLine);
        const Rect& bubble = l.media->bubble;
        EXPECT_EQ(l.avatar->y() + l.avatar->height(), bubble.y() + bubble.height());
        EXPECT_EQ(l.timeLine->y(), bubble.y() + bubble.height() + 2);
        // Its centred text under the bubble, to the left of an own message's status.
        EXPECT_GE(l.timeLine->x() + l.timeLine->width() / 2, bubble.x());
        EXPECT_LE(l.timeLine->x(), bubble.x() + 10);
        EXPECT_LE(l.height, l.timeLine->y() + l.timeLine->height() + 40) << "no empty band below";
    }
}

// Under a media bubble without a caption the time and the line under the avatar stand on one level:
// however narrow the bubble (a voice note, a slim picture), the two never meet ("22:40Seen").
TEST(BubbleLayout, TheTimeUnderANarrowMediaBubbleKeepsClearOfTheStatus) {
    struct Case {
        const char* name;
        int status;
        int kind;
        ui::Size thumbnail;
        bool room;
        Rect bubble, timeLine, partyLine;
        const char* partyText;
    };
    namespace kind = chat::body_kind;
    const std::vector<Case> cases = {
        {"own note delivered",
         32,
         kind::audio,
         {},
         false,
         Rect(150, 16, 102, 88),
         Rect(118, 106, 60, 20),
         Rect(178, 104, 78, 20),
         "Delivered"},
        {"own slim picture seen",
         128,
         kind::image,
         {40, 60},
         false,
         Rect(190, 16, 62, 98),
         Rect(118, 116, 60, 20),
         Rect(178, 114, 78, 20),
         "Seen"},
        {"own note in a room",
         16,
         kind::audio,
         {},
         true,
         Rect(150, 16, 102, 88),
         Rect(118, 106, 60, 20),
         Rect(178, 104, 68, 20),
         "Sent"},
        // In a room the sender's name stands under an incoming avatar: the time follows it.
        {"incoming slim picture in a room",
         2,
         kind::image,
         {40, 60},
         true,
         Rect(70, 16, 62, 98),
         Rect(100, 116, 60, 20),
         Rect(12, 114, 88, 20),
         "1002"},
        {"incoming note in a room",
         2,
         kind::audio,
         {},
         true,
         Rect(70, 16, 102, 88),
         Rect(100, 106, 60, 20),
         Rect(12, 104, 88, 20),
         "1002"},
    };
    for (const Case& c : cases) {
        BubbleMessage m = message(c.status, "");
        m.kind = c.kind;
        m.mediaFilePresent = true;
        m.thumbnailHeight = c.thumbnail.height;
        m.media.filePresent = true;
        m.media.thumbnail = c.thumbnail;
        const chat::BubbleLayout l =
            chat::layoutBubble(m, tableWidth, tableWidth, c.room ? room() : chat::BubbleFlags{}, eightWide);
        ASSERT_TRUE(l.media && l.timeLine && l.partyLine) << c.name;
        EXPECT_EQ(l.media->bubble, c.bubble) << c.name;
        EXPECT_EQ(l.timeLine, c.timeLine) << c.name;
        EXPECT_EQ(l.partyLine, c.partyLine) << c.name;
        EXPECT_EQ(l.partyText, c.partyText) << c.name;
        const Rect& t = *l.timeLine;
        const Rect& p = *l.partyLine;
        EXPECT_TRUE(t.x() + t.width() <= p.x() || p.x() + p.width() <= t.x()) << c.name << ": the lines meet";
        EXPECT_LE(t.y() + t.height(), l.height) << c.name;
    }
}

// A text of any length shows in its bubble by its first characters, never split inside one, then "…";
// the measure is handed no more than those, so a row costs the same for 2 KB as for 1 MB. Any text
// the composer lets through shows whole.
TEST(BubbleLayout, ALongTextShowsItsStartAndNeverMeasuresMore) {
    const auto repeat = [](const std::string& piece, size_t bytes) {
        std::string s;
        while (s.size() + piece.size() <= bytes)
            s += piece;
        return s;
    };
    const std::string emoji = "\xF0\x9F\x98\x80"; // four bytes, one character
    const std::string han = "\xE6\xBC\xA2";       // three bytes, one character
    struct Case {
        const char* name;
        std::string text;
        size_t shownCharacters; // before the ellipsis; 0: the whole text
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"1 byte", "a", 0},
        {"the composer's most", std::string(1999, 'a'), 0},
        {"2 KB word", std::string(2048, 'a'), 2000},
        {"2 KB with spaces", repeat("word ", 2048), 2000},
        {"100 KB word", std::string(100 * 1024, 'a'), 2000},
        {"100 KB with spaces", repeat("word ", 100 * 1024), 2000},
        {"1 MB word", std::string(1000 * 1000, 'a'), 2000},
        {"1 MB with spaces", repeat("word ", 1000 * 1000), 2000},
        {"2 KB of emoji", repeat(emoji, 2048), 0},
        {"100 KB of emoji", repeat(emoji, 100 * 1024), 2000},
        {"100 KB of Han", repeat(han, 100 * 1024), 2000},
        {"1 MB of Han with line breaks", repeat(han + han + "\n", 1000 * 1000), 2000},
    };
    // 8 points a character on lines of 20, wrapped at the limit; remembers the most it was given.
    size_t longest = 0;
    const chat::MeasureText measure = [&](const std::string& text, double maxWidth) {
        const size_t characters = zavrel::foundation::characterCount(text);
        longest = std::max(longest, characters);
        const double width = 8.0 * double(characters);
        if (width == 0) return ui::Size{0, 0};
        if (maxWidth > 0 && width > maxWidth) return ui::Size{maxWidth, 20 * std::ceil(width / maxWidth)};
        return ui::Size{width, 20};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int status : {2, 1}) {
            longest = 0;
            const chat::BubbleLayout layout =
                chat::layoutBubble(message(status, c.text), tableWidth, tableWidth, {}, measure);
            const std::string expected =
                c.shownCharacters == 0
                    ? c.text
                    : zavrel::foundation::firstCharacters(c.text, c.shownCharacters) + "\xE2\x80\xA6";
            EXPECT_EQ(layout.textCut, c.shownCharacters != 0);
            ASSERT_EQ(layout.text.size(),
                      c.text.empty() ? std::string(chat::unsupportedText).size() : expected.size());
            if (!c.text.empty()) {
                EXPECT_TRUE(layout.text == expected);
            }
            EXPECT_TRUE(zavrel::foundation::isValidUtf8(layout.text));
            EXPECT_LE(longest, chat::kBubbleTextCharacters + 1);
            // The bubble holds the text shown, and the row the bubble.
            const double lines = std::ceil(8.0 * double(zavrel::foundation::characterCount(layout.text)) /
                                           (tableWidth - 50 - 65));
            ASSERT_TRUE(layout.bubble);
            EXPECT_EQ(layout.bubble->height(), std::max(1.0, lines) * 20 + 10 + 20);
            EXPECT_GE(layout.height, layout.bubble->y() + layout.bubble->height());
            EXPECT_LT(layout.height, 1700);
        }
    }
}
