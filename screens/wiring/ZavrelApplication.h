// The application as it runs: the delegate with every feature wired, the start-up observers, the link
// and push socket, and their tear-down. app/main.cpp and the tests that start from the application's
// own wiring build it the same way, so what a test reaches is what a user reaches.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace zavrel::screens {
class iZavrelAppDelegate;
}

namespace zavrel::wiring {

struct LaunchOptions {
    std::string version = "1.0.0";
    // Placed once signed in ("--call").
    std::string callParty;
    // Joined once signed in to the registrar and the chat server ("--ptt").
    std::string pttRoom;
    // A push payload (JSON) that started the application; handled after the launch.
    std::string pushPayload;
    // A link of the application's scheme that started it; opened after the launch.
    std::string link;
    // Listens on the data folder's socket for the links and payloads of later starts.
    bool listenForHandOver = true;
    // Prints "login shown <ms>" (since `started`), then "signed in", "settings shown", "signed out".
    bool printMilestones = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // Called on the delegate before it launches (tests set their clocks and sources here).
    std::function<void(screens::iZavrelAppDelegate&)> beforeLaunch;
};

class ZavrelApplication {
public:
    // Wires every feature and launches the delegate. A QApplication must exist; one at a time.
    static std::unique_ptr<ZavrelApplication> build(LaunchOptions options);
    // Tears down what build() set up: observers, socket, the features' factories (restored to what
    // they were), the message manager's context, then the delegate's reference.
    ~ZavrelApplication();
    ZavrelApplication(const ZavrelApplication&) = delete;
    ZavrelApplication& operator=(const ZavrelApplication&) = delete;

    const std::shared_ptr<screens::iZavrelAppDelegate>& delegate() const { return delegate_; }
    // Runs the main loop until the last window closes, then terminate(); returns the loop's result.
    int run();
    // applicationWillTerminate (which unregisters the account) and its notification, once.
    void terminate();

    struct State;

private:
    ZavrelApplication();
    std::shared_ptr<screens::iZavrelAppDelegate> delegate_;
    std::unique_ptr<State> s_;
};

// "--register": registers the configured account without the screens, printing each registration
// event, until the plain window closes; then unregisters. Returns the loop's result.
int runRegistrationOnly(const std::string& version);

} // namespace zavrel::wiring
