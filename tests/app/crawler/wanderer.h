// Wanders the window as a restless person does: by seeded random choices among the controls of the
// screen in front, interleaved with Back, Escape, tab switches, double taps and whatever else the
// caller adds (the window minimised and restored, a peer's message), without waiting for requests a
// tap started. After every step it checks what must always hold: no error logged, no feature said
// to be unavailable, no blocking indicator left behind, a way back from every screen, a screen that
// was left opens again in its default mode, a blocking indicator keeps no other window from its
// taps, and the caller's own checks. The same seed takes the same first steps.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ui {
class ViewController;
class Window;
} // namespace ui

namespace zavrel::test::crawl {

class Wanderer;

struct WanderOptions {
    unsigned seed = 1;
    // Whichever comes first.
    std::chrono::seconds duration{120};
    int maxSteps = 100000;
    // Brings the window back to the tab bar with nothing over it; false when it cannot.
    std::function<bool()> home;
    // True while the application works on a call the last step placed or answered: the wander waits
    // for it, as a person waits for the call to ring or connect. Web requests are never waited for.
    std::function<bool()> busy;
    // Lines the kit logged at error level since the last call.
    std::function<std::vector<std::string>()> takeErrors;
    std::vector<std::string> riskyWords = {"logout", "log out", "sign out", "delete", "remove", "clear",
                                           "leave",  "exit",    "quit",     "erase",  "reset"};
    std::vector<std::string> endingTitles;
    int rowsPerTable = 12;
    // How long a blocking indicator may stay up while the wander goes on (the slowest answer it may
    // wait for, with room for a loaded machine).
    std::chrono::seconds indicatorLimit{20};
    // Moves besides taps and the ways back, each chosen with its weight (taps weigh 60). A move
    // returns what went wrong, or an empty text; one of several parts tells each (Wanderer::say) and
    // lets the wanderer look between them (Wanderer::look).
    struct Move {
        std::string name;
        int weight = 1;
        std::function<std::string(Wanderer&)> take;
    };
    std::vector<Move> moves;
    // Checks after every step, each returning what went wrong, or an empty text.
    struct Check {
        std::string name;
        std::function<std::string()> holds;
    };
    std::vector<Check> checks;
    // A mode a screen may be in besides its default one (a table's editing mode is known already):
    // a screen that was left by any road (popped, dismissed) opens in its default mode when it
    // shows again, unless the step that shows it names one of the mode's entries.
    struct Mode {
        std::string name;
        std::function<bool(const ui::ViewController&)> holds;
        std::vector<std::string> entries;
    };
    std::vector<Mode> modes;
};

struct WanderFinding {
    int step = 0;
    std::string what;
    std::string detail;
};

class Wanderer {
public:
    explicit Wanderer(WanderOptions options);
    void run();

    const std::vector<std::string>& steps() const { return steps_; }
    const std::vector<WanderFinding>& findings() const { return findings_; }
    // The seed, the findings with their steps, and every step taken: what a failure prints.
    std::string report() const;

    // For moves: the seeded choices, a part of the step told for the report, a tap on a control of
    // the screen in front (Back when it has none), the ways back, a pause as after every step, and a
    // look at the window between parts (which screens were left or came back, which screen showed a
    // blocking indicator).
    std::mt19937& random() { return random_; }
    void say(const std::string& part) { steps_.push_back(part); }
    std::string tapSomething();
    std::string goBack();
    void quiet();
    void look();

private:
    void step();
    std::string switchTab();
    std::string doubleTapSomething();
    void check();
    void find(const std::string& what, const std::string& detail);

    WanderOptions o_;
    std::mt19937 random_;
    std::vector<std::string> steps_;
    std::vector<WanderFinding> findings_;
    std::size_t alertsSeen_ = 0;
    std::chrono::steady_clock::time_point indicatorSince_{};
    bool indicatorShown_ = false;
    // The blocking indicator last seen: its number and the window in front when it came up.
    unsigned indicatorGeneration_ = 0;
    const ui::Window* indicatorWindow_ = nullptr;
    std::string indicatorOver_;
    unsigned overlayFound_ = 0; // the indicator whose overlay was reported already
    // The screens seen in front, while they live: whether each has been left since, and by which step.
    struct Visit {
        std::weak_ptr<ui::ViewController> screen;
        bool left = false;
        std::string leftBy;
    };
    std::map<const ui::ViewController*, Visit> visits_;
    size_t looked_ = 0; // steps_ up to here were looked after
};

} // namespace zavrel::test::crawl
