/*
 * Sits between a search bar and the delegate the bar had before, and turns the bar's events into
 * overlays on the contents controller's view: a dimming view while the text is empty, a results
 * table once there is some. The start of editing, typing, Cancel and a tap on the dimming view
 * lead to setActive, which flips active_; showResultsFor and hideResults then swap the table and
 * the dimming view.
 */
#include "platform/ui/SearchDisplayController.h"

#include <algorithm>

#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"

namespace ui {

// The earlier delegate is read in the initializer list, before the body replaces it; read
// afterwards, it would be this object and every forwarded call would come straight back here.
SearchDisplayController::SearchDisplayController(SearchBar& searchBar, ViewController& contentsController)
    : bar_(&searchBar), contents_(&contentsController), barDelegate_(searchBar.delegate()) {
    searchBar.setDelegate(this);
}

SearchDisplayController::~SearchDisplayController() {
    if (results_) results_->removeFromSuperview();
    if (dimming_) dimming_->removeFromSuperview();
    if (retiredDimming_) retiredDimming_->removeFromSuperview();
    // The bar is held weakly and may be gone by now; if it still exists, it gets its earlier
    // delegate back.
    if (SearchBar* bar = bar_) {
        if (active_) bar->setShowsCancelButton(false);
        bar->setDelegate(barDelegate_);
    }
}

void SearchDisplayController::setSearchResultsDataSource(TableViewDataSource* ds) {
    resultsDataSource_ = ds;
    if (results_) results_->setDataSource(ds);
}

void SearchDisplayController::setSearchResultsDelegate(TableViewDelegate* d) {
    resultsDelegate_ = d;
    if (results_) results_->setDelegate(d);
}

TableView* SearchDisplayController::searchResultsTableView() {
    if (!results_) {
        results_ = std::make_shared<TableView>(TableViewStyle::Plain);
        // The setters only store their argument while there is no table, so the stored values are
        // handed over here, before the delegate sees the table and may adjust it.
        results_->setDataSource(resultsDataSource_);
        results_->setDelegate(resultsDelegate_);
        if (delegate_) delegate_->didLoadSearchResultsTableView(*this, *results_);
    }
    return results_.get();
}

// Below the bar, to the bottom of what the screen's view shows now (a table's view may be scrolled).
Rect SearchDisplayController::coveredArea() const {
    ViewController* contents = contents_;
    SearchBar* bar = bar_;
    if (!contents) return {};
    const Rect shown = contents->view()->bounds();
    double top = shown.y();
    if (bar && bar->superview()) top = bar->convertRect(bar->bounds(), contents->view()).maxY();
    // With shown from y 100 to 500 and the bar ending at 144, the area starts at 144 and is 356
    // high. A bar scrolled up to end at 44 is clamped to 100, so the whole visible part is
    // covered.
    top = std::clamp(top, shown.y(), shown.maxY());
    return Rect(shown.x(), top, shown.width(), shown.maxY() - top);
}

bool SearchDisplayController::isShowingResults() const {
    return results_ && results_->superview();
}

void SearchDisplayController::setActive(bool active, bool) {
    if (active == active_) return;
    ViewController* contents = contents_;
    SearchBar* bar = bar_;
    if (active) {
        if (delegate_) delegate_->searchDisplayControllerWillBeginSearch(*this);
        active_ = true;
        if (bar) bar->setShowsCancelButton(true);
        if (contents) {
            dimming_ = std::make_shared<View>(coveredArea());
            dimming_->setBackgroundColor(Color::black().withAlpha(0.4));
            auto tap = std::make_shared<TapGestureRecognizer>(
                tiedTo(*this, [this](GestureRecognizer&) { setActive(false); }));
            dimming_->addGestureRecognizer(tap);
            contents->view()->addSubview(dimming_);
        }
        // A search can start with text already in the bar; the results then appear at once instead
        // of the dimming.
        if (bar && !bar->text().empty()) showResultsFor(bar->text());
        if (delegate_) delegate_->searchDisplayControllerDidBeginSearch(*this);
    } else {
        if (delegate_) delegate_->searchDisplayControllerWillEndSearch(*this);
        // Cleared before the text is emptied below, so if the bar reports that change,
        // textDidChange finds no active search and merely forwards it.
        active_ = false;
        hideResults();
        if (dimming_) dimming_->removeFromSuperview();
        // A tap on it may be what ends the search: it lives until the next one.
        retiredDimming_ = std::move(dimming_);
        if (bar) {
            bar->setText({});
            bar->setShowsCancelButton(false);
            if (View::firstResponder() == bar->textField()) bar->resignFirstResponder();
        }
        if (delegate_) delegate_->searchDisplayControllerDidEndSearch(*this);
    }
}

void SearchDisplayController::showResultsFor(const std::string& text) {
    ViewController* contents = contents_;
    if (!contents) return;
    TableView* table = searchResultsTableView();
    const bool reload = !delegate_ || delegate_->shouldReloadTableForSearchString(*this, text);
    // The frame is set only when the table appears; further typing just reloads it, if the
    // delegate agreed.
    if (!isShowingResults()) {
        if (delegate_) delegate_->willShowSearchResultsTableView(*this, *table);
        table->setFrame(coveredArea());
        contents->view()->addSubview(results_);
        if (dimming_) dimming_->setHidden(true);
    }
    if (reload) table->reloadData();
}

void SearchDisplayController::hideResults() {
    // Clearing the text and then cancelling comes here twice; the delegate is told of the hiding
    // once.
    if (!isShowingResults()) return;
    results_->removeFromSuperview();
    if (dimming_) dimming_->setHidden(false);
    if (delegate_) delegate_->didHideSearchResultsTableView(*this, *results_);
}

bool SearchDisplayController::searchBarShouldBeginEditing(SearchBar& bar) {
    return !barDelegate_ || barDelegate_->searchBarShouldBeginEditing(bar);
}

void SearchDisplayController::searchBarTextDidBeginEditing(SearchBar& bar) {
    // A bar handed the keyboard as its screen opened leaves the list in sight until a key comes.
    if (!ViewController::isHandingKeyboard()) setActive(true);
    if (barDelegate_) barDelegate_->searchBarTextDidBeginEditing(bar);
}

void SearchDisplayController::searchBarTextDidEndEditing(SearchBar& bar) {
    if (barDelegate_) barDelegate_->searchBarTextDidEndEditing(bar);
}

void SearchDisplayController::textDidChange(SearchBar& bar, const std::string& text) {
    // Typing also starts a search that the start of editing left inactive. Emptying the text does
    // not end it: the dimming returns.
    if (!active_ && !text.empty()) setActive(true);
    if (active_) {
        if (text.empty())
            hideResults();
        else
            showResultsFor(text);
    }
    if (barDelegate_) barDelegate_->textDidChange(bar, text);
}

bool SearchDisplayController::shouldChangeTextInRange(SearchBar& bar, Range r, const std::string& s) {
    return !barDelegate_ || barDelegate_->shouldChangeTextInRange(bar, r, s);
}

void SearchDisplayController::searchButtonClicked(SearchBar& bar) {
    // The results stay; the keyboard goes so that they can be read in full.
    if (barDelegate_) barDelegate_->searchButtonClicked(bar);
    if (View::firstResponder() == bar.textField()) bar.resignFirstResponder();
}

void SearchDisplayController::cancelButtonClicked(SearchBar& bar) {
    // The earlier delegate hears of Cancel first, while the bar still holds its text;
    // setActive(false) clears it.
    if (barDelegate_) barDelegate_->cancelButtonClicked(bar);
    setActive(false);
}

} // namespace ui
