#include "tests/app/crawler/screen_crawler.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <set>
#include <typeinfo>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/EditMenu.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Ui.h"
#include "platform/ui/VideoView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "tests/support/wait_until.h"

namespace ut = ui::testing;

namespace zavrel::test::crawl {

// ZAVREL_CRAWL_TRACE=1 prints where the crawl goes, for a person following it; ZAVREL_CRAWL_TRACE=FILE
// writes it to that file (the test's log capture keeps standard error until the test fails).
void trace(const std::string& line) {
    static FILE* const out = [] {
        const char* to = std::getenv("ZAVREL_CRAWL_TRACE");
        if (!to || !*to) return static_cast<FILE*>(nullptr);
        if (std::string(to) == "1") return stderr;
        FILE* file = std::fopen(to, "w");
        return file ? file : stderr;
    }();
    static const auto start = std::chrono::steady_clock::now();
    if (out) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(out, "crawl: %6.1f s %s\n", seconds, line.c_str());
        std::fflush(out);
    }
}

namespace {

std::string demangle(const char* mangled) {
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : mangled;
    std::free(text);
    return name;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string quoted(const std::string& s) {
    return "“" + s + "”";
}

// The child a container shows over its whole view (the page on show in a paged window, the screen a
// page wraps), or null.
ui::ViewController* shownChild(ui::ViewController& vc) {
    if (!vc.isViewLoaded() || dynamic_cast<ui::TabBarController*>(&vc) ||
        dynamic_cast<ui::NavigationController*>(&vc))
        return nullptr;
    ui::View* own = vc.view();
    const ui::Rect area = own->convertRect(own->bounds(), nullptr);
    for (const auto& child : vc.childViewControllers()) {
        if (!child->isViewLoaded()) continue;
        ui::View* v = child->view();
        bool visible = true;
        for (const ui::View* up = v; up && up != own; up = up->superview())
            if (up->isHidden() || up->alpha() <= 0.01 || !up->superview()) visible = false;
        const ui::Rect r = v->convertRect(v->bounds(), nullptr);
        if (visible && r.contains(area.center()) && r.width() >= area.width() * 0.9 &&
            r.height() >= area.height() * 0.9)
            return child.get();
    }
    return nullptr;
}

ui::ViewController* frontOf(ui::ViewController* vc, std::vector<std::string>* within = nullptr) {
    while (vc) {
        if (ui::ViewController* p = vc->presentedViewController()) {
            vc = p;
        } else if (auto* tabs = dynamic_cast<ui::TabBarController*>(vc);
                   tabs && tabs->selectedViewController()) {
            vc = tabs->selectedViewController();
        } else if (auto* nav = dynamic_cast<ui::NavigationController*>(vc); nav && nav->topViewController()) {
            vc = nav->topViewController();
        } else if (ui::ViewController* child = shownChild(*vc)) {
            if (within) within->push_back(dynamicClassName(*vc));
            vc = child;
        } else {
            return vc;
        }
    }
    return nullptr;
}

template <class T> bool inside(const ui::View* v) {
    for (; v; v = v->superview())
        if (dynamic_cast<const T*>(v)) return true;
    return false;
}

// What a window above `w` without a screen of its own (the overlays: a message's banner, an indicator)
// shows at the point of `w`, where a press would land instead; null when nothing does. Alerts, sheets
// and menus are fronts of their own, answered before anything beneath them is tapped.
ui::View* overlayAt(ui::Window& w, ui::Point at) {
    const auto windows = ui::Window::windows(); // lowest first
    const auto self = std::find(windows.begin(), windows.end(), &w);
    if (self == windows.end()) return nullptr;
    for (auto it = std::next(self); it != windows.end(); ++it) {
        ui::Window* above = *it;
        if (above->isHidden() || above->windowLevel() >= ui::WindowLevelAlert) continue;
        const ui::Point local{at.x + w.frame().x() - above->frame().x(),
                              at.y + w.frame().y() - above->frame().y()};
        // A press on such a window itself, off its overlays, goes on to the windows below.
        if (ui::View* hit = above->hitTest(local); hit && hit != above) return hit;
    }
    return nullptr;
}

// Whether a tap at the view's centre lands on it (nothing drawn over it, inside the window, and no
// overlay above the window lying there: a press on a message's banner only puts the banner away).
bool reachable(ui::View& v, ui::Window& w) {
    const ui::Rect r = v.convertRect(v.bounds(), nullptr);
    if (r.isEmpty() || !w.bounds().contains(r.center())) return false;
    bool onIt = false;
    for (ui::View* hit = w.hitTest(r.center()); hit && !onIt; hit = hit->superview())
        onIt = hit == &v;
    if (!onIt) return false;
    if (ui::View* over = overlayAt(w, r.center())) {
        trace("a " + demangle(typeid(*over).name()) + " lies over a " + demangle(typeid(v).name()));
        return false;
    }
    return true;
}

std::function<bool(const ui::View&)>& sidewaysStrips() {
    static std::function<bool(const ui::View&)> strips;
    return strips;
}

// A strip that scrolls sideways (Options::sidewaysStrip: a tool bar wider than the screen) the view
// lies in, scrolled so that the view is out of its sight: a person scrolls it into sight first.
ui::ScrollView* scrolledAway(ui::View& v) {
    ui::Rect r = v.frame();
    for (ui::View* up = v.superview(); up; up = up->superview()) {
        auto* scroll = dynamic_cast<ui::ScrollView*>(up);
        if (!scroll) {
            r.origin.x += up->frame().x();
            r.origin.y += up->frame().y();
            continue;
        }
        if (!sidewaysStrips() || !sidewaysStrips()(*scroll)) return nullptr;
        const ui::Point at = scroll->contentOffset();
        const ui::Rect sight(at.x, at.y, scroll->bounds().width(), scroll->bounds().height());
        const ui::Size content = scroll->contentSize();
        if (content.height > scroll->bounds().height() + 1) return nullptr;
        const bool inContent =
            r.midX() >= 0 && r.midY() >= 0 && r.midX() <= content.width && r.midY() <= content.height;
        return inContent && !sight.contains(r.center()) ? scroll : nullptr;
    }
    return nullptr;
}

// Scrolls the view's scroll view so that the view stands in the middle of its sight.
void scrollIntoSight(ui::ScrollView& scroll, ui::View& v) {
    ui::Rect r = v.frame();
    for (ui::View* up = v.superview(); up && up != &scroll; up = up->superview()) {
        r.origin.x += up->frame().x();
        r.origin.y += up->frame().y();
    }
    const ui::Size content = scroll.contentSize(), sight = scroll.bounds().size;
    auto place = [](double mid, double visible, double total) {
        return std::clamp(mid - visible / 2, 0.0, std::max(0.0, total - visible));
    };
    scroll.setContentOffset(
        {place(r.midX(), sight.width, content.width), place(r.midY(), sight.height, content.height)});
    QApplication::processEvents();
}

bool shown(const ui::View& v) {
    return !v.isHidden() && v.alpha() > 0.01 && v.isUserInteractionEnabled();
}

bool hasTapRecogniser(const ui::View& v) {
    for (const auto& g : v.gestureRecognizers())
        if (g->isEnabled() && dynamic_cast<ui::TapGestureRecognizer*>(g.get())) return true;
    return false;
}

std::string textIn(const ui::View& v) {
    if (auto* label = dynamic_cast<const ui::Label*>(&v); label && !label->text().empty())
        return label->text();
    for (const auto& sub : v.subviews())
        if (!sub->isHidden())
            if (std::string t = textIn(*sub); !t.empty()) return t;
    return {};
}

// The cell's own text, or empty.
std::string ownText(ui::View& cell) {
    if (auto* c = dynamic_cast<ui::TableViewCell*>(&cell);
        c && c->textLabel() && !c->textLabel()->text().empty())
        return c->textLabel()->text();
    return textIn(cell);
}

std::string cellText(ui::View& cell) {
    std::string t = ownText(cell);
    return t.empty() ? unqualified(demangle(typeid(cell).name())) : t;
}

// The title of the button of the cell's own that a tap in the cell's middle presses, or empty.
std::string pressedInMiddle(ui::View& cell, ui::Window& w) {
    const ui::Rect r = cell.convertRect(cell.bounds(), nullptr);
    for (ui::View* v = w.hitTest(r.center()); v && v != &cell; v = v->superview())
        if (auto* b = dynamic_cast<ui::Button*>(v)) {
            for (const ui::View* up = b->superview(); up; up = up->superview())
                if (up == &cell) return b->currentTitle();
            return {};
        }
    return {};
}

bool isRisky(const std::string& title, const std::vector<std::string>& words) {
    for (const auto& word : words)
        if (lower(title).find(word) != std::string::npos) return true;
    return false;
}

std::function<bool(const ui::View&)>& openedCells() {
    static std::function<bool(const ui::View&)> cells;
    return cells;
}

std::function<std::string(const ui::ViewController&)>& screenKinds() {
    static std::function<std::string(const ui::ViewController&)> kinds;
    return kinds;
}

std::function<std::string(const ui::View&)>& pictureNames() {
    static std::function<std::string(const ui::View&)> names;
    return names;
}

class Collector {
public:
    Collector(ui::Window& w, const std::vector<std::string>& risky, int cellsPerTable)
        : window_(w), risky_(risky), cells_(cellsPerTable) {}

    void walk(ui::View& v) {
        if (!shown(v) || dynamic_cast<ui::TabBar*>(&v)) return;
        // Inside an opened cell, a view controller's view names what its controls belong to.
        const std::string holderBefore = holder_;
        if (inCell_ && v.viewController()) holder_ = dynamicClassName(*v.viewController());
        walkShown(v);
        holder_ = holderBefore;
    }

    std::vector<Control> take() { return std::move(controls_); }

private:
    void walkShown(ui::View& v) {
        if (auto* b = dynamic_cast<ui::Button*>(&v)) {
            // The back button is the way back, tried after each screen, not a control of it.
            auto* bar = dynamic_cast<ui::NavigationBar*>(v.superview());
            if (bar && bar->backButton() == b) return;
            if (b->isEnabled() && reachable(v, window_)) {
                std::string title = b->currentTitle();
                if (title.empty() && pictureNames()) title = pictureNames()(v);
                const bool bar = inside<ui::NavigationBar>(&v) || inside<ui::Toolbar>(&v);
                add(
                    bar ? "bar item" : "button", title, [&v] { ut::tap(v); }, true, &v);
            } else if (ui::ScrollView* scroll = b->isEnabled() ? scrolledAway(v) : nullptr;
                       scroll && reachable(*scroll, window_)) {
                std::string title = b->currentTitle();
                if (title.empty() && pictureNames()) title = pictureNames()(v);
                // Scrolling may rebuild what the scroll view holds: the button is tapped only if it stayed.
                std::weak_ptr<ui::View> button = v.sharedFromThis(), scroller = scroll->sharedFromThis();
                add(
                    "button", title,
                    [button, scroller] {
                        auto b = button.lock();
                        auto s = std::static_pointer_cast<ui::ScrollView>(scroller.lock());
                        if (!b || !s) return;
                        scrollIntoSight(*s, *b);
                        if (button.lock()) ut::tap(*b);
                    },
                    true, &v);
            }
            return;
        }
        if (auto* s = dynamic_cast<ui::SegmentedControl*>(&v)) {
            if (s->isEnabled() && reachable(v, window_))
                for (size_t i = 0; i < s->numberOfSegments(); ++i)
                    if (s->isEnabledForSegment(i))
                        add("segment", s->titleForSegment(i),
                            [&v, s, i] { ut::tap(v, s->segmentRect(i).center()); });
            return;
        }
        if (dynamic_cast<ui::Switch*>(&v)) {
            if (reachable(v, window_)) add("switch", textIn(*v.superview()), {}, false);
            return;
        }
        if (auto* t = dynamic_cast<ui::TableView*>(&v)) {
            if (reachable(v, window_)) addRows(*t);
        } else if (auto* c = dynamic_cast<ui::CollectionView*>(&v)) {
            auto visible = c->visibleCells();
            addCells(std::vector<ui::View*>(visible.begin(), visible.end()));
        } else if (dynamic_cast<ui::TableViewCell*>(&v) || dynamic_cast<ui::CollectionViewCell*>(&v)) {
            if (!openedCells() || !openedCells()(v)) return; // taken as cells
            const bool inCellBefore = inCell_;
            inCell_ = true;
            for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(v.subviews()))
                walk(*sub);
            inCell_ = inCellBefore;
            return;
        } else if (!dynamic_cast<ui::Control*>(&v) && hasTapRecogniser(v) && !dynamic_cast<ui::Window*>(&v) &&
                   reachable(v, window_)) {
            std::string text = textIn(v);
            add("tap area", text.empty() ? unqualified(demangle(typeid(v).name())) : text,
                [&v] { ut::tap(v); });
        }
        for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(v.subviews()))
            walk(*sub);
    }

