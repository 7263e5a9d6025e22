// Windows in the screen's scene, and the application object.
#include "platform/ui/Window.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <map>

#include "platform/foundation/FreedMemory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/SceneHostPrivate.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

namespace {

// Keeps the live windows in creation order and decides from their levels and visibility how they
// stack, which one holds the keys and whose screens are interrupted. A window's visibility hook
// drives these steps each time it is shown or hidden, in a fixed order ending with the root
// controller's appearance calls. The application object turns desktop focus, minimising and launch
// into state changes for its delegate and observers. It also handles URLs, local notifications,
// motion and the blocking of input. Windows are held here as raw pointers, so the constructor adds
// each one and the destructor must remove it.
std::vector<Window*>& allWindows() {
    static std::vector<Window*> w;
    return w;
}

// Null when no window holds the keys. It does not own the window, so the destructor must move it
// on.
Window* g_key = nullptr;

void restackWindows() {
    // Sorts a copy, so the shared list stays in creation order. The stable sort puts the later of
    // two equal levels on top: levels 0, 1, 0 get z values 0, 2, 1.
    auto ws = allWindows();
    std::stable_sort(ws.begin(), ws.end(),
                     [](Window* a, Window* b) { return a->windowLevel() < b->windowLevel(); });
    double z = 0;
    for (Window* w : ws)
        if (w->d()->item) w->d()->item->setZValue(z++);
}

void postVisibility(bool hidden) {
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(
        hidden ? WindowDidBecomeHiddenNotification : WindowDidBecomeVisibleNotification);
}

// The window in front, which takes the keys when the key window closes: the highest shown window of
// the application's screens other than the one leaving (the overlays of indicators, banners and
// alerts above them never hold the keys).
Window* windowInFront(const Window* leaving) {
    Window* front = nullptr;
    // windows() runs from back to front, so the last match is the frontmost one; with no match the
    // keys go to nobody.
    for (Window* w : Window::windows())
        if (w != leaving && w->windowLevel() < WindowLevelStatusBar) front = w;
    return front;
}

// A window that closes (hidden or gone) while it holds the keys hands them to the window in front; a
// window of the screens shown while none holds them takes them.
void keysFollowVisibility(Window* window) {
    if (g_key == window && window->isHidden())
        g_key = windowInFront(window);
    else if (!g_key && !window->isHidden() && window->windowLevel() < WindowLevelStatusBar)
        g_key = window;
}

// A window of the screens that shows over others takes the keys from the field it covers (out of
// sight, a field types nothing: the keys typed go to the window in front), and gives them back as it
// goes, when that field is in sight again and nothing else took them meanwhile.
std::map<const Window*, std::weak_ptr<View>>& fieldsCovered() {
    // Keyed by the covering window, with the field that lost the keys to it. The weak pointer lets
    // the field go away while it is covered.
    static std::map<const Window*, std::weak_ptr<View>> fields;
    return fields;
}

void takeKeysFromCoveredField(const Window* shown) {
    View* typing = View::firstResponder();
    Window* under = typing ? typing->window() : nullptr;
    if (!under || under == shown || !under->isCoveredByAnotherWindow()) return;
    // Noted before the field resigns, while it is still known as the first responder.
    fieldsCovered()[shown] = typing->weak_from_this();
    typing->resignFirstResponder();
}

void giveKeysBackToUncoveredField(const Window* leaving) {
    const auto found = fieldsCovered().find(leaving);
    if (found == fieldsCovered().end()) return;
    const auto field = found->second.lock();
    // The entry is dropped before the checks, so the keys are offered back once, even if a check
    // below then fails.
    fieldsCovered().erase(found);
    if (!field || View::firstResponder()) return;
    Window* under = field->window();
    if (!under || under->isHidden() || under->isCoveredByAnotherWindow()) return;
    // A field can be visible itself while a view around it is hidden, so the whole chain of
    // superviews is looked at.
    for (const View* v = field.get(); v; v = v->superview())
        if (v->isHidden()) return;
    field->becomeFirstResponder();
}

// A window that shows over others interrupts the screens of those it covers: out of sight, they end
// their sounds, menus and recordings as if they had gone.
void interruptCoveredWindows(const Window* shown) {
    // Any covering window counts, not just the one shown, so a screen that was already covered is
    // interrupted again.
    for (Window* w : allWindows())
        if (w != shown && w->rootViewController() && w->isCoveredByAnotherWindow())
            w->rootViewController()->interruptScreens();
}

void updateScreenVisibility() {
    bool any = false;
    for (Window* w : allWindows())
        any = any || !w->isHidden();
    // Only shows the host; hiding the last window leaves it up.
    if (any && !screenHost()->isVisible()) screenHost()->show();
}

} // namespace

