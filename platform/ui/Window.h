// Windows over the one phone-sized screen, and the application object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/View.h"

namespace ui {

class ViewController;

using WindowLevel = double;
constexpr WindowLevel WindowLevelNormal = 0;
constexpr WindowLevel WindowLevelStatusBar = 1000;
constexpr WindowLevel WindowLevelAlert = 2000;

// Posted as a window shows or hides (or goes while shown): the screens under it come into sight or
// leave it.
constexpr const char* WindowDidBecomeVisibleNotification = "UIWindowDidBecomeVisibleNotification";
constexpr const char* WindowDidBecomeHiddenNotification = "UIWindowDidBecomeHiddenNotification";

// A window fills the screen (or its frame) and stacks with the others by level. The screen itself is
// one desktop window of 320 x 568 points.
class Window : public View {
public:
    Window();
    explicit Window(const Rect& frame);
    ~Window() override;

    std::shared_ptr<ViewController> rootViewController() const { return root_; }
    void setRootViewController(std::shared_ptr<ViewController> vc);
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    WindowLevel windowLevel() const { return level_; }
    void setWindowLevel(WindowLevel level);
    // Shows the window from transparent to opaque; fadeOut goes the other way and then hides it
    // (its alpha back at 1 for the next showing). At once in test mode.
    void fadeIn(double seconds, std::function<void()> done = {});
    void fadeOut(double seconds, std::function<void()> done = {});

    // The window's next responder is the application.
    Responder* nextResponder() const override;
    // Touches that land on the window itself (none of its subviews) go to the windows below.
    void setPassesTouches(bool on);

    // Turns the root controller's view by quarter turns (1: a landscape screen turned clockwise onto
    // the upright window); its bounds swap sides so that it lays out as a landscape screen.
    void setRootQuarterTurns(int quarterTurns);
    int rootQuarterTurns() const { return turns_; }

    // A window of the application's screens (a call's page, the login) lies over this one and hides
    // it; overlays above them (indicators, banners, alerts) leave the screens below in sight. Such a
    // window, as it shows, interrupts the screens of the windows it covers (screenInterrupted).
    bool isCoveredByAnotherWindow() const;

    static Window* keyWindow();
    // Visible windows, lowest level first.
    static std::vector<Window*> windows();

private:
    std::shared_ptr<ViewController> root_;
    WindowLevel level_ = WindowLevelNormal;
    int turns_ = 0;
};

enum class ApplicationState { Active, Inactive, Background };

struct LocalNotification {
    double fireDate = 0; // seconds since 1970; 0 or past: at once
    std::string alertBody;
    std::string alertAction;
    std::string soundName;
    int applicationIconBadgeNumber = -1; // -1: leave the badge alone
    std::map<std::string, std::string> userInfo;
    int id = 0; // given when scheduled
    // Chosen by the person (the desktop's notification clicked), not merely delivered: a window that
    // is only out of focus is "inactive" too, and a delivery must not change its screen.
    bool opened = false;
};

class ApplicationDelegate : public virtual Object {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationWillTerminate() {}
    virtual void didReceiveLocalNotification(const LocalNotification&) {}
    // A URL handed to the application (another program opened one of its links).
    virtual bool openURL(const std::string&) { return false; }
};

class Application : public Responder {
public:
    static Application& sharedApplication();

    ApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(ApplicationDelegate* d) { delegate_ = d; }

    ApplicationState applicationState() const { return state_; }
    // Moves to a state with the phone's calls and notifications in order ("UIApplication...Notification").
    // The desktop drives it from window activation; tests call it directly.
    void setApplicationState(ApplicationState s);
    // Follows the desktop window's activation (on by default outside test mode).
    void followDesktopActivation(bool on);
    // The launch: the application is inactive until a window of it shows, then becomes active on the
    // main loop (applicationDidBecomeActive and its notification), after the launching code has run.
    // Called at the first use outside test mode; tests call it to start again.
    void launch();
    // SIGTERM and SIGINT end the application as closing its windows does: every window closes and the
    // main loop returns, so what runs after it (terminate()) runs. The display lost (the X server gone)
    // terminates the application before Qt ends the process. Safe to call again.
    static void quitOnTerminationSignals();
    // The end: applicationWillTerminate and "UIApplicationWillTerminateNotification", once. From then on a
    // termination signal ends the process at once (the wait for the peers' answers is cut short).
    void terminate();
    static void terminationBegins();
    // A call starts: as the phone's audio session is interrupted, every screen of every window hears
    // it (screenInterrupted), not only the one in front: recordings end and are kept, playback pauses
    // or stops.
    void interrupt();
    bool isTerminating() const { return terminated_; }

