// The progress overlay, toasts and banners.
#include "platform/ui/Overlays.h"

#include <QApplication>
#include <QTimer>

#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/OverlaysPrivate.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// A window just under the alerts for overlays that float over every screen. It is shown only while
// it holds something, and then only the overlay's own rectangle takes touches unless it blocks.
Window* overlayWindow() {
    // Built on first use and never deleted. The initialiser runs once, so later calls get the same
    // window.
    static Window* w = [] {
        auto* win = new Window(); // lives as long as the program
        win->setWindowLevel(WindowLevelStatusBar);
        return win;
    }();
    return w;
}

// Must run after each change to what the overlay window holds, as the window's hidden and touch
// state come solely from its present subviews. Banner::show and Banner::dismiss both call it.
void refreshOverlayWindow() {
    Window* w = overlayWindow();
    bool any = false;
    bool blocking = false;
    for (auto& s : w->subviews()) {
        any = true;
        // An overlay blocks when its frame equals the window's bounds exactly; a 64-point banner
        // strip on a taller window does not, so touches below it go on to the screens.
        blocking = blocking || s->frame() == w->bounds();
    }
    w->setHidden(!any);
    // A window that does not block lets touches outside its overlays through to the screens below.
    w->setPassesTouches(!blocking);
}

// Runs fn after a delay unless superseded by a later call with the same token.
void after(double seconds, unsigned& token, std::function<void()> fn) {
    // The token is captured by reference and read when the timer fires, so it must outlive the
    // timer; the callers pass the token of the toast or banner record, which is never freed. Two
    // calls on a token at 4 take 5 and then 6: the first timer finds 6, not 5, and does nothing.
    const unsigned mine = ++token;
    // Seconds become whole milliseconds, 0.25 giving 250, and a negative delay fires as soon as
    // the event loop runs. With qApp as context, the timer is dropped if the application object
    // goes first.
    QTimer::singleShot(std::max(0, int(seconds * 1000)), qApp, [&token, mine, fn] {
        if (token == mine) fn();
    });
}

// ---- HUD

class HudGlyph : public View {
public:
    ProgressHUD::Kind kind = ProgressHUD::Kind::None;
    double progress = 0;

protected:
    void drawRect(GraphicsContext& gc, const Rect& r) override {
        gc.setStrokeColor(Color::white());
        gc.setLineWidth(3);
        const Rect c = r.insetBy(4, 4);
        switch (kind) {
        case ProgressHUD::Kind::Success:
            gc.strokePolyline(
                {{c.x() + 4, c.midY()}, {c.midX() - 2, c.maxY() - 6}, {c.maxX() - 2, c.y() + 6}});
            break;
        case ProgressHUD::Kind::Error:
            gc.drawLine({c.x() + 6, c.y() + 6}, {c.maxX() - 6, c.maxY() - 6});
            gc.drawLine({c.maxX() - 6, c.y() + 6}, {c.x() + 6, c.maxY() - 6});
            break;
        case ProgressHUD::Kind::Info:
            gc.drawLine({c.midX(), c.y() + 14}, {c.midX(), c.maxY() - 4});
            gc.setFillColor(Color::white());
            gc.fillEllipse(Rect(c.midX() - 2.5, c.y() + 3, 5, 5));
            break;
        case ProgressHUD::Kind::Progress:
            gc.setStrokeColor(Color::white(1, 0.3));
            gc.strokeEllipse(c);
            gc.setStrokeColor(Color::white());
            // The sweep is the done share of a full turn, negative so that it runs against the
            // direction of positive angles: 0.25 gives -90 degrees from the start angle of 90. The
            // faint full ring drawn before it shows what remains.
            gc.drawArc(c, 90, -360 * std::clamp(progress, 0.0, 1.0));
            break;
        default:
            break;
        }
    }
};

// One screen's indicator. The box and its children are built at the first show and reused by later
// ones, while the host may change: it is the box itself when touches pass, or a fresh mask around
// the box when they are blocked.
struct Hud {
    // The screen it was shown for. Read only while the screen is there: the screen's end dismisses it.
    const ViewController* owner = nullptr;
    std::shared_ptr<View> host; // the box, or a mask over the screen holding it
    std::shared_ptr<View> box;
    std::shared_ptr<HudGlyph> glyph;
    std::shared_ptr<ActivityIndicator> spinner;
    std::shared_ptr<Label> label;
    ProgressHUD::Kind kind = ProgressHUD::Kind::None;
    std::string status;
    double progress = 0;
    unsigned generation = 0; // every show: unique among all indicators
    std::function<void()> onTap;
    bool blocking = false;
    bool parked = false; // taken out of the window while its screen is out of sight
};

