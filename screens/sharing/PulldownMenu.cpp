/*
 * Fills a panel with a title bar and a table of names, slides it over a master view, and turns
 * taps and typing into changes of the lists or calls to the delegate. Names pile up in a full
 * list; a search derives a second, filtered list from it, and the searching flag decides which of
 * the two the table reads, so row numbers count in the list on show. An owner clears, inserts,
 * loads and then animates: loading makes the table and its closed frames, and animating flips
 * between closed and open.
 */
#include "screens/sharing/PulldownMenu.h"

#include <algorithm>
#include <filesystem>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/sharing/ShareableFiles.h"

namespace zavrel::sharing {

namespace {
constexpr const char* kCellIdentifier = "menuListCell";
constexpr double kToolbarItemInset = 12;
const ui::Font kBarFont = ui::Font::named("Helvetica-Bold", 13);
} // namespace

// Only the title bar exists after construction; the table is made by loadMenu, so the methods that
// may run before it test menuList_ first.
PulldownMenu::PulldownMenu(const std::shared_ptr<ui::View>& masterView)
    : masterView_(masterView), documentsFolder_(foundation::documentsDirectory()) {
    buildTitleBar();
}

PulldownMenu::~PulldownMenu() = default;

void PulldownMenu::buildTitleBar() {
    // A bar of (0, 0, 320, 80) whose one item is a container of (0, 0, 320, 90), over the list. It is
    // the panel's own view rather than the list's section header: a reload would take the search
    // field's focus with the header at each letter typed.
    header_ = std::make_shared<ui::View>(ui::Rect(0, 0, 320, kTitleBarHeight));
    header_->setBackgroundColor(ui::Color::rgb(247, 247, 247));
    // A toolbar sets its item in from its edge, which keeps the Cancel button of x = -10 in sight.
    auto container = std::make_shared<ui::View>(ui::Rect(kToolbarItemInset, 0, 320, kTitleBarHeight));
    header_->addSubview(container);

    // Positions are relative to the container, which starts at x = 12: -10 puts Cancel at 2 to 47
    // of the bar, and Edit, at 260 and 40 wide, ends at 312, inside the 320.
    cancel_ = std::make_shared<ui::Button>(ui::Rect(-10, 2, 45, 50), ui::ButtonType::System);
    cancel_->setTitle("Cancel");
    cancel_->setTitleColor(ui::Color::black());
    cancel_->setTitleFont(kBarFont);
    cancel_->addTarget(
        *this, [this] { Cancelbnt(); }, ui::TouchUpInside);
    container->addSubview(cancel_);

    title_ = std::make_shared<ui::Label>(ui::Rect(60, 0, 120, 50));
    title_->setText("Shareable files");
    title_->setTextColor(ui::Color::blue());
    title_->setFont(ui::Font::named("Helvetica-Bold", 16));
    title_->setTextAlignment(ui::TextAlignment::Center);
    title_->setBackgroundColor(ui::Color::clear());
    container->addSubview(title_);

    more_ = std::make_shared<ui::Button>(ui::Rect(190, 2, 60, 50), ui::ButtonType::System);
    more_->setTitle("More");
    more_->setTitleColor(ui::Color::black());
    more_->setTitleFont(kBarFont);
    more_->addTarget(
        *this, [this] { OpenMoreMenu(); }, ui::TouchUpInside);
    container->addSubview(more_);

    Editbnt_ = std::make_shared<ui::Button>(ui::Rect(260, 2, 40, 50), ui::ButtonType::Custom);
    Editbnt_->setTitle("Edit");
    Editbnt_->setTitleColor(ui::Color::black());
    Editbnt_->setTitle("Done", ui::StateSelected);
    Editbnt_->setTitleColor(ui::Color::red(), ui::StateSelected);
    // Edit() sets the selected and the highlighted state together while editing is on, so the
    // combination needs its own title and colour besides those of the selected state alone.
    Editbnt_->setTitle("Done", ui::StateSelected | ui::StateHighlighted);
    Editbnt_->setTitleColor(ui::Color::red(), ui::StateSelected | ui::StateHighlighted);
    Editbnt_->setTitleFont(kBarFont);
    Editbnt_->addTarget(
        *this, [this] { Edit(); }, ui::TouchUpInside);
    container->addSubview(Editbnt_);

    // Its top of 55 and height of 35 end at 90, the height of the title bar; a change to one of
    // these numbers has to be matched in the others.
    search_ = std::make_shared<ui::SearchBar>(ui::Rect(-15, 55, 320, 35));
    search_->setDelegate(this);
    container->addSubview(search_);
}

// Only appends to the full list; the table shows the name once it reloads, which loadMenu does
// after the last insert.
void PulldownMenu::insertButton(const std::string& name) {
    menuItems_.push_back(name);
}

// The search text, the searching flag and the filtered names stay as they are; loadMenu filters
// again from the new names when a search is on.
void PulldownMenu::resetMenu() {
    menuItems_.clear();
    if (menuList_) menuList_->removeFromSuperview();
    menuList_.reset();
}

void PulldownMenu::updateValues() {
    // Starting from zero makes a hidden status bar count for nothing and keeps repeated loads from
    // adding up. A bar of 20 and a portrait margin of 5 give 25.
    topMargin_ = 0;
    // The desktop's status bar is a strip of no height; the window is always upright, so the portrait
    // margin applies.
    auto& app = ui::Application::sharedApplication();
    if (!app.isStatusBarHidden()) topMargin_ = app.statusBarFrame().height();
    topMargin_ += topMarginPortrait;
}

// Run resetMenu first when filling the panel again: this makes a new table each time, and a table
// not removed before would stay among the subviews. Does nothing once the master view is gone.
void PulldownMenu::loadMenu() {
    auto master = masterView_.lock();
    if (!master) return;
    tableHeight_ = master->bounds().height();
    // The frames below are computed from topMargin_, so it must be brought up to date first.
    updateValues();
    // The panel is laid out closed, and the flag has to agree, since animateDropDown opens or
    // closes by inverting it.
    fullyOpen_ = false;
    const PulldownFrames f =
        pulldownFrames(master->bounds(), topMargin_, handleHeight, tableHeight_, kTitleBarHeight, false);
    setFrame(f.panel);
    header_->setFrame(f.titleBar);
    // The title bar outlives a reset, unlike the table, so on a second load it is already in place
    // and only its frame is set.
    if (!header_->superview()) addSubview(header_);
    menuList_ = std::make_shared<ui::TableView>(f.list, ui::TableViewStyle::Plain);
    menuList_->setBackgroundColor(ui::Color::white());
    menuList_->setRowHeight(cellHeight);
    menuList_->setDataSource(this);
    menuList_->setDelegate(this);
    addSubview(menuList_);
    // A search still in force filters the names just inserted, not those of the last listing (which
    // may name files deleted since).
    if (isSearching_) menuItemsSearch_ = filterNames(menuItems_, search_->text());
    menuList_->reloadData();
}

// Toggles the panel: the target frames come from the same function as in loadMenu, with only the
// open flag changed. The delegate hears the new state when the slide has ended.
void PulldownMenu::animateDropDown() {
    auto master = masterView_.lock();
    if (!master) return;
    const bool open = !fullyOpen_;
    const PulldownFrames f =
        pulldownFrames(master->bounds(), topMargin_, handleHeight, tableHeight_, kTitleBarHeight, open);
    // Set before the slide starts, not at its end, so a call made during the slide heads back the
    // other way.
    fullyOpen_ = open;
    std::weak_ptr<ui::View> weak = weak_from_this();
    ui::View::animate(
        animationDuration,
        [this, f] {
            setFrame(f.panel);
            if (menuList_) menuList_->setFrame(f.list);
        },
        [weak, this, open](bool) {
            // The panel may be destroyed before the slide ends; the weak pointer is tested before
            // delegate_, a member, is read.
            if (weak.expired()) return;
            if (auto* d = delegate_.get()) d->pullDownAnimated(open);
        },
        ui::AnimationOptions{ui::AnimationCurve::EaseOut, 0, false, false});
}

// Meant for an open panel: animateDropDown inverts the state, which leaves fullyOpen_ false here,
// ready for the next opening.
void PulldownMenu::Cancelbnt() {
    search_->resignFirstResponder();
    animateDropDown();
    removeFromSuperview();
}

void PulldownMenu::OpenMoreMenu() {
    if (auto* d = delegate_.get()) d->ShowMoreMenu();
}

void PulldownMenu::Edit() {
    isEdit_ = !isEdit_;
    if (menuList_) menuList_->setEditing(isEdit_, isEdit_);
    Editbnt_->setSelected(isEdit_);
    Editbnt_->setHighlighted(isEdit_);
    // The rows are asked for again because canEditRowAtIndexPath and editingStyleForRowAtIndexPath
    // answer from isEdit_, which has just changed.
    if (menuList_) menuList_->reloadData();
}

// The look is set anew for every row, reused cells included, so a change to the public colour and
// font fields shows at the next reload. A row outside the list gets an empty text instead of
// reading past its end.
ui::TableViewCellPtr PulldownMenu::cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, kCellIdentifier);
    auto background = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), cellHeight));
    background->setBackgroundColor(cellColor);
    cell->setBackgroundView(background);
    auto selected = std::make_shared<ui::View>(ui::Rect(0, 0, table.bounds().width(), cellHeight));
    selected->setBackgroundColor(cellSelectedColor);
    cell->setSelectedBackgroundView(selected);
    cell->setSelectionStyle(cellSelectionStyle);
    cell->textLabel()->setTextColor(cellTextColor);
    cell->textLabel()->setFont(cellFont);
    const auto& names = shown();
    cell->textLabel()->setText(ip.row >= 0 && size_t(ip.row) < names.size() ? names[size_t(ip.row)] : "");
    return cell;
}

