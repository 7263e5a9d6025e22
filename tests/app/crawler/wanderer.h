// Wanders the window as a restless person does: by seeded random choices among the controls of the
// screen in front, interleaved with Back, Escape, tab switches, double taps and whatever else the
// caller adds (the window minimised and restored, a peer's message), without waiting for requests a
// tap started. After every step it checks what must always hold: no error logged, no feature said
// to be unavailable, no blocking indicator left behind, a way back from every screen, and the
// caller's own checks. The same seed takes the same first steps.
#pragma once

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace zavrel::test::crawl {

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
    // returns what went wrong, or an empty text.
    struct Move {
        std::string name;
        int weight = 1;
        std::function<std::string(std::mt19937&)> take;
    };
    std::vector<Move> moves;
    // Checks after every step, each returning what went wrong, or an empty text.
    struct Check {
        std::string name;
        std::function<std::string()> holds;
    };
    std::vector<Check> checks;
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

private:
    void step();
    std::string tapSomething();
    std::string goBack();
    std::string switchTab();
    std::string doubleTapSomething();
    void quiet();
    void check();
    void find(const std::string& what, const std::string& detail);

    WanderOptions o_;
    std::mt19937 random_;
    std::vector<std::string> steps_;
    std::vector<WanderFinding> findings_;
    std::size_t alertsSeen_ = 0;
    std::chrono::steady_clock::time_point indicatorSince_{};
    bool indicatorShown_ = false;
};

} // namespace zavrel::test::crawl