// The indicators shown, one per screen, oldest first.
std::vector<std::unique_ptr<Hud>>& huds() {
    static auto& all = *new std::vector<std::unique_ptr<Hud>>; // views must not outlive the application
    return all;
}

// Counts from 1, which leaves 0 free for generationFor to mean that the screen has no indicator.
unsigned nextGeneration() {
    static unsigned n = 0;
    return ++n;
}

// Compares addresses and never reads through the owner, so a timer may ask about a screen that has
// since been destroyed. There is at most one match, because showHud adds an entry only when this
// finds none.
Hud* hudOf(const ViewController* owner) {
    for (auto& h : huds())
        if (h->owner == owner) return h.get();
    return nullptr;
}

bool inSight(const Hud& h) {
    // The host is still null while showHud is building a new entry.
    if (h.parked || !h.host) return false;
    const Window* window = h.host->window();
    return window && !window->isHidden();
}

// The latest shown of the indicators in sight, if any.
const Hud* latestInSight() {
    // The last entry is not necessarily the latest shown: showing again for a screen keeps its
    // place in the list but takes a new generation, so the generations decide.
    const Hud* latest = nullptr;
    for (auto& h : huds())
        if (inSight(*h) && (!latest || h->generation > latest->generation)) latest = h.get();
    return latest;
}

void removeHud(const ViewController* owner) {
    auto& all = huds();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if ((*it)->owner != owner) continue;
        // The entry leaves the list before its views are touched, so a lookup made while they come
        // down already finds no indicator. The erase invalidates the iterator, hence the return
        // instead of another turn of the loop.
        std::unique_ptr<Hud> gone = std::move(*it);
        all.erase(it);
        if (gone->spinner) gone->spinner->stopAnimating();
        if (gone->host) gone->host->removeFromSuperview();
        return;
    }
}

// What a screen's indicator lies over: the screen and the navigation bar over it, never the tab bar
// beside them nor another window.
View* blockedArea(const ViewController& screen) {
    // Asks for views already loaded, so placing an indicator never makes a screen load its view.
    // The result is null when neither view is loaded.
    if (const ViewController* nav = screen.navigationController(); nav && nav->viewIfLoaded())
        return nav->viewIfLoaded();
    return screen.viewIfLoaded();
}

// Puts the indicator where it shows: inside its screen's area, so that it moves with the screen (a call
// page paged aside for its chat takes its spinner along) and a window above keeps working; over the area
// in the window when the area scrolls its content. A screen out of sight parks it until it shows.
void placeHud(Hud& h) {
    // Taken out and marked parked first, so the early return below leaves a consistent state: the
    // entry stays in the list, and indicatorFollowsScreen places it once its screen is visible.
    if (h.host) h.host->removeFromSuperview();
    h.parked = true;
    View* area = blockedArea(*h.owner);
    Window* window = area ? area->window() : nullptr;
    if (!window || !h.owner->isVisible()) return;
    h.parked = false;
    // A subview of a scroll view would move with its content, so the window becomes the parent
    // there and the area is converted to the window's coordinates.
    View* parent = dynamic_cast<ScrollView*>(area) ? static_cast<View*>(window) : area;
    const Rect over = area->convertRect(area->bounds(), parent);
    if (h.blocking) {
        // The box is centred in its own parent's coordinates. For an area of 320 by 480 at (0,
        // 64), a masked box is centred at (160, 240) within the mask, an unmasked one at (160,
        // 304) within the parent.
        h.host->setFrame(over);
        h.box->setCenter(Point{over.width() / 2, over.height() / 2});
    } else {
        h.box->setCenter(over.center());
    }
    parent->addSubview(h.host);
}

void runTapAction(const ViewController* owner) {
    // Looked up at the time of the tap, so the recognizers made by showHud run whatever action is
    // set now, including one set after the show.
    Hud* h = hudOf(owner);
    if (!h || !h->onTap) return;
    auto action = h->onTap; // the action may dismiss the indicator
    action();
}

