// Walks the window as a person would: from each screen it taps every enabled button, bar item, segment,
// cell (the first with each text), tap area and sheet item, long-presses cells, and comes back with
// Back, Cancel, Done or Escape. It records each screen reached with the taps that reached it, and what
// went wrong on the way: a feature said to be unavailable, an error in the kit's log, a screen with no
// way back.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ui {
class ActionSheet;
class AlertView;
class View;
class ViewController;
class Window;
} // namespace ui

namespace zavrel::test::crawl {

// The demangled name of the object's dynamic class ("zavrel::screens::SettingsView").
std::string dynamicClassName(const ui::ViewController& vc);
// The same for a view ("ui::TableView").
std::string viewClassName(const ui::View& v);
// The name without its namespaces ("SettingsView").
std::string unqualified(const std::string& name);
// The name a screen goes by: its class's, after its kind when Options::screenKind gives it one
// ("[room] zavrel::screens::chat::GroupChatSetting").
std::string screenName(const ui::ViewController& vc);

// What is in front: the top alert or sheet, else the top view controller of the topmost window that
// has one (presentations, the selected tab and the top of navigation stacks followed down).
struct Front {
    ui::Window* window = nullptr;
    ui::ViewController* controller = nullptr;
    std::shared_ptr<ui::AlertView> alert;
    std::shared_ptr<ui::ActionSheet> sheet;
    // A desktop dialog over the window (a file chooser), modal: nothing else takes taps meanwhile.
    const void* dialog = nullptr;
    // The edit menu (a bubble's long press), above everything: a tap outside it only closes it.
    bool menu = false;
    // "zavrel::screens::SettingsView" (its screenName), "alert “Title”", "sheet “Title”", "menu “Copy,
    // Forward”" or "desktop dialog “Title”"; empty when nothing shows.
    std::string name;
    // The containers the front is shown in, outermost first (a call's paged window around its call
    // page): the front is the child each shows over its whole view.
    std::vector<std::string> within;
    // The controller's screenName, taken while it lived: a tap may free it before beneath() is asked.
    std::string controllerName;
    bool sameAs(const Front& other) const {
        return window == other.window && controller == other.controller && alert == other.alert &&
               sheet == other.sheet && dialog == other.dialog && menu == other.menu;
    }
    // The screen under an alert, sheet, menu or dialog.
    Front beneath() const;
};
Front front();
// The screen the window shows, whatever lies over the window (another window, an alert).
ui::ViewController* frontIn(ui::Window& window);
// Whether the screen is still part of a window: shown in one, or kept in a stack, a tab or under a
// presentation there (a screen popped or dismissed is not).
bool attached(const ui::ViewController& screen);
// The buttons of the front screen that a tap would reach but for an overlay above the window lying
// over them (a mask that blocks touches), each with that overlay.
struct Overlaid {
    std::string button;
    const ui::View* overlay = nullptr;
};
std::vector<Overlaid> controlsUnderOverlays(const Front& f);

// A thing a person can tap on the front screen. Keys are stable across visits: kind, label and, for
// repeated labels, the occurrence.
struct Control {
    std::string key;
    bool risky = false; // ends the session or destroys data: never tapped
    bool tapped = true; // false for what is only listed (switches)
    std::function<void()> act;
    const ui::View* view = nullptr; // the button a tap lands on (buttons only)
    // Inside an opened cell (Options::insideCells), the class of the view controller whose view
    // the control lies in, when that view is inside the cell (a grid a row shows); else empty.
    std::string holder{};
};
// The controls of the front screen, in the order they are drawn (top to bottom of the view tree).
// At most `rowsPerTable` rows of each table are taken.
std::vector<Control> controlsOf(const Front& f, const std::vector<std::string>& riskyWords,
                                int rowsPerTable = 12);
// The lists (tables, grids) of the front screen whose end a person cannot bring into sight: what shows
// of them (inside the window and the views that clip them, above a tab bar or tool bar drawn over
// them) ends before their bottom, less what their inset keeps free. One line each, naming the view
// and both edges.
std::vector<std::string> listsOutOfSight(const Front& f);
// Names buttons that show only a picture in what controlsOf finds (Options::pictureName; none: unnamed).
void namePictureButtons(std::function<std::string(const ui::View&)> name);

struct ScreenRecord {
    // The front's name, or for controls a tap brought up on the same screen (a panel, a segment's
    // rows) "<front> after <control>".
    std::string name;
    std::string front;                 // the front's name, which a replay of the path must show
    std::vector<std::string> explored; // for a panel, the controls it brought (only those are tapped)
    std::vector<std::string> path;     // control keys from the start
    std::vector<std::string> controls;
    std::vector<std::string> skipped; // risky controls left alone
    std::string wayBack;              // how the crawl came back ("Back", "Escape"...); empty for roots
    bool budgetSpent = false;
    std::vector<std::string> within; // the containers it was shown in (Front::within)
    bool walked = true;              // false for Options::unwalked screens
    // For a panel a sheet's item left over the screen beneath: that screen's controls, which come back
    // when the panel closes and are nothing new then.
    std::set<std::string> beneath{};
};

enum class ProblemKind { NotAvailable, ErrorLogged, NoWayBack, LostScreen, ListOutOfSight };
std::string toString(ProblemKind kind);

struct Problem {
    ProblemKind kind;
    std::string screen;
    std::vector<std::string> path;
    std::string detail;
};

struct Options {
    // Brings the window back to where every path starts (no presentation, stacks at their roots);
    // false when it cannot.
    std::function<bool()> home;
    // Starting points: the taps from home to each (a tab bar item; "More" and a row of its list),
    // or none to start at home as it is.
    std::vector<std::vector<std::string>> roots;
    int maxDepth = 6;
    // A hang guard per screen, not a limit of the walk: depth and rows bound it, so that what a crawl
    // reaches does not depend on how loaded the machine is. It counts the screen's own taps only: the
    // walks of the screens they lead to (a whole whiteboard under a call) are theirs.
    std::chrono::milliseconds screenBudget{90000};
    int rowsPerTable = 12;
    std::vector<std::string> riskyWords = {"logout", "log out", "sign out", "delete", "remove", "clear",
                                           "leave",  "exit",    "quit",     "erase",  "reset"};
    // True while the application still works on the last tap in a way the window does not show (a
    // call waiting for the network's first answer): the crawl waits for it, as a person waits to see
    // what the tap did.
    std::function<bool()> busy;
    // Lines the kit logged at error level since the last call (the crawl reports each one).
    std::function<std::vector<std::string>()> takeErrors;
    // Steps of a path that are not taps but something the world does (a peer calls), by key: each
    // brings the window to the state it names and says whether it did.
    std::map<std::string, std::function<bool()>> events;
    // Titles of controls that end what the path set up (a call's End): tapped after every other
    // control of their screen, and tried as the last way back from it.
    std::vector<std::string> endingTitles;
    // A name for a button that shows only a picture, as a person tells it by its picture; empty when
    // it has none (the key then counts such buttons: “” #2).
    std::function<std::string(const ui::View&)> pictureName;
    // Scroll views that are strips of buttons wider than the screen (a tool bar): their buttons out of
    // sight are controls too, scrolled into sight before the tap.
    std::function<bool(const ui::View&)> sidewaysStrip;
    // Table or collection cells whose inner controls (their buttons, a grid a row shows) are
    // controls too, besides the cell itself: only these, as tapping inside every cell makes the
    // walk wander. A view controller whose view lies in such a cell is reached when one of its
    // controls is tapped.
    std::function<bool(const ui::View&)> insideCells;
    // Screens (by their front's name) that are reached and checked but whose controls are only
    // listed, not tapped: what they change is kept outside the window (a board a server keeps), so
    // a walk of them would not lead the same way twice.
    std::set<std::string> unwalked;
    // Screens of one class that a person tells apart (a room's chat and a chat with one person): the
    // kind, which goes before the class name, so that each kind is reached and walked on its own;
    // empty for the class's usual kind.
    std::function<std::string(const ui::ViewController&)> screenKind;
};

class Crawler {
public:
    explicit Crawler(Options options);
    void run();

