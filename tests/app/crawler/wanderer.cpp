#include "tests/app/crawler/wanderer.h"

#include <QApplication>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/ui/Alert.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/testing/UiTesting.h"
#include "tests/app/crawler/screen_crawler.h"
#include "tests/support/wait_until.h"

namespace ut = ui::testing;

namespace zavrel::test::crawl {
namespace {

bool covered(const Front& f) {
    return f.alert || f.sheet || f.menu || f.dialog;
}

// A screen a tab shows at the bottom of its stack, with nothing presented over the tab bar: where
// there is nowhere further back to go.
bool atRoot(const Front& f) {
    if (covered(f) || !f.window || !f.controller) return false;
    auto* tabs = dynamic_cast<ui::TabBarController*>(f.window->rootViewController().get());
    if (!tabs || tabs->presentedViewController()) return false;
    for (ui::ViewController* vc = f.controller; vc; vc = vc->parentViewController())
        if (vc->presentingViewController()) return false;
    auto* nav = f.controller->navigationController();
    return !nav || nav->viewControllers().size() <= 1;
}

// The latest blocking indicator in sight (its number), or 0.
unsigned latestBlockingIndicator() {
    unsigned latest = 0;
    for (const auto& shown : ui::ProgressHUD::indicators())
        if (shown.blocking && shown.inSight) latest = std::max(latest, shown.generation);
    return latest;
}

} // namespace

Wanderer::Wanderer(WanderOptions options) : o_(std::move(options)), random_(o_.seed) {}

void Wanderer::find(const std::string& what, const std::string& detail) {
    findings_.push_back({int(steps_.size()), what, detail});
    // What the window showed, for the report: ZAVREL_WANDER_SHOTS names a folder to keep it in.
    const char* folder = std::getenv("ZAVREL_WANDER_SHOTS");
    if (!folder || !*folder) return;
    // The screens' windows, and apart the overlays above them (a message's banner), which take the
    // presses where they lie.
    int overlays = 0;
    for (ui::Window* w : ui::Window::windows()) {
        if (w->isHidden() || (!w->rootViewController() && w->subviews().empty())) continue;
        const std::string suffix = w->rootViewController() ? "" : "-overlay-" + std::to_string(++overlays);
        ut::grab(*w).save(QString::fromStdString(std::string(folder) + "/finding-" +
                                                 std::to_string(findings_.size()) + "-step-" +
                                                 std::to_string(steps_.size()) + suffix + ".png"));
    }
}

void Wanderer::quiet() {
    // What a person sees a moment after the tap, not what the server says later: requests a step
    // started are left running.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
    ut::wait(150);
    if (o_.busy && o_.busy()) waitUntil([this] { return !o_.busy(); }, 15000);
    QApplication::processEvents(QEventLoop::AllEvents);
}

std::string Wanderer::tapSomething() {
    const Front f = front();
    std::vector<Control> controls;
    for (auto& c : controlsOf(f, o_.riskyWords, o_.rowsPerTable))
        if (!c.risky && c.tapped && c.act) controls.push_back(std::move(c));
    if (controls.empty()) return goBack();
    Control& c = controls[std::uniform_int_distribution<size_t>(0, controls.size() - 1)(random_)];
    steps_.push_back("tap " + c.key + " on " + f.name);
    c.act();
    quiet();
    return {};
}

std::string Wanderer::doubleTapSomething() {
    const Front f = front();
    std::vector<const ui::View*> views;
    for (const auto& c : controlsOf(f, o_.riskyWords, o_.rowsPerTable))
        if (!c.risky && c.tapped && c.view) views.push_back(c.view);
    if (views.empty()) return tapSomething();
    const ui::View* v = views[std::uniform_int_distribution<size_t>(0, views.size() - 1)(random_)];
    steps_.push_back("double tap a button of " + f.name);
    ut::doubleTap(*v, v->bounds().center());
    quiet();
    return {};
}

std::string Wanderer::goBack() {
    const Front from = front();
    if (atRoot(from)) {
        steps_.push_back("back on " + from.name + ": at a tab's first screen, nothing to do");
        return {};
    }
    // A blocking indicator says the screen waits for an answer: a person waits too (how long it may
    // stay is checked after every step).
    if (ui::ProgressHUD::isVisible()) {
        steps_.push_back("wait on " + from.name + ": “" + ui::ProgressHUD::status() + "” is up");
        ut::wait(500);
        return {};
    }
    if (covered(from)) {
        steps_.push_back("answer " + from.name);
        answer(from);
        quiet();
        return {};
    }
    // A mode or panel of the screen (its edit mode, a participant's details) is left when its controls
    // go, though the screen stays.
    auto keys = [this] {
        std::set<std::string> all;
        for (const auto& c : controlsOf(front(), o_.riskyWords, o_.rowsPerTable))
            all.insert(c.key);
        return all;
    };
    const auto before = keys();
    for (const auto& way : waysBack(o_.endingTitles)) {
        if (!way.take()) continue;
        quiet();
        if (!front().sameAs(from) || keys() != before) {
            steps_.push_back("back from " + from.name + " by " + way.name + " to " + front().name);
            return {};
        }
    }
    steps_.push_back("back from " + from.name + ": nothing led away");
    std::string covering;
    if (from.window)
        if (const ui::View* hit = from.window->hitTest(from.window->bounds().center()))
            covering = " (a tap in the middle of the window lands on " + viewClassName(*hit) + ")";
    return "no way back from " + from.name + covering;
}

std::string Wanderer::switchTab() {
    const Front f = front();
    auto* w = f.window;
    auto* tabs = w ? dynamic_cast<ui::TabBarController*>(w->rootViewController().get()) : nullptr;
    if (!tabs || covered(f) || tabs->tabBar()->items().empty()) return tapSomething();
    const int i = std::uniform_int_distribution<int>(0, int(tabs->tabBar()->items().size()) - 1)(random_);
    ui::View* item = tabs->tabBar()->itemView(i);
    if (!item) return tapSomething();
    steps_.push_back("tab “" + tabs->tabBar()->items()[size_t(i)]->title() + "” from " + f.name);
    ut::tap(*item);
    quiet();
    return {};
}

void Wanderer::step() {
    const Front f = front();
    // What lies over the screen is mostly answered, as a person reads an alert before going on.
    if (covered(f) && std::uniform_int_distribution<int>(0, 3)(random_) > 0) {
        if (const std::string wrong = goBack(); !wrong.empty()) find("no way back", wrong);
        return;
    }
    struct Choice {
        std::string name;
        int weight;
        std::function<std::string()> take;
    };
    std::vector<Choice> choices = {
        {"tap", 60, [this] { return tapSomething(); }},
        {"back", 12, [this] { return goBack(); }},
        {"escape", 6,
         [this] {
             const Front now = front();
             if (!now.window) return std::string();
             steps_.push_back("Escape on " + now.name);
             ut::pressEscape(*now.window);
             quiet();
             return std::string();
         }},
        {"tab", 8, [this] { return switchTab(); }},
        {"double tap", 4, [this] { return doubleTapSomething(); }},
    };
    for (const auto& m : o_.moves)
        choices.push_back({m.name, m.weight, [this, &m] {
                               steps_.push_back(m.name + " on " + front().name);
                               std::string wrong = m.take(*this);
                               quiet();
                               return wrong;
                           }});
    int total = 0;
    for (const auto& c : choices)
        total += c.weight;
    int pick = std::uniform_int_distribution<int>(0, total - 1)(random_);
    for (const auto& c : choices) {
        if (pick >= c.weight) {
            pick -= c.weight;
            continue;
        }
        if (const std::string wrong = c.take(); !wrong.empty()) find(c.name, wrong);
        return;
    }
}

void Wanderer::look() {
    const Front f = front();
    // The window in front when a blocking indicator comes up holds the screen that waits under it.
    if (const unsigned latest = latestBlockingIndicator(); latest != 0 && latest != indicatorGeneration_) {
        indicatorGeneration_ = latest;
        indicatorWindow_ = f.window;
        indicatorOver_ = f.name;
    }
    const std::string lastStep = steps_.empty() ? std::string("the start") : steps_.back();
    for (auto it = visits_.begin(); it != visits_.end();) {
        auto screen = it->second.screen.lock();
        if (!screen) {
            it = visits_.erase(it);
            continue;
        }
        if (!it->second.left && !attached(*screen)) {
            it->second.left = true;
            it->second.leftBy = lastStep;
        }
        ++it;
    }
    // The screen under an alert or a sheet is shown too: the step that brought both is its road.
    if (f.controller) {
        Visit& visit = visits_[f.controller];
        auto known = visit.screen.lock();
        const bool again = known.get() == f.controller && visit.left;
        if (known.get() != f.controller) visit = {f.controller->weak_from_this(), false, {}};
        // A new visit (the first, or after the screen was left) opens in the default mode unless
        // this step's road is the way into a mode.
        if (known.get() != f.controller || again) {
            std::string road;
            for (size_t i = std::min(looked_, steps_.size()); i < steps_.size(); ++i)
                road += (road.empty() ? "" : " › ") + steps_[i];
            auto entered = [&](const std::vector<std::string>& entries) {
                return std::any_of(entries.begin(), entries.end(),
                                   [&](const std::string& e) { return road.find(e) != std::string::npos; });
            };
            std::vector<WanderOptions::Mode> modes = o_.modes;
            modes.push_back({"editing",
                             [](const ui::ViewController& vc) { return vc.isEditing(); },
                             {"“" + ui::localized("Edit") + "”"}});
            for (const auto& mode : modes)
                if (mode.holds(*f.controller) && !entered(mode.entries))
                    find("a screen opened again in a mode",
                         f.name + (again ? ", left by “" + visit.leftBy + "”," : "") + " opened by “" +
                             (road.empty() ? lastStep : road) + "” still " + mode.name);
        }
        visit.left = false;
    }
    looked_ = steps_.size();
}

void Wanderer::check() {
    look();
    const auto log = ui::alertLog();
    for (size_t i = alertsSeen_; i < log.size(); ++i)
        if (log[i].message.find("is not available") != std::string::npos ||
            log[i].title.find("is not available") != std::string::npos)
            find("a feature is not available", log[i].title + ": " + log[i].message);
    alertsSeen_ = log.size();
    if (o_.takeErrors)
        for (const auto& line : o_.takeErrors())
            find("an error was logged", line);
    // An indicator that blocks the window belongs to a request a screen waits for; it may stay while
    // that request is out, never for good.
    const auto now = std::chrono::steady_clock::now();
    if (ui::ProgressHUD::isVisible()) {
        if (!indicatorShown_) indicatorSince_ = now;
        indicatorShown_ = true;
        if (now - indicatorSince_ > o_.indicatorLimit) {
            find("the window is blocked",
                 "the indicator “" + ui::ProgressHUD::status() + "” stayed " +
                     std::to_string(
                         std::chrono::duration_cast<std::chrono::seconds>(now - indicatorSince_).count()) +
                     " s over " + front().name);
            indicatorShown_ = false;
            ui::ProgressHUD::dismissAll(); // found once; the wander goes on
        }
    } else {
        indicatorShown_ = false;
    }
    // A blocking indicator keeps its own screen from taps, never a window that came up over it (a
    // call): each of that window's buttons under the indicator's mask is out of reach.
    const Front f = front();
    if (ui::ProgressHUD::blocksTouches() && indicatorWindow_ && f.window && f.window != indicatorWindow_ &&
        !covered(f) && overlayFound_ != indicatorGeneration_) {
        const ui::View* hud = ui::ProgressHUD::view();
        std::string stopped;
        for (const auto& o : controlsUnderOverlays(f)) {
            bool mask = false;
            for (const ui::View* v = hud; v && !mask; v = v->superview())
                mask = v == o.overlay;
            for (const ui::View* v = o.overlay; v && !mask; v = v->superview())
                mask = v == hud;
            if (mask) stopped += (stopped.empty() ? "" : ", ") + o.button;
        }
        if (!stopped.empty()) {
            overlayFound_ = indicatorGeneration_;
            find("an overlay stops another window's controls", "the indicator “" + ui::ProgressHUD::status() +
                                                                   "” that came up over " + indicatorOver_ +
                                                                   " lies over " + f.name + ": " + stopped);
        }
    }
    for (const auto& c : o_.checks)
        if (const std::string wrong = c.holds(); !wrong.empty()) find(c.name, wrong);
}

void Wanderer::run() {
    if (o_.home && !o_.home()) {
        find("home", "the window could not be brought to its tabs");
        return;
    }
    if (o_.takeErrors) o_.takeErrors();
    alertsSeen_ = ui::alertLog().size();
    const auto end = std::chrono::steady_clock::now() + o_.duration;
    while (std::chrono::steady_clock::now() < end && int(steps_.size()) < o_.maxSteps) {
        const size_t before = steps_.size();
        const size_t found = findings_.size();
        step();
        check();
        for (size_t i = before; i < steps_.size(); ++i)
            trace("wander step " + std::to_string(i + 1) + ": " + steps_[i]);
        for (size_t i = found; i < findings_.size(); ++i)
            trace("wander finding: " + findings_[i].what + ": " + findings_[i].detail);
    }
}

std::string Wanderer::report() const {
    std::string text = "wander seed " + std::to_string(o_.seed) + ", " + std::to_string(steps_.size()) +
                       " steps (scripts/crawl-screens --wander SECONDS --seed " + std::to_string(o_.seed) +
                       " walks them again)\n";
    for (const auto& f : findings_)
        text += "after step " + std::to_string(f.step) + ": " + f.what + ": " + f.detail + "\n";
    text += "steps:\n";
    for (size_t i = 0; i < steps_.size(); ++i)
        text += "  " + std::to_string(i + 1) + ". " + steps_[i] + "\n";
    return text;
}

} // namespace zavrel::test::crawl