    // Every row, scrolled into sight, up to the limit; a row whose text was seen is the same kind.
    void addRows(ui::TableView& t) {
        const ui::Point offset = t.contentOffset();
        std::set<std::string> kinds;
        int taken = 0;
        for (int section = 0; section < t.numberOfSections() && taken < cells_; ++section)
            for (int row = 0; row < t.numberOfRowsInSection(section) && taken < cells_; ++row) {
                const ui::IndexPath ip{section, row};
                auto show = [&t, ip] {
                    if (!t.cellForRowAtIndexPath(ip)) {
                        t.scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
                        QApplication::processEvents();
                    }
                    return t.cellForRowAtIndexPath(ip);
                };
                ui::TableViewCell* cell = show();
                if (!cell || !shown(*cell)) continue;
                // A tap in the row's middle may press a button of the row's (a leave button filling
                // it): the row is as risky as that button, and told by it when it has no text of its own.
                const std::string pressed = pressedInMiddle(*cell, window_);
                const std::string text =
                    ownText(*cell).empty() && !pressed.empty() ? pressed : cellText(*cell);
                if (!kinds.insert(text).second) continue;
                ++taken;
                add("cell", text, [show] {
                    if (auto* c = show()) ut::tap(*c);
                });
                if (isRisky(pressed, risky_)) controls_.back().risky = true;
                if (longPressed_.insert(typeid(*cell).name()).second)
                    add("long-press", text, [show] {
                        if (auto* c = show()) ut::rightClick(*c, c->bounds().center());
                    });
            }
        t.setContentOffset(offset);
        QApplication::processEvents();
    }
    void addCells(const std::vector<ui::View*>& cells) {
        std::set<std::string> kinds;
        int taken = 0;
        for (ui::View* cell : cells) {
            if (taken >= cells_) break;
            if (!shown(*cell) || !reachable(*cell, window_)) continue;
            const std::string text = cellText(*cell);
            if (!kinds.insert(text).second) continue;
            ++taken;
            add("cell", text, [cell] { ut::tap(*cell); });
            // A long press is asked of the first cell of each class.
            if (longPressed_.insert(typeid(*cell).name()).second)
                add("long-press", text, [cell] { ut::rightClick(*cell, cell->bounds().center()); });
        }
    }
    void add(const std::string& kind, const std::string& label, std::function<void()> act, bool tapped = true,
             const ui::View* view = nullptr) {
        std::string key = kind + " " + quoted(label);
        if (int n = ++seen_[key]; n > 1) key += " #" + std::to_string(n);
        controls_.push_back({key, isRisky(label, risky_), tapped, std::move(act), view, holder_});
    }

