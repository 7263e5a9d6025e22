// The edit menu over a selection or a message bubble: the standard actions the first responder can
// do (cut, copy, paste, delete, select, select all) and custom items, each sent up the responder
// chain from the first responder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class Button;
class View;

struct MenuItem {
    std::string title;
    std::string action; // the name canPerformAction and performAction see
};

class MenuController {
public:
    static MenuController& sharedMenuController();

    // Custom items shown after the standard ones the responder can do.
    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    const std::vector<MenuItem>& menuItems() const { return items_; }
    // The rectangle the menu points at, in the view's coordinates (the view is not kept).
    void setTargetRect(const Rect& rect, const View* inView);
    // Shows the menu for the first responder; nothing is shown when it has no action to offer.
    void setMenuVisible(bool visible);
    bool isMenuVisible() const;
    // Titles shown now, in order, and their buttons (tests tap them as a person would).
    std::vector<std::string> visibleTitles() const;
    Button* buttonWithTitle(const std::string& title) const;

private:
    MenuController() = default;
    std::vector<MenuItem> items_;
    Rect target_;
};

} // namespace ui
