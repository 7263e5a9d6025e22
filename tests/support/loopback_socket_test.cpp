#include "tests/support/loopback_socket.h"

#include <gtest/gtest.h>

using namespace zavrel::test;

// Tests run side by side: a datagram port that one of them holds is never handed to another, or each
// would get only some of its datagrams.
TEST(LoopbackSocket, ADatagramPortIsNeverShared) {
    const int held = bindLoopback(SOCK_DGRAM);
    ASSERT_GE(held, 0);
    const int again = bindLoopback(SOCK_DGRAM, boundPort(held));
    EXPECT_EQ(again, -1);
    if (again >= 0) close(again);
    close(held);
}

// A peer started again on the port of one that closed its connections first must not wait for
// TIME_WAIT to pass.
TEST(LoopbackSocket, AListeningPortIsBoundAgainWhileItsConnectionsWaitOutTimeWait) {
    const int listener = bindLoopback(SOCK_STREAM);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const int port = boundPort(listener);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // The server's side closes first, so its port is the one left in TIME_WAIT.
    close(accepted);
    char byte;
    EXPECT_EQ(read(client, &byte, 1), 0);
    close(client);
    close(listener);
    const int again = bindLoopback(SOCK_STREAM, port);
    EXPECT_GE(again, 0);
    if (again >= 0) close(again);
}
