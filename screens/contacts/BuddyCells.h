// The rows of the buddy list: a person (SubCell: avatar, name, number, presence, check box), a
// company group (GroupCellCUG) and the header of a private group (GroupCell: title with its count,
// check box in multi-select, an expand mark that turns with the section).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"

namespace zavrel::contacts {

struct Person;

enum class CheckState { Unchecked = 0, Checked = 1, HalfChecked = 2 };

// Colour of a presence status; clear for people who show no presence.
ui::Color presenceColor(int status);

class SubCell : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SubCell";
    static constexpr double kHeight = 50;
    SubCell();
    // showsPresence: a service contact; checkBox: none in single mode.
    void fill(const Person& person, bool lastNameFirst, bool showsPresence, std::optional<bool> checked);
    // The row's long press (held 1.0 s, or a right click) when it begins; none: nothing happens.
    std::function<void()> onLongPress;
    // The favourite mark: the person's number is a messages favourite.
    void setFavoriteMark(bool on);

    ui::Label* nameLabel() const { return name_.get(); }
    ui::Label* numberLabel() const { return number_.get(); }
    ui::View* presenceView() const { return presence_.get(); }
    ui::View* checkBox() const { return check_.get(); }
    ui::View* favoriteMark() const { return favorite_.get(); }
    // The picture shown: the person's own, or none (initials on grey).
    ui::ImageView* avatarPicture() const { return picture_.get(); }
    const std::string& presenceIcon() const { return presenceIcon_; }

private:
    std::shared_ptr<ui::View> avatar_, presence_, check_;
    std::shared_ptr<ui::Label> initial_, name_, number_, favorite_;
    std::shared_ptr<ui::ImageView> picture_;
    std::string presenceIcon_;
};

class GroupCellCUG : public ui::TableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "GroupCellCUG";
    static constexpr double kHeight = 40;
    GroupCellCUG();
    void fill(const std::string& title);
    ui::Label* title() const { return title_.get(); }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> title_;
};

class GroupCell : public ui::View {
public:
    static constexpr double kHeight = 30;
    GroupCell();
    void fill(const std::string& title, bool showsCheckBox, CheckState state, bool expanded, bool expandable);
    ui::Label* title() const { return title_.get(); }
    // The check button: it checks the whole group, open or closed (shown in multi-select).
    ui::Button* checkBox() const { return check_.get(); }
    ui::View* expandMark() const { return expand_.get(); }
    CheckState checkState() const { return state_; }
    bool isExpanded() const { return expanded_; }

private:
    std::shared_ptr<ui::Label> title_, expand_;
    std::shared_ptr<ui::Button> check_;
    std::shared_ptr<ui::View> underline_;
    CheckState state_ = CheckState::Unchecked;
    bool expanded_ = true;
};

} // namespace zavrel::contacts
