#include "screens/shell/UIViewPositioning.h"

#include <map>
#include <memory>

namespace zavrel::screens {

namespace {

struct Anchor {
    std::weak_ptr<ui::View> view;
    ui::Point point;
};

// The layer keeps no anchor point of its own: the anchors set here, by view, forgotten with it.
std::map<const ui::View*, Anchor>& anchors() {
    static std::map<const ui::View*, Anchor> m;
    for (auto it = m.begin(); it != m.end();) it = it->second.view.expired() ? m.erase(it) : std::next(it);
    return m;
}

} // namespace

ui::Point anchorPoint(const ui::View& view) {
    auto& m = anchors();
    auto it = m.find(&view);
    return it == m.end() ? ui::Point{0.5, 0.5} : it->second.point;
}

void setOrigin(ui::View& view, double x, double y) {
    const ui::Point old = anchorPoint(view);
    const ui::Rect f = view.frame();
    const ui::Point position{f.x() + old.x * f.width(), f.y() + old.y * f.height()};
    anchors()[&view] = Anchor{view.weak_from_this(), {x, y}};
    view.setFrame(ui::Rect(position.x - x * f.width(), position.y - y * f.height(), f.width(), f.height()));
}

} // namespace zavrel::screens
