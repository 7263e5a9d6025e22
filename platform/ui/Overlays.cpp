// The progress overlay, toasts and banners.
#include "platform/ui/Overlays.h"

#include <QApplication>
#include <QTimer>

#include "platform/ui/Gesture.h"
#include "platform/ui/Label.h"
#include "platform/ui/OverlaysPrivate.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// A window just under the alerts for overlays that float over every screen. It is shown only while
// it holds something, and then only the overlay's own rectangle takes touches unless it blocks.
Window* overlayWindow() {
    static Window* w = [] {
        auto* win = new Window(); // lives as long as the program
        win->setWindowLevel(WindowLevelStatusBar);
        return win;
    }();
    return w;
}

void refreshOverlayWindow() {
    Window* w = overlayWindow();
    bool any = false;
    bool blocking = false;
    for (auto& s : w->subviews()) {
        any = true;
        blocking = blocking || s->frame() == w->bounds();
    }
    w->setHidden(!any);
    // A window that does not block lets touches outside its overlays through to the screens below.
    w->setPassesTouches(!blocking);
}

// Runs fn after a delay unless superseded by a later call with the same token.
void after(double seconds, unsigned& token, std::function<void()> fn) {
    const unsigned mine = ++token;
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
            gc.drawArc(c, 90, -360 * std::clamp(progress, 0.0, 1.0));
            break;
        default:
            break;
        }
    }
};

struct Hud {
    std::shared_ptr<View> host; // the box, or a full-screen blocker holding it
    std::shared_ptr<View> box;
    std::shared_ptr<HudGlyph> glyph;
    std::shared_ptr<ActivityIndicator> spinner;
    std::shared_ptr<Label> label;
    ProgressHUD::Kind kind = ProgressHUD::Kind::None;
    std::string status;
    double progress = 0;
    unsigned token = 0;
    unsigned generation = 0; // every show and dismiss
    std::function<void()> onTap;
    bool blocking = false;
    // The screen it was shown for (none: the whole application's). Read only while the screen is
    // there: the screen's end dismisses the indicator.
    const ViewController* owner = nullptr;
    bool parked = false; // taken out of the window while its screen is out of sight
};

// What a screen's indicator keeps from touches: the screen and the navigation bar over it, never the
// tab bar beside them nor another window.
const View* blockedArea(const ViewController& screen) {
    if (const ViewController* nav = screen.navigationController(); nav && nav->viewIfLoaded())
        return nav->viewIfLoaded();
    return screen.viewIfLoaded();
}

// Puts the indicator where it shows: a screen's in that screen's window, over its blocked area, so a
// window above (a call's page, an alert) keeps working; the application's over every window. A
// screen out of any window parks it until it shows.
void placeHud(Hud& h) {
    if (h.host) h.host->removeFromSuperview();
    h.parked = false;
    const Rect screen = screenBounds();
    if (!h.owner) {
        if (h.blocking) h.host->setFrame(screen);
        overlayWindow()->addSubview(h.host);
        return refreshOverlayWindow();
    }
    const View* area = blockedArea(*h.owner);
    Window* window = area ? area->window() : nullptr;
    if (!window) {
        h.parked = true;
        return refreshOverlayWindow();
    }
    if (h.blocking) {
        const Rect mask = area->convertRect(area->bounds(), window);
        h.host->setFrame(mask);
        h.box->setCenter(Point{screen.midX() - mask.x(), screen.midY() - mask.y()});
    }
    window->addSubview(h.host);
    refreshOverlayWindow();
}

Hud& hud() {
    static Hud& h = *new Hud; // views must not outlive the application at exit
    return h;
}

void showHud(ProgressHUD::Kind kind, const std::string& status, double progress, bool block,
             const ViewController* owner = nullptr) {
    Hud& h = hud();
    ++h.token; // cancels a pending timed dismissal
    ++h.generation;
    h.onTap = nullptr;
    h.owner = owner;
    h.blocking = block;
    // A tap on the box or on the mask runs the shower's action; the action may dismiss the HUD.
    auto tapped = [](GestureRecognizer&) {
        if (auto action = hud().onTap) action();
    };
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
    const double w = std::max(100.0, std::min(240.0, ts.width + 30));
    const double hgt = 37 + 36 + (status.empty() ? 0 : ts.height + 8);
    const Rect screen = screenBounds();
    h.box->setFrame(Rect(0, 0, w, hgt));
    h.spinner->setCenter(Point{w / 2, 18 + 18});
    h.glyph->setCenter(Point{w / 2, 18 + 18});
    h.label->setFrame(Rect(15, 18 + 37 + 8, w - 30, ts.height));
    if (kind == ProgressHUD::Kind::Activity)
        h.spinner->startAnimating();
    else
        h.spinner->stopAnimating();
    h.glyph->kind = kind;
    h.glyph->progress = progress;
    h.glyph->setHidden(kind == ProgressHUD::Kind::Activity);
    h.glyph->setNeedsDisplay();

    std::shared_ptr<View> host;
    if (block) {
        host = std::make_shared<View>(screen);
        host->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(tapped));
        h.box->setCenter(screen.center());
        host->addSubview(h.box);
    } else {
        h.box->setFrame(Rect(screen.midX() - w / 2, screen.midY() - hgt / 2, w, hgt));
        host = h.box;
    }
    if (h.host && h.host != host) h.host->removeFromSuperview();
    h.host = host;
    placeHud(h);
}