    ui::Window& window_;
    const std::vector<std::string>& risky_;
    const int cells_;
    std::vector<Control> controls_;
    std::map<std::string, int> seen_;
    std::set<std::string> longPressed_;
    bool inCell_ = false;
    std::string holder_;
};

} // namespace

std::string dynamicClassName(const ui::ViewController& vc) {
    return demangle(typeid(vc).name());
}

std::string viewClassName(const ui::View& v) {
    return demangle(typeid(v).name());
}

std::string unqualified(const std::string& name) {
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string screenName(const ui::ViewController& vc) {
    const std::string kind = screenKinds() ? screenKinds()(vc) : std::string();
    return (kind.empty() ? "" : "[" + kind + "] ") + dynamicClassName(vc);
}

Front front() {
    Front f;
    f.window = ui::Window::keyWindow();
    auto windows = ui::Window::windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->rootViewController() && !(*it)->isHidden()) {
            f.window = *it;
            break;
        }
    if (f.window && f.window->rootViewController())
        f.controller = frontOf(f.window->rootViewController().get(), &f.within);
    if (f.controller) f.controllerName = screenName(*f.controller);
    if (QWidget* modal = QApplication::activeModalWidget()) {
        f.dialog = modal;
        f.name = "desktop dialog " + quoted(modal->windowTitle().toStdString());
        return f;
    }
    if (const auto& menu = ui::MenuController::sharedMenuController(); menu.isMenuVisible()) {
        f.menu = true;
        auto titles = [&menu] {
            std::string all;
            for (const auto& title : menu.visibleTitles())
                all += (all.empty() ? "" : ", ") + title;
            return all;
        };
        f.name = "menu " + quoted(titles());
        return f;
    }
    if (auto alerts = ui::AlertView::visibleAlerts(); !alerts.empty()) {
        f.alert = alerts.back();
        f.name = "alert " + quoted(f.alert->title().empty() ? f.alert->message() : f.alert->title());
        return f;
    }
    if (auto sheets = ui::ActionSheet::visibleSheets(); !sheets.empty()) {
        f.sheet = sheets.back();
        f.name = "sheet " + quoted(f.sheet->title());
        return f;
    }
    f.name = f.controllerName;
    return f;
}

