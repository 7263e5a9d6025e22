// A search bar over a screen's table: while a person searches, a second table of results covers the
// screen below the bar, fed by the results data source and delegate (which filter by the bar's text,
// usually the screen itself telling the two tables apart). The display controller answers the bar and
// passes every call on to the bar's earlier delegate.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Object.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"

namespace ui {

class SearchDisplayController;
class ViewController;

class SearchDisplayDelegate : public virtual Object {
public:
    virtual ~SearchDisplayDelegate() = default;
    virtual void searchDisplayControllerWillBeginSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerDidBeginSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerWillEndSearch(SearchDisplayController&) {}
    virtual void searchDisplayControllerDidEndSearch(SearchDisplayController&) {}
    virtual void didLoadSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void willShowSearchResultsTableView(SearchDisplayController&, TableView&) {}
    virtual void didHideSearchResultsTableView(SearchDisplayController&, TableView&) {}
    // The text changed: true reloads the results table now (false when the delegate reloads later).
    virtual bool shouldReloadTableForSearchString(SearchDisplayController&, const std::string&) {
        return true;
    }
};

class SearchDisplayController : public SearchBarDelegate {
public:
    // Neither the bar nor the screen is kept alive by the display controller.
    SearchDisplayController(SearchBar& searchBar, ViewController& contentsController);
    ~SearchDisplayController() override;
    SearchDisplayController(const SearchDisplayController&) = delete;
    SearchDisplayController& operator=(const SearchDisplayController&) = delete;

    SearchBar* searchBar() const { return bar_; }
    ViewController* searchContentsController() const { return contents_; }
    SearchDisplayDelegate* delegate() const { return delegate_; }
    void setDelegate(SearchDisplayDelegate* d) { delegate_ = d; }
    TableViewDataSource* searchResultsDataSource() const { return resultsDataSource_; }
    void setSearchResultsDataSource(TableViewDataSource* ds);
    TableViewDelegate* searchResultsDelegate() const { return resultsDelegate_; }
    void setSearchResultsDelegate(TableViewDelegate* d);
    // Made on first use.
    TableView* searchResultsTableView();

    // Active: the bar shows its Cancel button and the screen below is dimmed until there is text;
    // with text, the results table covers it. Ending a search clears the text.
    bool isActive() const { return active_; }
    void setActive(bool active, bool animated = false);
    bool isShowingResults() const;
    // The dimmed area over the screen while searching with no text: a tap there ends the search.
    View* dimmingView() const { return dimming_.get(); }

    // The bar's calls (passed on to its earlier delegate).
    bool searchBarShouldBeginEditing(SearchBar&) override;
    void searchBarTextDidBeginEditing(SearchBar&) override;
    void searchBarTextDidEndEditing(SearchBar&) override;
    void textDidChange(SearchBar&, const std::string&) override;
    bool shouldChangeTextInRange(SearchBar&, Range, const std::string&) override;
    void searchButtonClicked(SearchBar&) override;
    void cancelButtonClicked(SearchBar&) override;

private:
    Rect coveredArea() const;
    void showResultsFor(const std::string& text);
    void hideResults();

    Weak<SearchBar> bar_;
    Weak<ViewController> contents_;
    Weak<SearchBarDelegate> barDelegate_;
    Weak<SearchDisplayDelegate> delegate_;
    Weak<TableViewDataSource> resultsDataSource_;
    Weak<TableViewDelegate> resultsDelegate_;
    std::shared_ptr<TableView> results_;
    std::shared_ptr<View> dimming_, retiredDimming_;
    bool active_ = false;
};

} // namespace ui
