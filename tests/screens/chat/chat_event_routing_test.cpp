/*
 * Feeds hand-built messages and user whereabouts to the chat routing functions and checks the
 * decision that comes back, with no window, history or network behind it. A message and a place go
 * into routeChatEvent, which returns the banner, notifications, tone, vibration, badge and storing
 * to carry out. The text helpers, the send time reader and the room title are checked by direct
 * calls. The tests share two message builders and no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "screens/chat/ChatEventRouting.h"

using zavrel::screens::BannerPlace;
using zavrel::screens::ChatRouting;
using zavrel::screens::ChatWhere;
using zavrel::screens::IncomingChat;

namespace {

// A one-to-one message: sender and username are the same party. The description is copied from
// m.text because the parameter has already been moved from. No send time is set, so the message
// routes as a live one until a test gives it one.
IncomingChat fromBob(std::string text = "Hello") {
    IncomingChat m;
    m.sender = "1002";
    m.username = "1002";
    m.contentType = "text/plain";
    m.contactName = "Bob";
    m.text = std::move(text);
    m.description = m.text;
    return m;
}

// In a room the sender is the member who wrote and the username is the room's address. The contact
// name stays empty, so texts fall back on the sender.
IncomingChat inRoom(std::string from, std::string text) {
    IncomingChat m;
    m.sender = std::move(from);
    m.username = "team@conference.sip";
    m.room = true;
    m.contentType = "text/plain";
    m.text = std::move(text);
    m.description = m.text;
    return m;
}

} // namespace

TEST(ChatEventRouting, WhereTheUserIs) {
    struct Case {
        const char* name;
        IncomingChat message;
        ChatWhere where;
        bool vibrate;
        BannerPlace banner;
        bool iconBadge;
        bool keyed;
        bool plain;
        bool tone;
    };
    ChatWhere onChats;
    onChats.chatsListShown = true;
    ChatWhere onChatScreen;
    onChatScreen.chatScreenShown = true;
    onChatScreen.chatScreenOnTop = true;
    // Copied from the open chat screen so that recording is the one difference: it alone silences
    // the vibration and the tone.
    ChatWhere recording = onChatScreen;
    recording.recordingAudio = true;
    // Left at its defaults, this is the active application with no chat on screen, the case that
    // earns the ordinary tab bar banner.
    ChatWhere otherTab;
    ChatWhere inCall;
    inCall.callActive = true;
    ChatWhere pushToTalk;
    pushToTalk.pushToTalkShown = true;
    ChatWhere minimised;
    minimised.appActive = false;
    // Differs from minimised in push delivery alone, which swaps the keyed notification for the
    // plain one and leaves the icon badge raised.
    ChatWhere minimisedPush = minimised;
    minimisedPush.pushDelivery = true;
    // The rows are filled by position: vibrate, banner, icon badge, keyed, plain, tone. Two
    // swapped flags still compile, so check the order when adding a row.
    const std::vector<Case> cases = {
        {"chats list on screen", fromBob(), onChats, true, BannerPlace::None, true, true, false, true},
        {"chat screen on top", fromBob(), onChatScreen, true, BannerPlace::None, false, false, false, true},
        {"recording a voice note", fromBob(), recording, false, BannerPlace::None, false, false, false,
         false},
        {"another tab", fromBob(), otherTab, false, BannerPlace::TabBar, true, true, false, true},
        {"in a call", fromBob(), inCall, false, BannerPlace::CallTip, true, true, false, false},
        {"push-to-talk screen", fromBob(), pushToTalk, false, BannerPlace::PushToTalk, true, true, false,
         true},
        // Minimised without push delivery: one notification, the keyed one.
        {"minimised", fromBob(), minimised, false, BannerPlace::TabBar, true, true, false, true},
        {"minimised with push", fromBob(), minimisedPush, false, BannerPlace::TabBar, true, false, true,
         true},
        {"room message minimised", inRoom("alice", "Hi all"), minimised, false, BannerPlace::TabBar, false,
         false, true, true},
        {"room System notice", inRoom("System", "You created this group"), otherTab, false, BannerPlace::None,
         false, false, false, true},
        // A member whose name holds "System" is announced like anyone.
        {"member named System", inRoom("SystemAdmin", "Hi"), otherTab, false, BannerPlace::TabBar, false,
         false, false, true},
    };
    // Notifications are checked here for presence alone. Storing is expected in every row, even
    // where recording keeps the message silent.
    for (const Case& c : cases) {
        const ChatRouting r = zavrel::screens::routeChatEvent(c.message, c.where);
        EXPECT_EQ(r.vibrate, c.vibrate) << c.name;
        EXPECT_EQ(r.banner, c.banner) << c.name;
        EXPECT_EQ(r.raiseIconBadge, c.iconBadge) << c.name;
        EXPECT_EQ(r.keyedNotification.has_value(), c.keyed) << c.name;
        EXPECT_EQ(r.plainNotification.has_value(), c.plain) << c.name;
        EXPECT_EQ(r.tone, c.tone) << c.name;
        EXPECT_TRUE(r.store) << c.name;
    }
}

TEST(ChatEventRouting, TextsOfBannersAndNotifications) {
    ChatWhere otherTab;
    // The "<sender>1002" tail is cut from the banner but stays in the keyed notification.
    ChatRouting r = zavrel::screens::routeChatEvent(fromBob("See you<sender>1002"), otherTab);
    EXPECT_EQ(r.bannerTitle, "1002(Bob) :");
    EXPECT_EQ(r.bannerSubtitle, "See you");
    EXPECT_EQ(*r.keyedNotification, "1002: See you<sender>1002");

    IncomingChat stranger = fromBob();
    stranger.contactName.clear();
    EXPECT_EQ(zavrel::screens::routeChatEvent(stranger, otherTab).bannerTitle, "1002 :");

    ChatWhere minimised;
    minimised.appActive = false;
    minimised.pushDelivery = true;
    // The plain notification drops the sender tail that the keyed one keeps.
    EXPECT_EQ(
        *zavrel::screens::routeChatEvent(inRoom("alice", "Hi<sender>alice"), minimised).plainNotification,
        "alice: Hi");

    struct Kind {
        int kind;
        std::string subtitle, notification;
    };
    // With no text, the kind picks the wording. Kinds combine as bits and the photo is tested
    // before the video, so 2 | 8 reads as a photo; 0 falls through to plain data.
    for (const Kind& k : std::vector<Kind>{{2, "sent a photo to you", "[Photo]"},
                                           {8, "sent a video to you", "[Video]"},
                                           {0x10, "sent a vcard to you", "[vCard]"},
                                           {1, "sent a location to you", "[Location]"},
                                           {4, "sent a audio to you", "[Audio]"},
                                           {0, "sent a data to you", "[Data message]"},
                                           {2 | 8, "sent a photo to you", "[Photo]"}}) {
        EXPECT_EQ(zavrel::screens::bannerSubtitle("", k.kind), k.subtitle) << k.kind;
        EXPECT_EQ(zavrel::screens::notificationText("", k.kind), k.notification) << k.kind;
    }
}

TEST(ChatEventRouting, OfflineMessagesAndWhatIsStored) {
    IncomingChat offline = fromBob();
    // Ten digits are read: "1700000000123" gives 1700000000, which is 100 seconds before the given
    // now and so accepted.
    offline.sendTime = zavrel::screens::sendTimeFromExtra("1700000000123", 1700000100);
    EXPECT_EQ(offline.sendTime, 1700000000);
    ChatWhere otherTab;
    otherTab.hasOfflineMessage = true;
    ChatRouting first = zavrel::screens::routeChatEvent(offline, otherTab);
    EXPECT_EQ(first.banner, BannerPlace::TabBar);
    EXPECT_EQ(first.bannerSubtitle, "You have offline message!");
    EXPECT_TRUE(first.bannerTitle.empty());
    EXPECT_TRUE(first.tone);
    EXPECT_TRUE(first.clearOfflineFlag);
    // Routing reports that the flag should be cleared but leaves the clearing to its caller, whose
    // part the test plays here. With the flag down, further offline messages bring neither banner
    // nor tone.
    otherTab.hasOfflineMessage = false;
    ChatRouting later = zavrel::screens::routeChatEvent(offline, otherTab);
    EXPECT_EQ(later.banner, BannerPlace::None);
    EXPECT_FALSE(later.tone);

    // A short "time" is read as far as it goes; none, no digits, and a stamp no message can have (not
    // finite, before 2000, more than a day ahead) is no send time: the arrival time is taken.
    const double now = 1700000000;
    // The upper limit is now plus 86400 seconds, 1700086400: one second less is kept, one more
    // gives 0. The lower limit, 946684800, is itself accepted.
    const struct {
        const char* time;
        double sendTime;
    } stamps[] = {
        {"1699990000", 1699990000},
        {"1700086399", 1700086399},
        {"946684800", 946684800},
        {"1700086401", 0},
        {"946684799", 0},
        {"12345", 0},
        {"1e300", 0},
        {"-1e300", 0},
        {"inf", 0},
        {"nan", 0},
        {"-5", 0},
        {"", 0},
        {"soon", 0},
    };
    for (const auto& s : stamps)
        EXPECT_EQ(zavrel::screens::sendTimeFromExtra(s.time, now), s.sendTime) << s.time;

    IncomingChat ptt = fromBob();
    ptt.contentType = "application/ptt";
    EXPECT_FALSE(zavrel::screens::routeChatEvent(ptt, otherTab).store);
    IncomingChat untyped = fromBob();
    untyped.contentType.clear();
    EXPECT_FALSE(zavrel::screens::routeChatEvent(untyped, otherTab).store);
    // A missing sender takes away the banner but not the storing, whereas a missing content type
    // above prevents the storing.
    IncomingChat nobody = fromBob();
    nobody.sender.clear();
    const ChatRouting quiet = zavrel::screens::routeChatEvent(nobody, otherTab);
    EXPECT_EQ(quiet.banner, BannerPlace::None);
    EXPECT_TRUE(quiet.store);
}

TEST(RoomTitle, FirstMatch) {
    // Knows 1003 alone and answers an empty string for others, which sends the title back to the
    // name in the list or to the number.
    const auto contacts = [](const std::string& id) {
        return id == "1003" ? std::string("Carol") : std::string();
    };
    struct Case {
        const char* name;
        std::string subject, participants, admin, title;
    };
    // The sources are tried in order: subject, participants, admin. In the second row 1001 is left
    // out as the user's own number, 1002 keeps its listed name and 1003 takes the contact's
    // "Carol" over the listed "C". A participants string that yields nobody ends in "Group chat",
    // without trying the admin: "only me" does not become "Alice's group".
    const std::vector<Case> cases = {
        {"subject", "Weekly", ";1001,Alice;1002,Bob", "1001", "Weekly"},
        {"participants without me", "", ";1001,Alice;1002,Bob;1003,C", "1001", "Bob,Carol"},
        {"nameless participant", "", ";1001,Alice;1004,", "1001", "1004"},
        {"my group", "", "", "1001", "Alice's group"},
        {"another's group", "", "", "1003", "Carol's group"},
        {"unknown admin", "", "", "1009", "1009's group"},
        {"only me", "", ";1001,Alice", "1001", "Group chat"},
        {"no entry with a comma", "", "garbage", "1001", "Group chat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zavrel::screens::roomTitle(c.subject, c.participants, "1001", "Alice", c.admin, contacts),
                  c.title)
            << c.name;
}