ui::ViewController* frontIn(ui::Window& window) {
    return window.rootViewController() ? frontOf(window.rootViewController().get()) : nullptr;
}

bool attached(const ui::ViewController& screen) {
    const ui::ViewController* top = &screen;
    for (int depth = 0; depth < 64; ++depth) {
        if (const ui::ViewController* up = top->parentViewController())
            top = up;
        else if (const ui::ViewController* presenter = top->presentingViewController())
            top = presenter;
        else
            break;
    }
    for (ui::Window* w : ui::Window::windows())
        if (w->rootViewController().get() == top) return true;
    return false;
}

std::vector<Overlaid> controlsUnderOverlays(const Front& f) {
    std::vector<Overlaid> found;
    if (!f.window || !f.controller || !f.controller->isViewLoaded()) return found;
    ui::Window& w = *f.window;
    std::function<void(ui::View&)> walk = [&](ui::View& v) {
        if (!shown(v)) return;
        if (auto* b = dynamic_cast<ui::Button*>(&v); b && b->isEnabled()) {
            const ui::Rect r = v.convertRect(v.bounds(), nullptr);
            bool onIt = false;
            if (!r.isEmpty() && w.bounds().contains(r.center()))
                for (ui::View* hit = w.hitTest(r.center()); hit && !onIt; hit = hit->superview())
                    onIt = hit == &v;
            if (onIt)
                if (const ui::View* over = overlayAt(w, r.center())) {
                    std::string title = b->currentTitle();
                    if (title.empty() && pictureNames()) title = pictureNames()(v);
                    found.push_back({"button “" + title + "”", over});
                }
            return;
        }
        for (const auto& sub : std::vector<std::shared_ptr<ui::View>>(v.subviews()))
            walk(*sub);
    };
    walk(*f.controller->view());
    return found;
}

Front Front::beneath() const {
    Front under;
    under.window = window;
    under.controller = controller;
    under.within = within;
    under.controllerName = controllerName;
    under.name = controllerName;
    return under;
}

std::vector<Control> controlsOf(const Front& f, const std::vector<std::string>& riskyWords,
                                int rowsPerTable) {
    std::vector<Control> controls;
    if (f.alert || f.dialog) return controls; // answered, never explored
    if (f.menu) {
        // Listed only: its items act on a message (forward, delete) and change what later walks find.
        for (const auto& title : ui::MenuController::sharedMenuController().visibleTitles())
            controls.push_back({"menu item " + quoted(title), isRisky(title, riskyWords), false, {}});
        return controls;
    }
    if (f.sheet) {
        std::weak_ptr<ui::ActionSheet> sheet = f.sheet;
        for (int i = 0; i < f.sheet->numberOfButtons(); ++i) {
            if (i == f.sheet->cancelButtonIndex()) continue;
            const std::string title = f.sheet->buttonTitleAtIndex(i);
            const bool risky = i == f.sheet->destructiveButtonIndex() || isRisky(title, riskyWords);
            controls.push_back({"sheet item " + quoted(title), risky, true, [sheet, i] {
                                    if (auto s = sheet.lock(); s && s->buttonView(i))
                                        ut::tap(*s->buttonView(i));
                                }});
        }
        return controls;
    }
    if (!f.window) return controls;
    Collector collector(*f.window, riskyWords, rowsPerTable);
    collector.walk(*f.window);
    controls = collector.take();
    // The tab bar's items are starting points, not controls of each screen.
    return controls;
}

void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
    // Work a tap started (a sign-in, a request) shows a spinner; what it ends in is what the tap did.
    // The message it may end with (a call refused) lies over the middle of the screen until it fades:
    // a person waits for it before the next tap.
    if (ui::ProgressHUD::isVisible())
        zavrel::test::waitUntil([] { return !ui::ProgressHUD::isVisible(); }, 5000);
    // Answers a screen asked of another thread: what it shows is what it shows once they are in.
    if (zavrel::foundation::answersAwaited() > 0)
        zavrel::test::waitUntil([] { return zavrel::foundation::answersAwaited() == 0; }, 10000);
    // A person waits for the camera's picture before looking for the shutter.
    auto camera = [] {
        auto* picker = dynamic_cast<ui::ImagePickerController*>(front().controller);
        return picker && picker->isWaitingForCamera();
    };
    if (camera()) zavrel::test::waitUntil([&] { return !camera(); }, 5000);
    QApplication::processEvents(QEventLoop::AllEvents);
}

namespace {
// Every view under `v` that `take` says is one of the kind looked for, not looking inside them; only
// views that show (a list that takes no touches shows all the same).
void collect(ui::View& v, const std::function<bool(ui::View&)>& take, std::vector<ui::View*>& out) {
    for (const auto& sub : v.subviews()) {
        if (sub->isHidden() || sub->alpha() <= 0.01) continue;
        if (take(*sub))
            out.push_back(sub.get());
        else
            collect(*sub, take, out);
    }
}
// Whether `a` is drawn over `b` (neither inside the other): the branch of their common ancestor that
// holds `a` comes later among its subviews.
bool drawnOver(const ui::View& a, const ui::View& b) {
    if (a.isDescendantOf(&b) || b.isDescendantOf(&a)) return false;
    const ui::View* common = a.superview();
    while (common && !b.isDescendantOf(common))
        common = common->superview();
    if (!common) return false;
    auto branch = [common](const ui::View* v) {
        while (v->superview() != common)
            v = v->superview();
        return v;
    };
    const ui::View *branchA = branch(&a), *branchB = branch(&b);
    for (const auto& sub : common->subviews()) {
        if (sub.get() == branchB) return true;
        if (sub.get() == branchA) return false;
    }
    return false;
}
} // namespace

