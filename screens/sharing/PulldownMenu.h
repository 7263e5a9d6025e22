// The "Shareable files" panel: slides down over a screen and lists file names, with a title bar
// (Cancel, More, Edit), a search field that filters the list ignoring case and diacritics, and
// deletion of files from the documents folder. Its owner fills it (resetMenu, insertButton per name,
// loadMenu, animateDropDown) and hears back through PulldownMenuDelegate. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace zavrel::sharing {

class PulldownMenuDelegate : public virtual ui::Object {
public:
    virtual ~PulldownMenuDelegate() = default;
    // A row was tapped: its index in the list as shown (the filtered list while searching).
    virtual void menuItemSelected(const ui::IndexPath& indexPath) = 0;
    // A slide ended; true when the panel is down.
    virtual void pullDownAnimated(bool open) = 0;
    virtual void ShowMoreMenu() = 0;
};

class PulldownMenu : public ui::View,
                     public ui::TableViewDataSource,
                     public ui::TableViewDelegate,
                     public ui::SearchBarDelegate {
public:
    static constexpr double kTitleBarHeight = 90;

    // initWithView: the panel over that view (held weakly; the view holds the panel once added).
    explicit PulldownMenu(const std::shared_ptr<ui::View>& masterView);
    ~PulldownMenu() override;

    void insertButton(const std::string& name);
    void resetMenu();
    void loadMenu();
    void animateDropDown();
    // The title bar's buttons.
    void Cancelbnt();
    void OpenMoreMenu();
    void Edit();

    // Where deleted names are removed from (the documents folder by default).
    void setDocumentsFolder(const std::string& folder) { documentsFolder_ = folder; }

    ui::TableView* menuList() const { return menuList_.get(); }
    const std::vector<std::string>& menuItems() const { return menuItems_; }
    const std::vector<std::string>& menuItemsSearch() const { return menuItemsSearch_; }
    bool fullyOpen() const { return fullyOpen_; }
    bool isEdit() const { return isEdit_; }
    bool isSearching() const { return isSearching_; }
    double topMargin() const { return topMargin_; }
    ui::SearchBar* searchBar() const { return search_.get(); }
    ui::Button* editButton() const { return Editbnt_.get(); }
    ui::Button* cancelButton() const { return cancel_.get(); }
    ui::Button* moreButton() const { return more_.get(); }
    ui::Label* titleLabel() const { return title_.get(); }
    ui::View* titleBar() const { return header_.get(); }

    double cellHeight = 60, handleHeight = 15, animationDuration = 0.3;
    double topMarginPortrait = 0, topMarginLandscape = 0;
    ui::Color cellColor = ui::Color::clear(), cellSelectedColor = ui::Color(1, 0, 1, 1);
    ui::Font cellFont = ui::Font::named("GillSans-Bold", 12);
    ui::Color cellTextColor = ui::Color::black();
    ui::TableViewCellSelectionStyle cellSelectionStyle = ui::TableViewCellSelectionStyle::Default;
    void setDelegate(PulldownMenuDelegate* delegate) { delegate_ = delegate; }
    PulldownMenuDelegate* delegate() const { return delegate_.get(); }

    // Table
    int numberOfRowsInSection(ui::TableView&, int) override { return int(shown().size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return isEdit_; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&,
                                                                const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

    // Search bar
    bool searchBarShouldBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void searchButtonClicked(ui::SearchBar&) override;
    void cancelButtonClicked(ui::SearchBar&) override;

private:
    const std::vector<std::string>& shown() const { return isSearching_ ? menuItemsSearch_ : menuItems_; }
    void updateValues();
    void buildTitleBar();

    std::weak_ptr<ui::View> masterView_;
    std::vector<std::string> menuItems_, menuItemsSearch_;
    std::shared_ptr<ui::TableView> menuList_;
    std::shared_ptr<ui::View> header_;
    std::shared_ptr<ui::Button> cancel_, more_, Editbnt_;
    std::shared_ptr<ui::Label> title_;
    std::shared_ptr<ui::SearchBar> search_;
    std::string documentsFolder_;
    double topMargin_ = 0, tableHeight_ = 0;
    bool fullyOpen_ = false, isEdit_ = false, isSearching_ = false;
    ui::Weak<PulldownMenuDelegate> delegate_;
};

} // namespace zavrel::sharing
