// The push-to-talk room and the whiteboard parts read from an invitation's text.
#include <gtest/gtest.h>

#include "screens/chat/ChatInvitation.h"

namespace chat = zavrel::screens::chat;

TEST(ChatInvitation, PushToTalkRoomIsTheThirdPartOrNothing) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"PTT-INVITE-team42", "team42"}, {"PTT-INVITE-team42-extra", "team42"},
        {"PTT-INVITE-", std::nullopt},   {"PTT-INVITE", std::nullopt},
        {"join PTT-INVITE-x", "x"}, // split at "-": "join PTT", "INVITE", "x"
        {"hello", std::nullopt},
    };
    for (const auto& [text, room] : cases)
        EXPECT_EQ(chat::pttInviteRoom(text), room) << text;
}

TEST(ChatInvitation, WhiteboardNeedsFourPartsAndAPort) {
    const auto full = chat::whiteboardInvitation("wb.example.com,5556,group7,secret,ext.example.com");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->server, "wb.example.com");
    EXPECT_EQ(full->port, 5556);
    EXPECT_EQ(full->group, "group7");
    EXPECT_EQ(full->groupPass, "secret");
    EXPECT_EQ(full->externalHost, "ext.example.com");
    // A port with a fraction is read as its whole part, as a call's own invitation is.
    const auto fraction = chat::whiteboardInvitation("h,800.9,g,p,x");
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->port, 800);
    EXPECT_EQ(fraction->externalHost, "x");
    EXPECT_EQ(chat::whiteboardInvitation("h,800,g,p")->externalHost, "");
    for (const char* text : {"wb,5556,group", "wb,port,g,p", "wb,,g,p", "wb,0,g,p", "wb,65536,g,p",
                             "wb,99999999999999999999,g,p", "wb,-1,g,p", ""})
        EXPECT_FALSE(chat::whiteboardInvitation(text)) << text;
    EXPECT_TRUE(chat::whiteboardInvitation("wb,65535,,")) << "empty group and password are the invitation's";
}