std::vector<std::string> listsOutOfSight(const Front& f) {
    if (!f.controller || !f.window || f.alert || f.sheet || f.menu || f.dialog) return {};
    ui::View* root = f.controller->view();
    if (!root || !root->window()) return {};
    auto inWindow = [](const ui::View& v) { return v.convertRect(ui::Rect({}, v.bounds().size), nullptr); };
    // The bars of the window over the screen: a tab bar or a tool bar below its top edge.
    double limit = f.window->bounds().maxY();
    std::vector<ui::View*> bars;
    collect(
        *f.window,
        [](ui::View& v) { return dynamic_cast<ui::TabBar*>(&v) || dynamic_cast<ui::Toolbar*>(&v); }, bars);
    const double top = inWindow(*root).y();
    for (ui::View* bar : bars)
        if (drawnOver(*bar, *root) && inWindow(*bar).y() > top) limit = std::min(limit, inWindow(*bar).y());
    // The lists: tables and grids of the screen, not those a row holds.
    std::vector<ui::View*> lists;
    collect(
        *root,
        [](ui::View& v) {
            return dynamic_cast<ui::TableView*>(&v) || dynamic_cast<ui::CollectionView*>(&v) ||
                   dynamic_cast<ui::TableViewCell*>(&v);
        },
        lists);
    std::vector<std::string> out;
    for (ui::View* v : lists) {
        auto* list = dynamic_cast<ui::ScrollView*>(v);
        if (!list || !list->isScrollEnabled()) continue; // a row, or a list that does not scroll
        double inSight = limit;
        for (ui::View* up = list->superview(); up; up = up->superview())
            if (up->clipsToBounds()) inSight = std::min(inSight, inWindow(*up).maxY());
        const ui::Rect r = inWindow(*list);
        const double end = r.maxY() - list->contentInset().bottom;
        if (end > inSight + 1)
            out.push_back(viewClassName(*list) + " at y " + std::to_string(int(r.y())) + ": its end at y " +
                          std::to_string(int(end)) + ", in sight down to y " + std::to_string(int(inSight)));
    }
    return out;
}

std::string toString(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::NotAvailable:
        return "a feature is not available";
    case ProblemKind::ErrorLogged:
        return "an error was logged";
    case ProblemKind::NoWayBack:
        return "no way back";
    case ProblemKind::LostScreen:
        return "the crawl could not set this state up again (its own limit, not a failure)";
    case ProblemKind::ListOutOfSight:
        return "a list's end is out of sight";
    }
    return "?";
}

std::string pathText(const std::vector<std::string>& path) {
    std::string text;
    for (const auto& step : path)
        text += (text.empty() ? "" : " › ") + step;
    return text.empty() ? "(start)" : text;
}

void namePictureButtons(std::function<std::string(const ui::View&)> name) {
    pictureNames() = std::move(name);
}

Crawler::Crawler(Options options) : o_(std::move(options)) {
    namePictureButtons(o_.pictureName);
    sidewaysStrips() = o_.sidewaysStrip;
    openedCells() = o_.insideCells;
    screenKinds() = o_.screenKind;
}

bool Crawler::isEnding(const std::string& key) const {
    for (const auto& title : o_.endingTitles)
        for (const char* kind : {"button ", "bar item ", "sheet item "})
            if (key.rfind(kind + quoted(ui::localized(title)), 0) == 0) return true;
    return false;
}

bool Crawler::reached(const std::string& name) const {
    return std::any_of(screens_.begin(), screens_.end(),
                       [&](const ScreenRecord& s) { return s.name == name || unqualified(s.name) == name; });
}

void Crawler::recordHolder(const std::string& holder, const std::vector<std::string>& path,
                           const std::string& front, const std::vector<Control>& controls) {
    if (std::any_of(screens_.begin(), screens_.end(),
                    [&](const ScreenRecord& s) { return s.name == holder; }))
        return;
    ScreenRecord r{holder, front, {}, path, {}, {}, "same screen", false, {front}};
    for (const auto& c : controls)
        if (c.holder == holder) {
            r.controls.push_back(c.key);
            if (c.risky) r.skipped.push_back(c.key);
        }
    screens_.push_back(std::move(r));
}

size_t Crawler::recordScreen(const Front& f, const std::vector<std::string>& path, bool* isNew) {
    for (size_t i = 0; i < screens_.size(); ++i)
        if (screens_[i].name == f.name) {
            *isNew = false;
            return i;
        }
    *isNew = true;
    screens_.push_back({f.name, f.name, {}, path, {}, {}, {}, false, f.within});
    return screens_.size() - 1;
}

void Crawler::run() {
    if (o_.takeErrors) o_.takeErrors(); // what came before the crawl is not the crawl's
    std::vector<std::vector<std::string>> starts = o_.roots;
    if (starts.empty()) starts.push_back({});
    for (const auto& start : starts) {
        if (!o_.home || !o_.home()) {
            problems_.push_back({ProblemKind::LostScreen, "home", start,
                                 "the window could not be brought home from " + front().name});
            return;
        }
        const size_t alerts = ui::alertLog().size();
        if (!replay(start)) {
            problems_.push_back(
                {ProblemKind::LostScreen, "home", start, "the starting tap is not on screen"});
            continue;
        }
        const Front f = front();
        check(start, f.name, alerts);
        bool isNew = false;
        size_t index = recordScreen(f, start, &isNew);
        // A tab's screen met before elsewhere (the buddy list as a picker) is walked again as the tab
        // shows it.
        if (!isNew) {
            screens_.push_back({f.name, f.name, {}, start, {}, {}, {}, false, f.within});
            index = screens_.size() - 1;
        }
        explore(index, 0);
    }
}