void setScreenLandscape(bool landscape) {
    if (g_screenLandscape == landscape) return;
    // Taken before the flag changes: only windows that filled the old screen exactly are resized
    // to the new one, and others, such as a narrow banner, keep their frames.
    const Rect before = screenBounds();
    g_screenLandscape = landscape;
    const Rect after = screenBounds();
    if (SceneHost* host = screenHost()) host->screenResized();
    for (Window* w : allWindows())
        if (w->frame() == before) w->setFrame(after);
}

// One presented controller that wants landscape, directly in a shown window, is enough; with none
// the screen goes upright. The one leaving is passed in because its view may still be in the
// window.
void screenShapeFollowsScreens(const ViewController* leaving) {
    bool landscape = false;
    for (Window* w : allWindows()) {
        if (w->isHidden()) continue;
        for (const auto& v : w->subviews()) {
            const ViewController* vc = v->d()->controller;
            if (vc && vc != leaving && vc->presentingViewController() && vc->wantsLandscape())
                landscape = true;
        }
    }
    setScreenLandscape(landscape);
}

Window::Window() : Window(screenBounds()) {}

Window::Window(const Rect& frame) {
    d()->windowSelf = this;
    // Written straight to the state, and the hook is set last, so building a window announces
    // nothing.
    d()->hidden = true;
    d()->clips = true;
    d()->applyClipping();
    screenHost()->addWindow(this);
    setFrame(frame);
    d()->applyVisibility();
    allWindows().push_back(this);
    d()->visibilityHook = [this] {
        // The keys and the stacking are settled before observers are told, so a handler that asks
        // for the key window gets the new answer.
        keysFollowVisibility(this);
        updateScreenVisibility();
        restackWindows();
        postVisibility(isHidden());
        // Only a window with a root controller counts as covering others, so one without it takes
        // no keys and interrupts nothing.
        if (!isHidden() && root_) takeKeysFromCoveredField(this);
        if (!isHidden() && root_) interruptCoveredWindows(this);
        if (isHidden()) giveKeysBackToUncoveredField(this);
        if (!root_) return;
        // The root controller appears and disappears with its window.
        if (!isHidden() && !root_->isVisible()) {
            root_->beginAppearanceTransition(true, false);
            root_->endAppearanceTransition();
        } else if (isHidden() && root_->isVisible()) {
            root_->beginAppearanceTransition(false, false);
            root_->endAppearanceTransition();
        }
    };
}

Window::~Window() {
    // Dropped first, so nothing below can run the hook on a window being destroyed.
    d()->visibilityHook = nullptr;
    auto& w = allWindows();
    // Out of the list before the notification and the choice of a new key window, so neither can
    // come upon this window.
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
    if (!isHidden()) postVisibility(true);
    if (g_key == this) g_key = windowInFront(this);
    // The address is the key; left here, a later window at the same address would find this one's
    // field.
    fieldsCovered().erase(this);
    // The root controller is shared and may outlive the window, so its view is taken out, but only
    // if it has not moved elsewhere.
    if (root_ && root_->isViewLoaded() && root_->view()->superview() == this)
        root_->view()->removeFromSuperview();
    if (SceneHost* host = screenHost()) host->removeWindow(this);
}