    int applicationIconBadgeNumber() const { return badge_; }
    void setApplicationIconBadgeNumber(int n);

    // Opens a URL with the desktop's handler; in test mode only records it.
    bool openURL(const std::string& url);
    bool canOpenURL(const std::string& url) const;
    std::vector<std::string> openedURLs() const { return opened_; }
    // An incoming URL for this application: goes to the delegate.
    bool handleOpenURL(const std::string& url);

    // Local notifications fire on the main loop at their date.
    int scheduleLocalNotification(LocalNotification n);
    // Its id. The delegate hears of a notification when it fires while the application is active;
    // otherwise when the person opens it (openLocalNotification), as on the phone.
    int presentLocalNotificationNow(LocalNotification n);
    // The person opened a notification that fired while the application was not active: the delegate
    // hears of it now. False when no such notification waits.
    bool openLocalNotification(int id);
    std::vector<LocalNotification> unopenedLocalNotifications() const { return unopened_; }
    void cancelLocalNotification(int id);
    void cancelAllLocalNotifications();
    std::vector<LocalNotification> scheduledLocalNotifications() const;
    std::vector<LocalNotification> deliveredLocalNotifications() const { return delivered_; }

    bool isIdleTimerDisabled() const { return idleDisabled_; }
    void setIdleTimerDisabled(bool on) { idleDisabled_ = on; }
    bool isNetworkActivityIndicatorVisible() const { return networkActivity_; }
    void setNetworkActivityIndicatorVisible(bool on) { networkActivity_ = on; }
    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, bool animated = false);
    // The desktop has no status bar over the screen: a zero-height strip at the top.
    Rect statusBarFrame() const;

    void beginIgnoringInteractionEvents();
    void endIgnoringInteractionEvents();
    bool isIgnoringInteractionEvents() const { return ignoring_ > 0; }

    // Background tasks: the desktop never suspends, so they only count.
    int beginBackgroundTask(std::function<void()> expirationHandler = {});
    void endBackgroundTask(int id);
    size_t backgroundTaskCount() const { return tasks_.size(); }

    Window* keyWindow() const { return Window::keyWindow(); }
    std::vector<Window*> windows() const { return Window::windows(); }

    // A motion of the device (the desktop sends a shake for Control-Shift-Z): to the first responder,
    // else the key window, and up the chain.
    void sendMotion(MotionType motion);

    // Back to the state of a fresh start (tests).
    void resetForTesting();
    // Internal: a desktop window of the application was shown.
    void windowDidShow();
    // Internal: the screen's desktop window was minimised, or shown again. Minimised is the
    // background until it shows again, whatever the desktop says of its focus meanwhile.
    void desktopWindowMinimised(bool minimised);

private:
    Application() = default;
    void deliver(int id);
    Weak<ApplicationDelegate> delegate_;
    ApplicationState state_ = ApplicationState::Active;
    int badge_ = 0;
    std::vector<std::string> opened_;
    std::vector<LocalNotification> scheduled_, delivered_, unopened_;
    int nextId_ = 1;
    bool idleDisabled_ = false, networkActivity_ = false, statusBarHidden_ = false;
    int ignoring_ = 0;
    std::map<int, std::function<void()>> tasks_;
    int nextTask_ = 1;
    bool following_ = false;
    bool launching_ = false; // inactive at launch, until a window shows
    bool minimised_ = false;
    bool terminated_ = false;
};

} // namespace ui