void Crawler::check(const std::vector<std::string>& path, const std::string& screen, size_t alertsBefore) {
    const auto log = ui::alertLog();
    for (size_t i = alertsBefore; i < log.size(); ++i)
        if (log[i].message.find("is not available") != std::string::npos ||
            log[i].title.find("is not available") != std::string::npos)
            problems_.push_back(
                {ProblemKind::NotAvailable, screen, path, log[i].title + ": " + log[i].message});
    if (o_.takeErrors)
        for (const auto& line : o_.takeErrors())
            problems_.push_back({ProblemKind::ErrorLogged, screen, path, line});
}

void Crawler::settleAfterTap() {
    settle();
    if (o_.busy && o_.busy()) {
        zavrel::test::waitUntil([this] { return !o_.busy(); }, 10000);
        settle();
    }
}

bool Crawler::tapKey(const std::string& key) {
    if (auto event = o_.events.find(key); event != o_.events.end()) {
        const bool happened = event->second();
        settleAfterTap();
        return happened;
    }
    for (auto& c : controlsOf(front(), o_.riskyWords, o_.rowsPerTable))
        if (c.key == key && c.act) {
            c.act();
            settleAfterTap();
            return true;
        }
    // Starting points may be tab bar items, which screens do not list.
    if (auto* w = front().window; w && w->rootViewController())
        if (auto* tabs = dynamic_cast<ui::TabBarController*>(w->rootViewController().get()))
            for (size_t i = 0; i < tabs->tabBar()->items().size(); ++i)
                if (key == "tab " + quoted(tabs->tabBar()->items()[i]->title()) &&
                    tabs->tabBar()->itemView(int(i))) {
                    ui::View& item = *tabs->tabBar()->itemView(int(i));
                    if (!reachable(item, *w)) {
                        ui::View* hit = w->hitTest(item.convertRect(item.bounds(), nullptr).center());
                        trace(key + " is covered by " + (hit ? demangle(typeid(*hit).name()) : "nothing"));
                    }
                    ut::tap(item);
                    settleAfterTap();
                    return true;
                }
    return false;
}

bool Crawler::replay(const std::vector<std::string>& path) {
    for (const auto& key : path) {
        if (!tapKey(key)) {
            trace("cannot tap " + key + " on " + front().name);
            return false;
        }
        trace("  " + key + " showed " + front().name);
    }
    return true;
}

bool Crawler::ensureAt(const std::vector<std::string>& path, const std::string& name, Front* now) {
    trace("again: " + pathText(path));
    if (!o_.home || !o_.home()) return false;
    const bool ok = replay(path);
    *now = front();
    if (now->name != name) {
        trace("replaying " + pathText(path) + " led to " + now->name);
        // The windows shown, the front one last: which screen covered, or failed to cover, which.
        for (ui::Window* w : ui::Window::windows())
            trace(std::string("  window ") +
                  (w->rootViewController() ? demangle(typeid(*w->rootViewController()).name()) : "-") +
                  " level " + std::to_string(int(w->windowLevel())) + (w->isKeyWindow() ? " key" : ""));
    }
    // These taps were checked when first taken; only new trouble counts.
    if (o_.takeErrors) o_.takeErrors();
    return ok && now->name == name;
}

void answer(const Front& f) {
    if (f.dialog) {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    } else if (f.alert) {
        if (!f.alert->cancelByUser()) f.alert->dismissWithClickedButtonIndex(0, false);
    } else if (f.sheet) {
        if (!f.sheet->cancelByUser())
            f.sheet->dismissWithClickedButtonIndex(f.sheet->numberOfButtons() - 1, false);
    } else if (f.menu) {
        // A tap outside it.
        ui::MenuController::sharedMenuController().setMenuVisible(false);
    }
    settle();
}

std::vector<WayBack> waysBack(const std::vector<std::string>& endingTitles) {
    auto tapTitled = [](const std::vector<std::string>& titles) {
        return [titles] {
            for (auto& c : controlsOf(front(), {}))
                for (const auto& t : titles)
                    if ((c.key == "bar item " + quoted(t) || c.key == "button " + quoted(t)) && c.act) {
                        c.act();
                        return true;
                    }
            return false;
        };
    };
    std::vector<std::string> ending;
    for (const auto& t : endingTitles)
        ending.push_back(ui::localized(t));
    return {
        {"Back",
         [] {
             auto* w = front().window;
             ui::ViewController* vc = front().controller;
             if (!w || !vc || !vc->navigationController()) return false;
             ui::Button* back = vc->navigationController()->navigationBar()->backButton();
             if (!back || !shown(*back)) return false;
             ut::tap(*back);
             return true;
         }},
        {"Cancel", tapTitled({ui::localized("Cancel"), ui::localized("Back"), ui::localized("Close"),
                              ui::localized("Reject"), ui::localized("Return To Call")})},
        // A left bar item in the back button's place, titled after the screen it returns to.
        {"the left bar item",
         [] {
             ui::ViewController* vc = front().controller;
             if (!vc) return false;
             auto item = vc->navigationItem().leftBarButtonItem();
             if (!item || !item->isEnabled() || !item->shownView() || !shown(*item->shownView()))
                 return false;
             ut::tap(*item->shownView());
             return true;
         }},
        {"Escape",
         [] {
             auto* w = front().window;
             if (!w) return false;
             ut::pressEscape(*w);
             return true;
         }},
        {"Done", tapTitled({ui::localized("Done")})},
        // A call's page closes when the call ends. The video page's bars hide themselves over the
        // picture: a person taps the picture to bring them back first.
        {"End",
         [tapEnding = tapTitled(ending)] {
             if (tapEnding()) return true;
             auto* w = front().window;
             const ui::Point middle = w ? w->bounds().center() : ui::Point{};
             if (!w || !dynamic_cast<const ui::VideoView*>(w->hitTest(middle))) return false;
             ut::tap(*w, middle);
             settle();
             return tapEnding();
         }},
    };
}