void showHud(const ViewController& owner, ProgressHUD::Kind kind, const std::string& status, double progress,
             bool block) {
    // Each show restates everything: kind, status, progress, blocking and tap action. Only the
    // views and the place in the list carry over from an earlier show for the same screen.
    Hud* found = hudOf(&owner);
    if (!found) {
        huds().push_back(std::make_unique<Hud>());
        found = huds().back().get();
        found->owner = &owner;
    }
    Hud& h = *found;
    h.generation = nextGeneration(); // cancels a pending timed dismissal
    // Every show drops the earlier action, so setTapActionFor has to be called after the show it
    // belongs to.
    h.onTap = nullptr;
    h.blocking = block;
    // A tap on the box or on the mask runs the shower's action.
    auto tapped = [owner = &owner](GestureRecognizer&) { runTapAction(owner); };
    if (!h.box) {
        h.box = std::make_shared<View>();
        h.box->setBackgroundColor(Color::black().withAlpha(0.8));
        h.box->setCornerRadius(10);
        h.spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
        h.glyph = std::make_shared<HudGlyph>();
        h.glyph->setFrame(Rect(0, 0, 37, 37));
        h.label = std::make_shared<Label>();
        h.label->setTextColor(Color::white());
        h.label->setFont(Font::boldSystemFont(15));
        h.label->setTextAlignment(TextAlignment::Center);
        h.label->setNumberOfLines(0);
        h.box->addSubview(h.spinner);
        h.box->addSubview(h.glyph);
        h.box->addSubview(h.label);
        h.box->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(tapped));
    }
    h.kind = kind;
    h.status = status;
    h.progress = progress;
    h.label->setText(status);
    const Size ts = status.empty() ? Size{} : h.label->sizeThatFits(Size{200, 0});
    // The width is the text plus 15 on each side, held between 100 and 240. The height is 18 above
    // and below a 37-point glyph, plus 8 and the text if there is one. A text of 120 by 20 gives a
    // box of 150 by 101, with the label from y 63 to 83 and 18 left beneath; an empty status gives
    // 100 by 73.
    const double w = std::max(100.0, std::min(240.0, ts.width + 30));
    const double hgt = 37 + 36 + (status.empty() ? 0 : ts.height + 8);
    h.box->setFrame(Rect(0, 0, w, hgt));
    h.spinner->setCenter(Point{w / 2, 18 + 18});
    h.glyph->setCenter(Point{w / 2, 18 + 18});
    h.label->setFrame(Rect(15, 18 + 37 + 8, w - 30, ts.height));
    if (kind == ProgressHUD::Kind::Activity)
        h.spinner->startAnimating();
    else
        h.spinner->stopAnimating();
    // The spinner and the glyph share one centre, so the glyph is hidden while the spinner runs.
    // Its kind and progress are plain fields that trigger no redraw, hence the explicit
    // setNeedsDisplay.
    h.glyph->kind = kind;
    h.glyph->progress = progress;
    h.glyph->setHidden(kind == ProgressHUD::Kind::Activity);
    h.glyph->setNeedsDisplay();

    std::shared_ptr<View> host;
    if (block) {
        // The screen's bounds are only a starting frame; placeHud fits the mask to the area it
        // covers.
        host = std::make_shared<View>(screenBounds());
        host->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(tapped));
        host->addSubview(h.box);
    } else {
        host = h.box;
    }
    // A mask from an earlier blocking show is replaced even when this show blocks too, and would
    // otherwise stay over the screen. When the box becomes the host, placeHud takes it out of its
    // old parent before adding it again.
    if (h.host && h.host != host) h.host->removeFromSuperview();
    h.host = host;
    placeHud(h);
}

void showTimed(const ViewController& owner, ProgressHUD::Kind kind, const std::string& status,
               double seconds) {
    showHud(owner, kind, status, 0, false);
    // Read after the show, which has just set it. If a success notice has generation 5 and a
    // spinner follows before its time is up, the spinner has 6, and the timer leaves it alone.
    const unsigned shown = hudOf(&owner)->generation;
    QTimer::singleShot(std::max(0, int(seconds * 1000)), qApp, [owner = &owner, shown] {
        // Only the notice shown then: a later show of the screen, or another screen at the same
        // address, keeps its own.
        if (Hud* h = hudOf(owner); h && h->generation == shown) removeHud(owner);
    });
}

// ---- toast and banner

struct Shown {
    std::shared_ptr<View> view;
    // The toast keeps its text in a; the banner keeps its title in a and its message in b.
    std::string a, b;
    std::function<void()> onTap;
    // Moved on by every after() and every dismiss, which voids the timers still pending.
    unsigned token = 0;
};

Shown& toast() {
    static Shown& t = *new Shown;
    return t;
}

Shown& banner() {
    static Shown& b = *new Shown;
    return b;
}

class BannerView : public View {
public:
    void touchesEnded(const std::vector<Touch>& t) override {
        if (t.empty()) return;
        // The action is copied because dismiss clears it, and run last so that a banner it shows
        // is not taken down by this tap.
        auto fn = banner().onTap;
        Banner::dismiss();
        if (fn) fn();
    }
};

} // namespace

