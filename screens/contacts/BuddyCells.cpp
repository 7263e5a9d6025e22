/*
 * Builds the person rows, company group rows and private group headers of the buddy list and puts
 * data into them. The constructors create the subviews once at set places; fill() then changes
 * texts, colours and hidden flags, so a cell taken from the reuse queue must be filled again
 * before it is shown. Person rows and group headers share one way of drawing the check box, and
 * the presence dot takes its colour from the same icon name that the cell reports to its callers.
 */
#include "screens/contacts/BuddyCells.h"

#include "platform/ui/Font.h"
#include "platform/ui/Gesture.h"
#include "screens/contacts/ContactTree.h"
#include "screens/contacts/StringHelpers.h"

namespace zavrel::contacts {
namespace {

constexpr ui::Color kCheckedColour = ui::Color::rgb(0, 122, 255);

// The border tells chosen from not chosen, the fill tells how far: Checked is solid blue,
// HalfChecked has the same blue border around a 40% fill, Unchecked is white with a grey border.
void styleCheckBox(ui::View& box, CheckState state) {
    box.setBorderWidth(1.5);
    box.setCornerRadius(4);
    box.setBorderColor(state == CheckState::Unchecked ? ui::Color::lightGray() : kCheckedColour);
    box.setBackgroundColor(state == CheckState::Checked       ? kCheckedColour
                           : state == CheckState::HalfChecked ? kCheckedColour.withAlpha(0.4)
                                                              : ui::Color::white());
}

} // namespace

// The status goes through presenceIconName first, so the dot and the name returned by
// presenceIcon() rest on the same mapping. An icon name not compared here ends in the grey of the
// last line, so a new status icon needs its own line.
ui::Color presenceColor(int status) {
    const std::string icon = presenceIconName(status);
    if (icon == "contact_status_online.png") return ui::Color::rgb(76, 196, 64);
    if (icon == "contact_status_busy.png") return ui::Color::rgb(222, 60, 48);
    if (icon == "contact_status_away.png") return ui::Color::rgb(244, 180, 0);
    if (icon == "contact_status_idle.png") return ui::Color::rgb(120, 160, 220);
    return ui::Color::rgb(190, 190, 190);
}

SubCell::SubCell() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    avatar_ = std::make_shared<ui::View>(ui::Rect(8, 5, 40, 40));
    avatar_->setBackgroundColor(ui::Color::rgb(200, 206, 214));
    avatar_->setCornerRadius(6);
    initial_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 40, 40));
    initial_->setTextAlignment(ui::TextAlignment::Center);
    initial_->setFont(ui::Font::boldSystemFont(18));
    initial_->setTextColor(ui::Color::white());
    // Both the letter and the picture are children of avatar_, so their frames count from its
    // corner. The picture is added second and lies over the letter.
    avatar_->addSubview(initial_);
    picture_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, 40, 40));
    picture_->setCornerRadius(6);
    picture_->setHidden(true);
    avatar_->addSubview(picture_);
    favorite_ = std::make_shared<ui::Label>(ui::Rect(236, 15, 20, 20));
    favorite_->setText("\u2605");
    favorite_->setFont(ui::Font::systemFont(16));
    favorite_->setTextColor(ui::Color::rgb(244, 180, 0));
    favorite_->setTextAlignment(ui::TextAlignment::Center);
    favorite_->setHidden(true);
    name_ = std::make_shared<ui::Label>(ui::Rect(56, 5, 200, 22));
    name_->setFont(ui::Font::boldSystemFont(16));
    number_ = std::make_shared<ui::Label>(ui::Rect(56, 27, 200, 18));
    number_->setFont(ui::Font::systemFont(13));
    number_->setTextColor(ui::Color::darkGray());
    // A radius of 6 on a 12-point square makes a round dot; 19 + 6 = 25 puts its centre at half of
    // the 50-point row.
    presence_ = std::make_shared<ui::View>(ui::Rect(264, 19, 12, 12));
    presence_->setCornerRadius(6);
    check_ = std::make_shared<ui::View>(ui::Rect(288, 15, 20, 20));
    for (const auto& v : {avatar_, std::shared_ptr<ui::View>(name_), std::shared_ptr<ui::View>(number_),
                          std::shared_ptr<ui::View>(favorite_), presence_, check_})
        contentView()->addSubview(v);
    // onLongPress is read when the press happens, so a reused cell can get a new handler without a
    // new recogniser. Testing for Began keeps it to one call per press, as the recogniser goes
    // through further states while held.
    auto hold = std::make_shared<ui::LongPressGestureRecognizer>([this](ui::GestureRecognizer& g) {
        if (g.state() == ui::GestureState::Began && onLongPress) onLongPress();
    });
    hold->minimumPressDuration = 1.0;
    hold->allowableMovement = 100;
    addGestureRecognizer(hold);
}