ui::TableViewCellEditingStyle PulldownMenu::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                          const ui::IndexPath&) {
    return isEdit_ ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
}

void PulldownMenu::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                      const ui::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    const auto& names = shown();
    if (ip.row < 0 || size_t(ip.row) >= names.size()) return;
    // A copy, not a reference: drop erases from the very list the name is read from, and the name
    // is still needed for the second list.
    const std::string name = names[size_t(ip.row)];
    // The name comes from the caller: one that could reach outside the documents folder is refused.
    if (!isDeletableFileName(name)) {
        TSK_DEBUG_WARN("Shareable files: not deleting \"%s\": not a plain file name", name.c_str());
        return;
    }
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::path(documentsFolder_) / name;
    if (std::filesystem::exists(file, ec)) {
        std::filesystem::remove(file, ec);
        if (ec) TSK_DEBUG_WARN("Shareable files: %s not removed: %s", file.c_str(), ec.message().c_str());
    }
    // Looks the name up by value, because the row counts in the list on show. With a.txt, b.txt
    // and c.txt filtered to b.txt, row 0 is index 1 of the full list. A file already gone from the
    // folder leaves the lists in the same way.
    auto drop = [&name](std::vector<std::string>& list) {
        if (auto it = std::find(list.begin(), list.end(), name); it != list.end()) list.erase(it);
    };
    drop(menuItems_);
    if (isSearching_) drop(menuItemsSearch_);
    table.reloadData();
}