std::string Crawler::tryBack(const Front& origin, const Front& to) {
    // A sheet's item closes the sheet: back means back to the screen it was shown over.
    const Front from = origin.sheet ? origin.beneath() : origin;
    // Alerts, sheets, menus and dialogs: their cancel button, or a tap outside.
    if (to.alert || to.sheet || to.dialog || to.menu) {
        answer(to);
        // An alert that came up meanwhile for an earlier step (a call that failed) is answered too.
        for (int i = 0; i < 3 && (front().alert || front().sheet || front().dialog || front().menu); ++i)
            answer(front());
        const Front now = front();
        return now.sameAs(from) || now.sameAs(to.beneath()) ? "Cancel" : "";
    }
    const std::vector<WayBack> ways = waysBack(o_.endingTitles);
    for (const auto& way : ways) {
        if (!way.take()) continue;
        settleAfterTap();
        const Front now = front();
        if (now.sameAs(from)) return way.name;
        if (now.sameAs(to)) continue;
        // Closed onto a screen met before (a chat opened from a picker goes back to the list the
        // picker was shown over): a way back all the same.
        const bool known = std::any_of(screens_.begin(), screens_.end(),
                                       [&](const ScreenRecord& s) { return s.name == now.name; });
        if (known && !now.alert && !now.sheet && !now.dialog && !now.menu && now.name != to.name)
            return way.name + " (to " + unqualified(now.name) + ")";
        // Ending the call closed its window, whichever page of it was shown (a video call turned
        // into an audio one has no way back to the video page but its End).
        if (way.name == "End" && now.window != to.window && !now.alert && !now.sheet && !now.dialog &&
            !now.menu)
            return "End (the call's window closed)";
        return ""; // somewhere new: no clean way back
    }
    return "";
}

void Crawler::explore(size_t index, int depth) {
    // On the way out this walk counts once, its nested walks within it.
    const auto started = std::chrono::steady_clock::now();
    const auto walkedBefore = walked_;
    struct Count {
        std::chrono::steady_clock::duration& walked;
        std::chrono::steady_clock::duration before;
        std::chrono::steady_clock::time_point started;
        ~Count() { walked = before + (std::chrono::steady_clock::now() - started); }
    } count{walked_, walkedBefore, started};
    const std::vector<std::string> path = screens_[index].path;
    const std::string name = screens_[index].front;
    const std::vector<std::string> only = screens_[index].explored;
    Front here;
    if (!ensureAt(path, name, &here)) {
        problems_.push_back(
            {ProblemKind::LostScreen, screens_[index].name, path, "replaying the taps led elsewhere"});
        return;
    }
    for (const std::string& detail : listsOutOfSight(here))
        if (std::none_of(problems_.begin(), problems_.end(), [&](const Problem& p) {
                return p.kind == ProblemKind::ListOutOfSight && p.screen == name && p.detail == detail;
            }))
            problems_.push_back({ProblemKind::ListOutOfSight, name, path, detail});
    std::vector<Control> controls = controlsOf(here, o_.riskyWords, o_.rowsPerTable);
    if (!only.empty())
        std::erase_if(controls, [&](const Control& c) {
            return std::find(only.begin(), only.end(), c.key) == only.end();
        });
    // What ends the screen's business (a call's End) comes last, so that the rest is walked first.
    std::stable_partition(controls.begin(), controls.end(),
                          [&](const Control& c) { return !isEnding(c.key); });
    for (const auto& c : controls) {
        screens_[index].controls.push_back(c.key);
        if (c.risky) screens_[index].skipped.push_back(c.key);
    }
    if (o_.unwalked.count(name)) {
        screens_[index].walked = false;
        return;
    }
    if (depth >= o_.maxDepth) return;
    for (const auto& c : controls) {
        if (c.risky || !c.tapped) continue;
        const auto own = std::chrono::steady_clock::now() - started - (walked_ - walkedBefore);
        if (own > o_.screenBudget) {
            screens_[index].budgetSpent = true;
            break;
        }
        if (!front().sameAs(here) && !ensureAt(path, name, &here)) {
            problems_.push_back({ProblemKind::LostScreen, name, path, "replaying the taps led elsewhere"});
            return;
        }
        std::vector<std::string> next = path;
        next.push_back(c.key);
        trace(name + ": " + c.key);
        const size_t alerts = ui::alertLog().size();
        // What is on screen just before the tap: a panel is what the tap added to it.
        std::set<std::string> before;
        for (const auto& shownNow : controlsOf(front(), o_.riskyWords, o_.rowsPerTable))
            before.insert(shownNow.key);
        // Over a sheet: what the screen beneath it shows, which an item may add a panel to.
        std::set<std::string> beneath;
        if (here.sheet)
            for (const auto& shownNow : controlsOf(here.beneath(), o_.riskyWords, o_.rowsPerTable))
                beneath.insert(shownNow.key);
        if (!tapKey(c.key)) continue; // gone from the screen since
        if (!c.holder.empty()) recordHolder(c.holder, next, name, controls);
        const Front to = front();
        check(next, to.name.empty() ? name : to.name, alerts);
        if (to.name.empty()) continue;
        // Ending what the path set up closed the screen, as it should: a way back, not a road on.
        if (isEnding(c.key) && !to.sameAs(here) && !to.alert && !to.sheet && !to.dialog && !to.menu) {
            here = Front{};
            continue;
        }
        if (to.sameAs(here)) {
            // A sheet's panel that closed gave the screen beneath its own controls back: nothing new,
            // and the panel is set up again for the next control.
            const auto under = screens_[index].beneath; // the vector may grow below
            bool closed = !under.empty();
            if (closed)
                for (const auto& shownNow : controlsOf(front(), o_.riskyWords, o_.rowsPerTable))
                    closed = closed && under.count(shownNow.key) > 0;
            // Walked or not, the panel stays up: the next control starts from the screen as reached.
            // What a sheet's panel leads to is named after it: "after Done" alone says nothing there.
            const std::string named = under.empty() ? "" : screens_[index].name + " › " + c.key;
            if (closed || explorePanel(name, path, c.key, before, depth, {}, named) || !front().sameAs(here))
                here = Front{};
            continue;
        }
        // A sheet's item that closed the sheet onto the screen beneath with a panel of its own (a date
        // picker sliding up): the panel is a state of that screen.
        if (here.sheet && to.sameAs(here.beneath())) {
            if (explorePanel(to.name, path, c.key, beneath, depth, beneath)) here = Front{};
            continue;
        }
        bool isNew = false;
        // What an alert or a sheet came up over is a screen reached as well (a call's screen under
        // its "peer is offline" sheet).
        if (const Front under = to.beneath(); (to.alert || to.sheet) && under.controller &&
                                              under.controller != here.controller && !here.alert &&
                                              !here.sheet)
            recordScreen(under, next, &isNew);
        const size_t reachedIndex = recordScreen(to, next, &isNew);
        if (to.menu && isNew) {
            // Its items, listed before the way back closes it.
            for (const auto& item : controlsOf(to, o_.riskyWords, o_.rowsPerTable)) {
                screens_[reachedIndex].controls.push_back(item.key);
                if (item.risky) screens_[reachedIndex].skipped.push_back(item.key);
            }
            screens_[reachedIndex].walked = false;
        }
        const std::string way = tryBack(here, to);
        if (isNew) screens_[reachedIndex].wayBack = way;
        // Each road forward into a screen is checked, whichever came first; a tap that closed this
        // screen onto one it was reached from (Cancel, a left bar item) is no road forward.
        const bool backward = std::any_of(screens_.begin(), screens_.end(), [&](const ScreenRecord& r) {
            return r.name == to.name && r.path.size() <= path.size() &&
                   std::equal(r.path.begin(), r.path.end(), path.begin());
        });
        const std::string detail =
            "neither Back, Cancel, a left bar item, Escape, Done nor End returns to " + name;
        if (way.empty() && !backward &&
            std::none_of(problems_.begin(), problems_.end(), [&](const Problem& p) {
                return p.kind == ProblemKind::NoWayBack && p.screen == to.name && p.detail == detail;
            }))
            problems_.push_back({ProblemKind::NoWayBack, to.name, next, detail});
        if (!isNew) {
            if (way.empty()) ensureAt(path, name, &here);
            continue;
        }
        if (to.alert || to.dialog || to.menu) continue; // answered; nothing to explore
        explore(reachedIndex, depth + 1);
        here = Front{};
    }
}