void SubCell::fill(const Person& person, bool lastNameFirst, bool showsPresence,
                   std::optional<bool> checked) {
    const std::string name = personRowName(person, lastNameFirst);
    name_->setText(name);
    number_->setText(personRowNumber(person));
    initial_->setText(name.empty() ? "?" : substringFrom(name, 0, 1));
    const ui::Image picture =
        person.avatarFile.empty() ? ui::Image() : ui::Image::fromFile(person.avatarFile);
    // Picture and initial are switched together, so one of them shows: an empty file name or a
    // file that gives a null image leaves the letter. Both flags are set on each fill, because the
    // cell may come from a person with the other case.
    picture_->setImage(picture);
    picture_->setHidden(picture.isNull());
    initial_->setHidden(!picture.isNull());
    presence_->setHidden(!showsPresence);
    presenceIcon_ = showsPresence ? presenceIconName(person.presence) : std::string();
    if (showsPresence) presence_->setBackgroundColor(presenceColor(person.presence));
    // No value hides the box; a value of false still shows it, empty. Testing only the bool would
    // lose that difference.
    check_->setHidden(!checked.has_value());
    if (checked) styleCheckBox(*check_, *checked ? CheckState::Checked : CheckState::Unchecked);
}

void SubCell::setFavoriteMark(bool on) {
    favorite_->setHidden(!on);
}

GroupCellCUG::GroupCellCUG() : ui::TableViewCell(ui::TableViewCellStyle::Default, kReuseIdentifier) {
    title_ = std::make_shared<ui::Label>(ui::Rect(16, 0, 280, 40));
    title_->setFont(ui::Font::systemFont(16));
    contentView()->addSubview(title_);
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
}

void GroupCellCUG::fill(const std::string& title) {
    title_->setText(title);
}

// The base class lays out first, so the content view's bounds are current when the title takes
// them. A content width of 300 gives a title 284 wide after the 16-point margin.
void GroupCellCUG::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const auto b = contentView()->bounds();
    title_->setFrame({16, 0, b.width() - 16, b.height()});
}

GroupCell::GroupCell() : ui::View(ui::Rect(0, 0, 320, kHeight)) {
    setBackgroundColor(ui::Color::rgb(236, 239, 243));
    expand_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 30, 30));
    expand_->setTextAlignment(ui::TextAlignment::Center);
    expand_->setFont(ui::Font::boldSystemFont(14));
    title_ = std::make_shared<ui::Label>(ui::Rect(30, 0, 240, 30));
    title_->setFont(ui::Font::boldSystemFont(14));
    check_ = std::make_shared<ui::Button>(ui::Rect(290, 6, 18, 18), ui::ButtonType::Custom);
    // At y 29 and 1 point high, the line takes the last point of the 30-point header.
    underline_ = std::make_shared<ui::View>(ui::Rect(0, 29, 320, 1));
    underline_->setBackgroundColor(ui::Color::rgb(210, 214, 220));
    for (const auto& v : {std::shared_ptr<ui::View>(expand_), std::shared_ptr<ui::View>(title_),
                          std::shared_ptr<ui::View>(check_), underline_})
        addSubview(v);
}

void GroupCell::fill(const std::string& title, bool showsCheckBox, CheckState state, bool expanded,
                     bool expandable) {
    title_->setText(title);
    state_ = state;
    expanded_ = expanded;
    // The disclosure mark turns a quarter when the section opens; dimmed for an empty group.
    expand_->setText(expanded ? "\u25BE" : "\u25B8");
    // An empty group gets 0.2 whatever its check state. Otherwise the mark grows stronger with the
    // choice: 0.45 unchecked, 0.75 half checked, 1.0 checked.
    expand_->setAlpha(expandable ? (state == CheckState::Checked       ? 1.0
                                    : state == CheckState::HalfChecked ? 0.75
                                                                       : 0.45)
                                 : 0.2);
    check_->setHidden(!showsCheckBox);
    styleCheckBox(*check_, state);
}

} // namespace zavrel::contacts
