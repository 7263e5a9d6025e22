// The edit menu: a dark strip of buttons in a window of its own above the screens.
#include "platform/ui/EditMenu.h"

#include "platform/ui/Control.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

// Above everything; a touch outside the strip closes the menu (the window gets it at the end of the
// chain, the strip's buttons handle theirs).
class MenuWindow : public Window {
public:
    void touchesEnded(const std::vector<Touch>&) override {
        MenuController::sharedMenuController().setMenuVisible(false);
    }
};

struct MenuState {
    std::shared_ptr<MenuWindow> window;
    std::shared_ptr<View> strip;
    std::vector<std::pair<std::string, std::shared_ptr<Button>>> buttons;
};

MenuState& state() {
    static MenuState s;
    return s;
}

const std::vector<MenuItem>& standardItems() {
    static const std::vector<MenuItem> items = {
        {"Cut", action::cut},       {"Copy", action::copy},     {"Paste", action::paste},
        {"Delete", action::remove}, {"Select", action::select}, {"Select All", action::selectAll},
    };
    return items;
}

} // namespace

MenuController& MenuController::sharedMenuController() {
    static MenuController m;
    return m;
}

void MenuController::setTargetRect(const Rect& rect, const View* inView) {
    target_ = inView ? inView->convertRect(rect, nullptr) : rect;
    // A view in a window is placed in screen points: windows fill the screen from its corner.
    if (inView)
        if (Window* w = inView->window()) target_ = target_.offsetBy(w->frame().x(), w->frame().y());
}

bool MenuController::isMenuVisible() const {
    return state().window && !state().window->isHidden();
}

void MenuController::setMenuVisible(bool visible) {
    MenuState& st = state();
    if (!visible) {
        if (st.window) st.window->setHidden(true);
        if (st.strip) st.strip->removeFromSuperview();
        st.strip.reset();
        st.buttons.clear();
        return;
    }
    View* responder = View::firstResponder();
    if (!responder) return;
    std::vector<MenuItem> shown;
    for (const auto& list : {standardItems(), items_})
        for (const MenuItem& item : list)
            if (responder->targetForAction(item.action))
                shown.push_back({localized(item.title), item.action});
    setMenuVisible(false);
    if (shown.empty()) return;
    if (!st.window) {
        st.window = std::make_shared<MenuWindow>();
        st.window->setWindowLevel(WindowLevelAlert + 10);
    }
    const Font font = Font::systemFont(14);
    const double h = 36, pad = 12;
    auto strip = std::make_shared<View>();
    strip->setBackgroundColor(Color::white(0.1, 0.92));
    strip->setCornerRadius(7);
    strip->setClipsToBounds(true);
    double x = 0;
    for (const MenuItem& item : shown) {
        const double w = measureText(item.title, font).width + 2 * pad;
        auto b = std::make_shared<Button>(Rect(x, 0, w, h));
        b->setTitle(item.title);
        b->setTitleColor(Color::white());
        b->setTitleFont(font);
        const std::string name = item.action;
        b->addTarget(
            [name] {
                View* r = View::firstResponder();
                MenuController::sharedMenuController().setMenuVisible(false);
                if (r) r->sendAction(name);
            },
            TouchUpInside);
        strip->addSubview(b);
        st.buttons.emplace_back(item.title, b);
        x += w;
    }
    // Above the target, or below it when there is no room; kept on the screen.
    const Rect screen = screenBounds();
    const double w = std::min(x, screen.width() - 8);
    double left = std::clamp(target_.midX() - w / 2, 4.0, screen.width() - w - 4);
    double top = target_.minY() - h - 8;
    if (top < 4) top = target_.maxY() + 8;
    strip->setFrame(Rect(left, std::min(top, screen.height() - h - 4), w, h));
    st.strip = strip;
    st.window->addSubview(strip);
    st.window->setHidden(false);
}

std::vector<std::string> MenuController::visibleTitles() const {
    std::vector<std::string> out;
    for (auto& [title, b] : state().buttons)
        out.push_back(title);
    return out;
}

Button* MenuController::buttonWithTitle(const std::string& title) const {
    for (auto& [t, b] : state().buttons)
        if (t == title) return b.get();
    return nullptr;
}

} // namespace ui