void Window::setRootQuarterTurns(int quarterTurns) {
    // The remainder keeps the sign in C++, hence the added 4: -1 becomes 3 and 5 becomes 1. The
    // value is kept without a root too, and setRootViewController() applies it later.
    turns_ = ((quarterTurns % 4) + 4) % 4;
    if (!root_) return;
    View* v = root_->view();
    const Rect b = bounds();
    // An odd turn swaps width and height. In a 400 by 800 window the view becomes 800 by 400 at
    // (-200, 200), and turning it about its centre makes it cover the window exactly.
    const bool sideways = turns_ % 2 == 1;
    const Size s = sideways ? Size{b.height(), b.width()} : b.size;
    View::performWithoutAnimation([&] {
        // The old rotation is cleared first, so the frame is set on an unturned view.
        v->setTransform({});
        // Sideways, the view's width runs along the window's height, so flexible sizes would
        // stretch the wrong sides.
        v->setAutoresizingMask(sideways ? AutoresizingNone : FlexibleWidth | FlexibleHeight);
        v->setFrame(Rect((b.width() - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height));
        v->setTransform(AffineTransform::makeRotation(turns_ * M_PI / 2));
    });
}

Responder* Window::nextResponder() const {
    return &Application::sharedApplication();
}

void Window::setPassesTouches(bool on) {
    d()->passesTouches = on;
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
    if (vc == root_) return;
    const bool visible = !isHidden();
    if (root_) {
        // Keeps the old controller alive through its last calls, even if one of them sets another
        // root.
        auto old = root_;
        // Removal happens between the two appearance calls. In a hidden window both are left out,
        // as the hook makes them when visibility changes.
        if (visible) old->beginAppearanceTransition(false, false);
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    root_ = std::move(vc);
    if (!root_) return;
    auto v = root_->viewPtr();
    // Starts upright over the whole window; a stored turn then replaces this frame and mask.
    v->setFrame(bounds());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(v);
    if (turns_) setRootQuarterTurns(turns_);
    if (visible) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    // The key window is set before showing, so observers of the visibility notification already
    // find this window holding the keys.
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow() {
    g_key = this;
}
bool Window::isKeyWindow() const {
    return g_key == this;
}

void Window::setWindowLevel(WindowLevel level) {
    level_ = level;
    restackWindows();
}

void Window::fadeIn(double seconds, std::function<void()> done) {
    // Made transparent before it is shown, so it does not flash at full strength before the
    // animation begins.
    View::performWithoutAnimation([&] { setAlpha(0); });
    setHidden(false);
    View::animate(
        seconds, [this] { setAlpha(1); },
        [done](bool) {
            if (done) done();
        });
}

void Window::fadeOut(double seconds, std::function<void()> done) {
    // The animation may outlast the window, so its end must find out whether the window is still
    // there.
    std::weak_ptr<View> weak = weak_from_this();
    const bool shared = !weak.expired(); // a window not held by a shared pointer is the caller's to keep
    Window* self = this;
    View::animate(
        seconds, [this] { setAlpha(0); },
        [weak, shared, self, done](bool) {
            // Holds a shared window until the end of this callback, through the hook and the
            // caller's function. If it is gone already, that function is not called.
            auto keep = weak.lock();
            if (shared && !keep) return;
            self->setHidden(true);
            // Restored only once hidden, so the next plain show starts opaque and no flash is seen
            // now.
            View::performWithoutAnimation([&] { self->setAlpha(1); });
            if (done) done();
        });
}

bool Window::isCoveredByAnotherWindow() const {
    if (isHidden()) return false;
    // One window must contain the whole frame: over a 320 by 480 window, one of 320 by 400 does
    // not cover it, nor do two that hide half each. Its level must be strictly higher, and any
    // alpha above 0 counts.
    for (Window* o : allWindows())
        if (o != this && !o->isHidden() && o->alpha() > 0 && o->rootViewController() &&
            o->windowLevel() > level_ && o->windowLevel() < WindowLevelStatusBar &&
            o->frame().intersection(frame()) == frame())
            return true;
    return false;
}

Window* Window::keyWindow() {
    return g_key;
}

// Shown windows only, from back to front; equal levels keep creation order. windowInFront() relies
// on this order.
std::vector<Window*> Window::windows() {
    std::vector<Window*> out;
    for (Window* w : allWindows())
        if (!w->isHidden()) out.push_back(w);
    std::stable_sort(out.begin(), out.end(),
                     [](Window* a, Window* b) { return a->windowLevel() < b->windowLevel(); });
    return out;
}

// ---- Application

Application& Application::sharedApplication() {
    // Made on first use and not deleted, so references to it stay valid until the process ends. In
    // test mode it neither follows the desktop nor launches.
    static Application* app = [] {
        auto* a = new Application;
        if (!isTestMode()) {
            a->followDesktopActivation(true);
            a->launch();
        }
        return a;
    }();
    return *app;
}

namespace {
void post(const char* name) {
    zavrel::foundation::NotificationCenter::defaultCenter().postNotificationName(name);
}
} // namespace

// Active to Background gives will-resign-active, then did-enter-background. Background to Active
// gives will-enter-foreground with the state at Inactive, then did-become-active. Each step calls
// the delegate before posting its notification, and setting the same state again does nothing.
void Application::setApplicationState(ApplicationState s) {
    if (s == state_) return;
    const ApplicationState old = state_;
    // Active <-> Inactive <-> Background, passing through Inactive as the phone does.
    if (old == ApplicationState::Active) {
        if (delegate_) delegate_->applicationWillResignActive();
        post("UIApplicationWillResignActiveNotification");
    }
    if (old == ApplicationState::Background) {
        state_ = ApplicationState::Inactive;
        if (delegate_) delegate_->applicationWillEnterForeground();
        post("UIApplicationWillEnterForegroundNotification");
    }
    state_ = s;
    if (s == ApplicationState::Background) {
        if (delegate_) delegate_->applicationDidEnterBackground();
        post("UIApplicationDidEnterBackgroundNotification");
        // Out of sight, the pages of closed screens and finished work are better with the system.
        zavrel::foundation::returnFreedMemory();
    } else if (s == ApplicationState::Active) {
        if (delegate_) delegate_->applicationDidBecomeActive();
        post("UIApplicationDidBecomeActiveNotification");
    }
}

void Application::followDesktopActivation(bool on) {
    // Without a Qt application nothing is recorded, so a later call can still connect.
    if (on == following_ || !qApp) return;
    following_ = on;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    if (!on) {
        QObject::disconnect(app, &QGuiApplication::applicationStateChanged, nullptr, nullptr);
        return;
    }
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [this](Qt::ApplicationState s) {
        // A window losing the focus as it is minimised is not back from the background.
        if (!following_ || minimised_) return;
        switch (s) {
        case Qt::ApplicationActive:
            setApplicationState(ApplicationState::Active);
            break;
        case Qt::ApplicationInactive:
            setApplicationState(ApplicationState::Inactive);
            break;
        // Hidden and suspended both count as the background.
        default:
            setApplicationState(ApplicationState::Background);
            break;
        }
    });
}

void Application::launch() {
    // Quietly inactive, as at a launch: nothing was active before.
    state_ = ApplicationState::Inactive;
    launching_ = true;
    terminated_ = false;
    // A window may already be up (a test's); the check waits for the launching code to finish.
    if (qApp)
        QTimer::singleShot(0, qApp, [this] {
            // One visible scene host is enough, so the loop ends at the first.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && dynamic_cast<SceneHost*>(w)) return windowDidShow();
        });
}

void Application::windowDidShow() {
    // Only the first window shown after a launch counts; later ones change no state.
    if (!launching_) return;
    launching_ = false;
    // If the application went to the background meanwhile, it is not pulled forward.
    if (state_ == ApplicationState::Inactive) setApplicationState(ApplicationState::Active);
}

void Application::desktopWindowMinimised(bool minimised) {
    if (minimised == minimised_) return;
    // Set before the state changes, as the focus handler ignores the desktop's signals while it is
    // true.
    minimised_ = minimised;
    if (minimised) return setApplicationState(ApplicationState::Background);
    // Shown again: active once the desktop gives it the focus, which may have come first.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A focus signal that came while the window was minimised was ignored, so the desktop's state
    // is read here instead. When the desktop is not followed, being shown counts as having the
    // focus.
    const bool focused = !following_ || (app && app->applicationState() == Qt::ApplicationActive);
    setApplicationState(focused ? ApplicationState::Active : ApplicationState::Inactive);
}

void Application::terminate() {
    if (terminated_) return;
    // Set before the callbacks, so a handler that asks to terminate again does not repeat them.
    terminated_ = true;
    terminationBegins();
    if (delegate_) delegate_->applicationWillTerminate();
    post("UIApplicationWillTerminateNotification");
}

void Application::interrupt() {
    // The controllers are collected and held first, because interrupting a screen may close
    // windows and change the list.
    std::vector<std::shared_ptr<ViewController>> roots;
    for (Window* w : allWindows())
        if (w->rootViewController()) roots.push_back(w->rootViewController());
    for (const auto& root : roots)
        root->interruptScreens();
}

void Application::setApplicationIconBadgeNumber(int n) {
    // Negative counts become 0, which shows the plain title; 3 gives "zavrel (3)".
    badge_ = std::max(0, n);
    if (screenHost())
        screenHost()->setWindowTitle(badge_ > 0 ? QString("zavrel (%1)").arg(badge_) : QString("zavrel"));
}

bool Application::canOpenURL(const std::string& url) const {
    const QUrl u(QString::fromStdString(url));
    if (!u.isValid() || u.scheme().isEmpty()) return false;
    const QString scheme = u.scheme().toLower();
    if (scheme == "http" || scheme == "https" || scheme == "file" || scheme == "mailto") return true;
    // Another scheme (a tel: number) opens only where the desktop names a handler for it: without one
    // the link would go nowhere.
    QProcess query;
    // For "tel" this asks for x-scheme-handler/tel. The caller waits for the answer, up to three
    // seconds.
    query.start("xdg-mime", {"query", "default", "x-scheme-handler/" + scheme});
    // A command that cannot start, runs too long, crashes or reports an error counts as no
    // handler.
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // The command prints the handler's name, so empty output means there is none.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool Application::openURL(const std::string& url) {
    const QUrl u(QString::fromStdString(url));
    if (!u.isValid() || u.scheme().isEmpty()) return false;
    // In test mode the address is only recorded, and the call reports success without reaching the
    // desktop.
    if (isTestMode()) {
        opened_.push_back(url);
        return true;
    }
    opened_.push_back(url);
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool Application::handleOpenURL(const std::string& url) {
    return delegate_ && delegate_->openURL(url);
}

int Application::scheduleLocalNotification(LocalNotification n) {
    n.id = nextId_++;
    scheduled_.push_back(n);
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    // The fire date is in seconds since the epoch; one already past gives 0 and is delivered on a
    // coming turn of the event loop.
    const double delay = std::max(0.0, n.fireDate - now);
    const int id = n.id;
    // The timer carries only the id and is not stopped by a cancel; deliver() then finds no entry
    // and returns.
    QTimer::singleShot(int(std::min(delay, 2.0e6) * 1000), qApp, [this, id] { deliver(id); });
    return id;
}

int Application::presentLocalNotificationNow(LocalNotification n) {
    n.id = nextId_++;
    const int id = n.id;
    // Put in the schedule first, so that deliver() finds it and treats it like one whose time has
    // come.
    scheduled_.push_back(std::move(n));
    deliver(id);
    return id;
}

bool Application::openLocalNotification(int id) {
    auto it = std::find_if(unopened_.begin(), unopened_.end(), [&](auto& n) { return n.id == id; });
    if (it == unopened_.end()) return false;
    // Copied before the erase invalidates the iterator. With the entry gone, opening the same id
    // twice returns false.
    LocalNotification n = *it;
    unopened_.erase(it);
    n.opened = true;
    if (delegate_) delegate_->didReceiveLocalNotification(n);
    return true;
}

void Application::deliver(int id) {
    auto it = std::find_if(scheduled_.begin(), scheduled_.end(), [&](auto& n) { return n.id == id; });
    if (it == scheduled_.end()) return; // cancelled
    LocalNotification n = *it;
    // Removed before the delegate is called, so a handler can schedule or cancel without upsetting
    // this step.
    scheduled_.erase(it);
    // A negative number leaves the badge as it is, while 0 clears it.
    if (n.applicationIconBadgeNumber >= 0) setApplicationIconBadgeNumber(n.applicationIconBadgeNumber);
    delivered_.push_back(n);
    // In the background it waits on the desktop until the person opens it.
    if (state_ != ApplicationState::Active) {
        unopened_.push_back(n);
        return;
    }
    if (delegate_) delegate_->didReceiveLocalNotification(n);
}

void Application::cancelLocalNotification(int id) {
    // An id that is not scheduled removes nothing, and notifications already delivered are not
    // touched.
    scheduled_.erase(
        std::remove_if(scheduled_.begin(), scheduled_.end(), [&](auto& n) { return n.id == id; }),
        scheduled_.end());
}

void Application::cancelAllLocalNotifications() {
    scheduled_.clear();
}

std::vector<LocalNotification> Application::scheduledLocalNotifications() const {
    return scheduled_;
}

void Application::setStatusBarHidden(bool hidden, bool) {
    statusBarHidden_ = hidden;
}

Rect Application::statusBarFrame() const {
    // As wide as the screen but with no height, so it takes no room from a layout.
    return Rect(0, 0, screenBounds().width(), 0);
}

namespace {
// Swallows pointer and touch input while the application ignores interaction.
class InputBlocker : public QObject {
protected:
    // Returning true ends the event here. Key presses and releases are held back too, while
    // painting, timers and resizing go on.
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            return false;
        }
    }
};
InputBlocker* g_blocker = nullptr;
} // namespace

void Application::sendMotion(MotionType motion) {
    // The first responder gets the motion, else the key window, else the application itself, so
    // there is always a receiver.
    Responder* start = View::firstResponder();
    if (!start) start = Window::keyWindow();
    if (!start) start = this;
    start->motionBegan(motion);
    start->motionEnded(motion);
}

void Application::beginIgnoringInteractionEvents() {
    // Calls nest: the first one installs the filter, and after two of them it takes two ends to
    // let input through again.
    if (ignoring_++ == 0 && qApp) {
        g_blocker = new InputBlocker;
        qApp->installEventFilter(g_blocker);
    }
}

void Application::endIgnoringInteractionEvents() {
    // An end without a begin is ignored, so the count cannot fall below zero.
    if (ignoring_ == 0) return;
    if (--ignoring_ == 0 && g_blocker) {
        delete g_blocker; // removes the filter
        g_blocker = nullptr;
    }
}

int Application::beginBackgroundTask(std::function<void()> expirationHandler) {
    // resetForTesting() clears the tasks but not this counter, so an id kept from before a reset
    // cannot end a later task.
    const int id = nextTask_++;
    tasks_[id] = std::move(expirationHandler);
    return id;
}

void Application::endBackgroundTask(int id) {
    tasks_.erase(id);
}

void Application::resetForTesting() {
    delegate_ = nullptr;
    // Assigned without setApplicationState(), so no callbacks or notifications go out.
    state_ = ApplicationState::Active;
    launching_ = false;
    minimised_ = false;
    terminated_ = false;
    badge_ = 0;
    opened_.clear();
    // Timers already started still fire, but their ids are no longer found; the id counter is not
    // reset, so they cannot match newer notifications.
    scheduled_.clear();
    delivered_.clear();
    unopened_.clear();
    // Unwound through the normal call, so the event filter is removed with the last step.
    while (ignoring_ > 0)
        endIgnoringInteractionEvents();
    tasks_.clear();
    statusBarHidden_ = false;
}

} // namespace ui