bool Crawler::explorePanel(const std::string& owner, const std::vector<std::string>& path,
                           const std::string& key, const std::set<std::string>& before, int depth,
                           const std::set<std::string>& beneath, const std::string& named) {
    // The tap kept the screen but brought controls that were not there: they are a state of their own.
    // A segment shows another page of the screen, whose controls may keep their names and do other
    // things (a "+" with another menu): all of them are the page's.
    const bool page = key.rfind("segment ", 0) == 0;
    std::vector<std::string> fresh;
    for (const auto& c : controlsOf(front(), o_.riskyWords, o_.rowsPerTable))
        if (page ? c.key.rfind("segment ", 0) != 0 : !before.count(c.key)) fresh.push_back(c.key);
    if (fresh.empty() || depth + 1 >= o_.maxDepth) return !fresh.empty();
    const std::string panel = named.empty() ? owner + " after " + key : named;
    if (std::any_of(screens_.begin(), screens_.end(), [&](const ScreenRecord& s) { return s.name == panel; }))
        return true;
    std::vector<std::string> next = path;
    next.push_back(key);
    screens_.push_back({panel, owner, fresh, next, {}, {}, "same screen", false, {}, true, beneath});
    explore(screens_.size() - 1, depth + 1);
    return true;
}

std::string Crawler::markdown() const {
    auto cell = [](std::string s) {
        for (size_t at = s.find('|'); at != std::string::npos; at = s.find('|', at + 2))
            s.replace(at, 1, "\\|");
        for (char& ch : s)
            if (ch == '\n') ch = ' ';
        return s;
    };
    std::string md = "| screen | reached by | way back | controls found |\n|---|---|---|---|\n";
    for (const auto& s : screens_) {
        std::string controls;
        for (const auto& c : s.controls) {
            const bool skipped = std::find(s.skipped.begin(), s.skipped.end(), c) != s.skipped.end();
            controls += (controls.empty() ? "" : "; ") + c + (skipped ? " (skipped)" : "");
        }
        if (s.budgetSpent) controls += " (time budget spent)";
        if (!s.walked) controls += " (listed, not tapped)";
        md += "| " + cell(s.name) + " | " + cell(pathText(s.path)) + " | " +
              (s.wayBack.empty() ? "—" : s.wayBack) + " | " + cell(controls.empty() ? "—" : controls) +
              " |\n";
    }
    if (!problems_.empty()) {
        md += "\n## Problems\n\n";
        for (const auto& p : problems_)
            md += "- " + toString(p.kind) + ": " + cell(p.screen) + " (" + cell(pathText(p.path)) +
                  "): " + cell(p.detail) + "\n";
    }
    return md;
}

} // namespace zavrel::test::crawl