    const std::vector<ScreenRecord>& screens() const { return screens_; }
    const std::vector<Problem>& problems() const { return problems_; }
    bool reached(const std::string& name) const;
    // The map as markdown: one row per screen with the taps that reached it and its controls.
    std::string markdown() const;

private:
    void explore(size_t record, int depth);
    // True when the tap brought new controls (walked now or before). `owner` is the screen they came up
    // on and `path` the taps that led to the tap `key`.
    bool explorePanel(const std::string& owner, const std::vector<std::string>& path, const std::string& key,
                      const std::set<std::string>& before, int depth,
                      const std::set<std::string>& beneath = {}, const std::string& named = {});
    bool ensureAt(const std::vector<std::string>& path, const std::string& name, Front* now);
    bool replay(const std::vector<std::string>& path);
    bool tapKey(const std::string& key);
    void settleAfterTap();
    bool isEnding(const std::string& key) const;
    std::string tryBack(const Front& from, const Front& to);
    void check(const std::vector<std::string>& path, const std::string& screen, size_t alertsBefore);
    // A view controller shown inside an opened cell of `front`, reached by the tap of one of its controls.
    void recordHolder(const std::string& holder, const std::vector<std::string>& path,
                      const std::string& front, const std::vector<Control>& controls);
    size_t recordScreen(const Front& f, const std::vector<std::string>& path, bool* isNew);

    Options o_;
    // The time spent in the walks of screens that have ended, each counted once with what it led to.
    std::chrono::steady_clock::duration walked_{};
    std::vector<ScreenRecord> screens_;
    std::vector<Problem> problems_;
};

// The ways a person leaves a screen, in the order one tries them: the navigation bar's Back, a
// Cancel-like button, the left bar item, Escape, Done, and a button titled as one of `endingTitles`
// (a call's End). Each takes its way when the screen has it and says whether it did.
struct WayBack {
    std::string name;
    std::function<bool()> take;
};
std::vector<WayBack> waysBack(const std::vector<std::string>& endingTitles);
// Answers what lies over the screen: an alert or sheet by its cancel button (else its first or last),
// a menu or desktop dialog by closing it.
void answer(const Front& f);

// Runs queued calls until the window is quiet: no progress overlay, nothing more posted.
void settle();

// Writes the line where ZAVREL_CRAWL_TRACE says (1: standard error, else a file), for a person following
// the walk; nothing when it is not set.
void trace(const std::string& line);

// "button “OK”" → path text "button “OK” › cell “Profile”".
std::string pathText(const std::vector<std::string>& path);

} // namespace zavrel::test::crawl