void PulldownMenu::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) {
    search_->resignFirstResponder();
    // The index counts in the list on show, so the receiver has to read menuItemsSearch() while
    // isSearching() is true and menuItems() otherwise.
    if (auto* d = delegate_.get()) d->menuItemSelected(ip);
}

// Edit is disabled while the search field has the focus; searchBarTextDidEndEditing enables it
// again.
bool PulldownMenu::searchBarShouldBeginEditing(ui::SearchBar&) {
    Editbnt_->setEnabled(false);
    return true;
}

void PulldownMenu::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
}

void PulldownMenu::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    Editbnt_->setEnabled(true);
    bar.setShowsCancelButton(true, true);
}

// Filters from the full list at each change rather than from the last result, so deleting a letter
// brings names back. An empty text ends the search.
void PulldownMenu::textDidChange(ui::SearchBar&, const std::string& text) {
    isSearching_ = !text.empty();
    menuItemsSearch_ = filterNames(menuItems_, text);
    if (menuList_) menuList_->reloadData();
}

void PulldownMenu::searchButtonClicked(ui::SearchBar& bar) {
    bar.resignFirstResponder();
    // Has to follow the resign: the end of editing runs searchBarTextDidEndEditing, which shows
    // the Cancel button.
    bar.setShowsCancelButton(false, true);
    isSearching_ = true;
    if (menuList_) menuList_->reloadData();
}

void PulldownMenu::cancelButtonClicked(ui::SearchBar& bar) {
    bar.resignFirstResponder();
    bar.setShowsCancelButton(false, true);
    // Switches the table back to the full list; the filtered names are kept but no longer read.
    isSearching_ = false;
    if (menuList_) menuList_->reloadData();
}

} // namespace zavrel::sharing