void ProgressHUD::showFor(const ViewController& screen, const std::string& status, bool blockTouches) {
    showHud(screen, Kind::Activity, status, 0, blockTouches);
}
void ProgressHUD::showProgressFor(const ViewController& screen, double p, const std::string& status) {
    // Progress never blocks: called for a screen with a blocking spinner, it removes the mask and
    // lets touches through again.
    showHud(screen, Kind::Progress, status, std::clamp(p, 0.0, 1.0), false);
}
void ProgressHUD::showSuccessFor(const ViewController& screen, const std::string& status, double seconds) {
    showTimed(screen, Kind::Success, status, seconds);
}
void ProgressHUD::showErrorFor(const ViewController& screen, const std::string& status, double seconds) {
    showTimed(screen, Kind::Error, status, seconds);
}
void ProgressHUD::showInfoFor(const ViewController& screen, const std::string& status, double seconds) {
    showTimed(screen, Kind::Info, status, seconds);
}

void ProgressHUD::dismissFor(const ViewController& screen) {
    removeHud(&screen);
}

void ProgressHUD::setTapActionFor(const ViewController& screen, std::function<void()> onTap) {
    // With no indicator for the screen the action is discarded, not kept for the next show.
    if (Hud* h = hudOf(&screen)) h->onTap = std::move(onTap);
}

unsigned ProgressHUD::generationFor(const ViewController& screen) {
    const Hud* h = hudOf(&screen);
    return h ? h->generation : 0;
}

bool ProgressHUD::isShownFor(const ViewController& screen) {
    return hudOf(&screen) != nullptr;
}
ProgressHUD::Kind ProgressHUD::kindFor(const ViewController& screen) {
    const Hud* h = hudOf(&screen);
    return h ? h->kind : Kind::None;
}
std::string ProgressHUD::statusFor(const ViewController& screen) {
    const Hud* h = hudOf(&screen);
    return h ? h->status : std::string();
}

void ProgressHUD::dismissAll() {
    // Each pass removes the one entry with that owner, so the list shrinks until it is empty.
    while (!huds().empty())
        removeHud(huds().back()->owner);
}

bool ProgressHUD::isVisible() {
    return latestInSight() != nullptr;
}
ProgressHUD::Kind ProgressHUD::kind() {
    const Hud* h = latestInSight();
    return h ? h->kind : Kind::None;
}
std::string ProgressHUD::status() {
    const Hud* h = latestInSight();
    return h ? h->status : std::string();
}
double ProgressHUD::progress() {
    const Hud* h = latestInSight();
    return h ? h->progress : 0;
}
View* ProgressHUD::view() {
    const Hud* h = latestInSight();
    // The box, not the host, so a mask is never returned. The indicator keeps ownership, and the
    // pointer holds until that indicator is dismissed.
    return h ? h->box.get() : nullptr;
}

bool ProgressHUD::blocksTouches() {
    for (auto& h : huds())
        if (h->blocking && inSight(*h)) return true;
    return false;
}

std::vector<ProgressHUD::Shown> ProgressHUD::indicators() {
    std::vector<Shown> shown;
    for (auto& h : huds())
        shown.push_back({h->owner, h->kind, h->status, h->blocking, inSight(*h), h->generation});
    return shown;
}

void indicatorFollowsScreen(const ViewController& screen, bool gone) {
    Hud* h = hudOf(&screen);
    if (!h) return;
    // Comes before isVisible, so a screen that is going is used only by its address here.
    if (gone) return removeHud(&screen);
    const bool park = !screen.isVisible();
    if (park == h->parked) return;
    // Placed afresh instead of put back, since the area's size, parent or window may have changed
    // while the screen was out of sight.
    if (!park) return placeHud(*h);
    // Only the view comes off. The entry keeps its kind, status, tap action and generation, so the
    // For queries still answer and a timed notice can still expire while parked.
    h->parked = true;
    h->host->removeFromSuperview();
}

namespace {
// The latest shown of the blocking indicators in sight in this window.
const Hud* blockingIn(const Window* window) {
    // A null window matches nothing, as inSight requires the host to be in a window.
    const Hud* latest = nullptr;
    for (auto& h : huds())
        if (h->blocking && inSight(*h) && h->host->window() == window &&
            (!latest || h->generation > latest->generation))
            latest = h.get();
    return latest;
}
} // namespace

bool indicatorBlocksWindow(const Window* window) {
    return blockingIn(window) != nullptr;
}

std::vector<const View*> indicatorBoxesIn(const Window* window) {
    std::vector<const View*> boxes;
    for (auto& h : huds())
        if (inSight(*h) && h->host->window() == window) boxes.push_back(h->box.get());
    return boxes;
}