// ---- toast and banner

struct Shown {
    std::shared_ptr<View> view;
    std::string a, b;
    std::function<void()> onTap;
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
        auto fn = banner().onTap;
        Banner::dismiss();
        if (fn) fn();
    }
};

} // namespace

void ProgressHUD::show(const std::string& status, bool blockTouches) {
    showHud(Kind::Activity, status, 0, blockTouches);
}
void ProgressHUD::showFor(const ViewController& screen, const std::string& status, bool blockTouches) {
    showHud(Kind::Activity, status, 0, blockTouches, &screen);
}
void ProgressHUD::showProgress(double p, const std::string& status) {
    showHud(Kind::Progress, status, std::clamp(p, 0.0, 1.0), false);
}
void ProgressHUD::showSuccess(const std::string& status, double seconds) {
    showHud(Kind::Success, status, 0, false);
    dismissAfter(seconds);
}
void ProgressHUD::showError(const std::string& status, double seconds) {
    showHud(Kind::Error, status, 0, false);
    dismissAfter(seconds);
}
void ProgressHUD::showInfo(const std::string& status, double seconds) {
    showHud(Kind::Info, status, 0, false);
    dismissAfter(seconds);
}

void ProgressHUD::setTapAction(std::function<void()> onTap) {
    hud().onTap = std::move(onTap);
}

bool ProgressHUD::tap() {
    auto action = hud().onTap;
    if (!action || !isVisible()) return false;
    action();
    return true;
}

bool ProgressHUD::blocksTouches() {
    return isVisible() && hud().blocking;
}

unsigned ProgressHUD::generation() {
    return hud().generation;
}

void ProgressHUD::dismiss() {
    Hud& h = hud();
    ++h.token;
    ++h.generation;
    h.onTap = nullptr;
    h.owner = nullptr;
    h.parked = false;
    h.blocking = false;
    if (h.spinner) h.spinner->stopAnimating();
    if (h.host) h.host->removeFromSuperview();
    h.host.reset();
    h.kind = Kind::None;
    h.status.clear();
    refreshOverlayWindow();
}

void ProgressHUD::dismissFor(const ViewController& screen) {
    if (hud().owner == &screen) dismiss();
}

void indicatorFollowsScreen(const ViewController& screen, bool gone) {
    Hud& h = hud();
    if (h.owner != &screen || !h.host) return;
    if (gone) return ProgressHUD::dismiss();
    const bool park = !screen.isVisible();
    if (park == h.parked) return;
    if (!park) return placeHud(h);
    h.parked = true;
    h.host->removeFromSuperview();
    refreshOverlayWindow();
}

bool indicatorBlocksWindow(const Window* window) {
    const Hud& h = hud();
    if (!ProgressHUD::blocksTouches()) return false;
    return !h.owner || h.host->window() == window;
}

void ProgressHUD::dismissAfter(double seconds) {
    after(seconds, hud().token, [] { dismiss(); });
}

bool ProgressHUD::isVisible() {
    return hud().host != nullptr && !hud().parked;
}
ProgressHUD::Kind ProgressHUD::kind() {
    return hud().kind;
}
std::string ProgressHUD::status() {
    return hud().status;
}
double ProgressHUD::progress() {
    return hud().progress;
}
View* ProgressHUD::view() {
    return isVisible() ? hud().box.get() : nullptr;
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
    const Size s = label->sizeThatFits(Size{std::max(40.0, b.width() - 80), 0});
    auto box = std::make_shared<View>(Rect(0, 0, s.width + 24, s.height + 16));
    box->setBackgroundColor(Color::black().withAlpha(0.75));
    box->setCornerRadius(8);
    box->setUserInteractionEnabled(false);
    label->setFrame(Rect(12, 8, s.width, s.height));
    box->addSubview(label);
    box->setCenter(Point{b.midX(), b.maxY() - 60 - s.height / 2});
    over.addSubview(box);
    t.view = box;
    t.a = text;
    after(seconds, t.token, [] {
        Shown& t = toast();
        auto v = t.view;
        if (!v) return;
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
    View::performWithoutAnimation([&] { v->setFrame(Rect(0, -64, screen.width(), 64)); });
    View::animate(0.25, [v, screen] { v->setFrame(Rect(0, 0, screen.width(), 64)); });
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
    b.onTap = nullptr;
    refreshOverlayWindow();
}

} // namespace ui
