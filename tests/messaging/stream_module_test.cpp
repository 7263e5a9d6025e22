// QXmpp and its dependency tree come into the process with the chat stream's module, on the first
// connect after sign-in; without the module the chat stays disconnected. This binary does not link
// QXmpp itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "messaging/XMPPService.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/wait_until.h"

namespace zavrel::messaging {
namespace {

bool loaded(const char* soname) {
    // RTLD_NOLOAD yields a handle only for a library already in the process, so asking never loads
    // it.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen takes a reference even with RTLD_NOLOAD; giving it back keeps the check
    // from pinning the library.
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Keeps the chat state texts in the order posted. The observer captures this object, so it must be
// declared after the centre, to be destroyed and unsubscribed first.
class ChatStates {
public:
    explicit ChatStates(foundation::NotificationCenter& center) : center_(center) {
        center_.addObserver(this, kGROUP_CHAT_DISCONNECT, [this](const foundation::Notification& n) {
            // The cast is unchecked: every object posted under this name has to be an XMPPText.
            seen.push_back(std::static_pointer_cast<const XMPPText>(n.object)->text);
        });
    }
    ~ChatStates() { center_.removeObserver(this); }
    std::vector<std::string> seen;

private:
    foundation::NotificationCenter& center_;
};

TEST(XMPPStreamModule, QXmppIsLoadedByTheFirstConnectAfterSignIn) {
    foundation::NotificationCenter center;
    ChatStates states(center);
    XMPPService service{center};
    // Not signed in: the periodic check makes no stream.
    service.checkForReconnect();
    EXPECT_FALSE(service.connect());
    // These checks must come before the login, which brings the libraries in.
    EXPECT_FALSE(loaded("libqxmpp.so.3"));
    EXPECT_FALSE(loaded("libgstreamer-1.0.so.0"));

    const int listener = test::bindLoopback(SOCK_STREAM);
    ASSERT_GE(listener, 0);
    // Listening before the login lets the kernel complete the connection, so it is not refused
    // although accept comes later.
    ASSERT_EQ(listen(listener, 4), 0);
    EXPECT_TRUE(service.login("127.0.0.1", test::boundPort(listener), "1001", "pw-1001"));
    EXPECT_TRUE(loaded("libqxmpp.so.3"));
    EXPECT_EQ(states.seen, std::vector<std::string>{"CONNECTING"});

    // The module's stream reaches the server and opens an XMPP stream for the account's domain.
    pollfd waiting{listener, POLLIN, 0};
    // Polling with a zero timeout returns at once, so waitUntil can go on delivering the events
    // the stream needs to connect.
    ASSERT_TRUE(test::waitUntil([&] { return poll(&waiting, 1, 0) > 0; }, 20000));
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    std::string header;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            pollfd readable{peer, POLLIN, 0};
            char buffer[512];
            ssize_t n = 0;
            // Reading only after poll reports data keeps read from blocking the wait. The header
            // may come in pieces, so they are gathered until the whole opening tag matches.
            if (poll(&readable, 1, 0) > 0 && (n = read(peer, buffer, sizeof buffer)) > 0)
                header.append(buffer, n);
            return std::regex_search(header, std::regex("<stream:stream[^>]*>"));
        },
        10000))
        << header;
    EXPECT_TRUE(std::regex_search(header, std::regex("<stream:stream[^>]* to=['\"]sip['\"]"))) << header;
    close(peer);
    close(listener);
}

// A child process (a fresh one: the module, once loaded, stays) signs in with the module missing.
void signInWithoutTheModule() {
    // The variable has to be set before the login, which is when the module is looked for.
    setenv("ZAVREL_XMPP_STREAM_MODULE", "/nonexistent/libzavrel_xmpp_stream.so", 1);
    // Problems are gathered as text because a failed expectation in the child would not reach the
    // parent test; the exit code does.
    std::string failure;
    testing::internal::CaptureStderr();
    {
        // The block destroys the service before the captured output is read, so lines written
        // during its teardown are counted too.
        foundation::NotificationCenter center;
        ChatStates states(center);
        XMPPService service{center};
        if (service.login("127.0.0.1", 5222, "1001", "pw-1001")) failure += "login said it connects; ";
        service.checkForReconnect();
        if (service.connecting() || service.connected()) failure += "connecting or connected; ";
        if (states.seen.empty()) failure += "no state posted; ";
        for (const std::string& state : states.seen)
            if (state != "Disconnect") failure += "state " + state + "; ";
        if (service.sendPTPTextMessage("hello", "1002", "m1")) failure += "a message was sent; ";
    }
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string line = "cannot load the chat stream module (libzavrel_xmpp_stream.so)";
    // The login and the later check both run without the module, yet the line may appear once
    // only: the second search starts one character past the first match.
    const size_t first = said.find(line);
    if (first == std::string::npos || said.find(line, first + 1) != std::string::npos)
        failure += "not said exactly once; ";
    // The capture kept the output from the real stderr, where EXPECT_EXIT looks for its pattern,
    // so it is written out again with the failures.
    std::fprintf(stderr, "%s%s\n", said.c_str(), failure.c_str());
    std::fflush(stderr);
    // _Exit skips static destructors and exit handlers, so only the gathered failures decide the
    // code.
    std::_Exit(failure.empty() ? 0 : 1);
}

TEST(XMPPStreamModule, WithoutTheModuleTheChatStaysDisconnected) {
    // The threadsafe style runs the test binary anew for the child instead of only forking, so a
    // module loaded by an earlier test is not inherited.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(signInWithoutTheModule(), testing::ExitedWithCode(0), "cannot load the chat stream module");
}

} // namespace
} // namespace zavrel::messaging