void tapIndicatorIn(const Window* window) {
    // Goes through the same path as a real tap, so the action is copied before it runs and may
    // dismiss the indicator.
    if (const Hud* h = blockingIn(window)) runTapAction(h->owner);
}

void Toast::show(View& over, const std::string& text, double seconds) {
    Shown& t = toast();
    if (t.view) t.view->removeFromSuperview();
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setTextColor(Color::white());
    label->setFont(Font::systemFont(14));
    label->setTextAlignment(TextAlignment::Center);
    label->setNumberOfLines(0);
    const Rect b = over.bounds();
    // The text may use the view's width less 80, but at least 40: a view 320 wide allows 240, and
    // one narrower than 120 gets 40.
    const Size s = label->sizeThatFits(Size{std::max(40.0, b.width() - 80), 0});
    auto box = std::make_shared<View>(Rect(0, 0, s.width + 24, s.height + 16));
    box->setBackgroundColor(Color::black().withAlpha(0.75));
    box->setCornerRadius(8);
    // Touches on the toast are left to the view beneath it.
    box->setUserInteractionEnabled(false);
    label->setFrame(Rect(12, 8, s.width, s.height));
    box->addSubview(label);
    // For a view 480 high and a text 20 high the centre is at 410 and the box, 36 high, spans 392
    // to 428, so it ends 52 above the bottom whatever the text's height.
    box->setCenter(Point{b.midX(), b.maxY() - 60 - s.height / 2});
    over.addSubview(box);
    t.view = box;
    t.a = text;
    // This also voids the timer of the toast just replaced, which would otherwise cut the new one
    // short.
    after(seconds, t.token, [] {
        Shown& t = toast();
        auto v = t.view;
        if (!v) return;
        // Forgotten before the fade, so isVisible is false and text is empty while it fades, and a
        // toast shown meanwhile does not cut the fade off. The captured pointer keeps the view
        // alive until it is removed.
        t.view.reset();
        t.a.clear();
        View::animate(
            0.3, [v] { v->setAlpha(0); }, [v](bool) { v->removeFromSuperview(); });
    });
}

bool Toast::isVisible() {
    return toast().view != nullptr;
}
std::string Toast::text() {
    return toast().a;
}
void Toast::dismiss() {
    Shown& t = toast();
    // Stops the pending timer from acting on a toast that is already gone.
    ++t.token;
    if (t.view) t.view->removeFromSuperview();
    t.view.reset();
    t.a.clear();
}

void Banner::show(const std::string& title, const std::string& message, double seconds,
                  std::function<void()> onTap) {
    Shown& b = banner();
    if (b.view) b.view->removeFromSuperview();
    const Rect screen = screenBounds();
    auto v = std::make_shared<BannerView>();
    v->setFrame(Rect(0, 0, screen.width(), 64));
    v->setBackgroundColor(Color::black().withAlpha(0.85));
    auto t = std::make_shared<Label>(Rect(12, 10, screen.width() - 24, 20));
    t->setText(title);
    t->setFont(Font::boldSystemFont(15));
    t->setTextColor(Color::white());
    auto m = std::make_shared<Label>(Rect(12, 32, screen.width() - 24, 20));
    m->setText(message);
    m->setFont(Font::systemFont(14));
    m->setTextColor(Color::white());
    v->addSubview(t);
    v->addSubview(m);
    b.view = v;
    b.a = title;
    b.b = message;
    b.onTap = std::move(onTap);
    overlayWindow()->addSubview(v);
    refreshOverlayWindow();
    // Sets the starting place above the top edge without animating, even if the caller is inside
    // an animation; the next call then slides the strip from -64 to 0.
    View::performWithoutAnimation([&] { v->setFrame(Rect(0, -64, screen.width(), 64)); });
    View::animate(0.25, [v, screen] { v->setFrame(Rect(0, 0, screen.width(), 64)); });
    // Replaces the earlier banner's timer through the shared token, so the new banner gets its
    // full time.
    after(seconds, b.token, [] { dismiss(); });
}

bool Banner::isVisible() {
    return banner().view != nullptr;
}
std::string Banner::title() {
    return banner().a;
}
std::string Banner::message() {
    return banner().b;
}
View* Banner::view() {
    return banner().view.get();
}
void Banner::dismiss() {
    Shown& b = banner();
    ++b.token;
    if (b.view) b.view->removeFromSuperview();
    b.view.reset();
    b.a.clear();
    b.b.clear();
    // Releases the action and whatever it captured, which is why a tap copies it first.
    b.onTap = nullptr;
    // With the strip removed the window holds nothing and is hidden again.
    refreshOverlayWindow();
}

} // namespace ui
