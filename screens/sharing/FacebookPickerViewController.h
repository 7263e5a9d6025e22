// A picker of the user's friends (several) or of the places around a point (one), filled from the
// Facebook client, with Cancel and Done. Shown modally or embedded in a pane; its table can be moved
// below a search bar added to its canvas.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "screens/sharing/FacebookSessionHost.h"

namespace zavrel::sharing {

class FacebookPickerViewController;

class FacebookPickerDelegate {
public:
    virtual ~FacebookPickerDelegate() = default;
    virtual bool shouldIncludeUser(FacebookPickerViewController&, const social::GraphEntry&) { return true; }
    virtual void pickerDone(FacebookPickerViewController&) {}
    virtual void pickerCancelled(FacebookPickerViewController&) {}
};

class FacebookPickerViewController : public ui::ViewController,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    enum class Kind { Friends, Places };
    FacebookPickerViewController(Kind kind, std::shared_ptr<FacebookSessionHost> host);

    Kind kind() const { return kind_; }
    void setDelegate(FacebookPickerDelegate* delegate) { delegate_ = delegate; }
    // Places: the point searched around and the radius.
    void setLocationCoordinate(double latitude, double longitude, int radiusMetres = 1000);

    // Asks the client for the entries (again); the table shows them once they are in.
    void loadData();
    bool isLoading() const { return loading_; }
    // Applies the delegate's filter anew to the entries already loaded.
    void updateView();
    void clearSelection();
    // Selected entries in the loaded order (Places: at most one).
    std::vector<social::GraphEntry> selection() const;
    // The bar with the title, Cancel and Done (shown by default; a picker embedded in a pane has none).
    void setShowsBar(bool on);
    // The view under the picker's bar that holds the table (and what is added over it).
    ui::View* canvasView() {
        view();
        return canvas_.get();
    }
    ui::TableView* tableView() const { return table_.get(); }
    ui::Button* doneButton() const { return done_.get(); }
    ui::Button* cancelButton() const { return cancel_.get(); }
    // The entries the table shows now.
    const std::vector<social::GraphEntry>& shown() const { return shown_; }

    void viewDidLoad() override;
    int numberOfRowsInSection(ui::TableView&, int) override { return int(shown_.size()); }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;

private:
    void refilter();

    Kind kind_;
    std::shared_ptr<FacebookSessionHost> host_;
    FacebookPickerDelegate* delegate_ = nullptr;
    double latitude_ = 0, longitude_ = 0;
    int radius_ = 1000;
    std::vector<social::GraphEntry> loaded_, shown_; // main thread only
    std::vector<std::string> selectedIds_;           // kept across filtering
    std::shared_ptr<ui::View> bar_, canvas_;
    std::shared_ptr<ui::TableView> table_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Button> done_, cancel_;
    bool loading_ = false;
    int generation_ = 0; // answers to an older loadData are dropped
};

} // namespace zavrel::sharing
