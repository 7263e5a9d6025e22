// The call history as the dialer's second page: the calls grouped by party and status with an All /
// Missed filter, a detail page with one group's calls, the "Choice actions" sheet that calls back,
// chats or opens the contact, and deletion of a call, a group or every call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Alert.h"
#include "platform/ui/Control.h"
#include "platform/ui/TableView.h"
#include "screens/dialer/CallHistory.h"
#include "screens/dialer/DialerHost.h"

namespace zavrel::dialer {

class RecentsView : public ui::View,
                    public ui::TableViewDataSource,
                    public ui::TableViewDelegate,
                    public ui::ActionSheetDelegate {
public:
    // The host outlives the view (the dialer holds both).
    RecentsView(const ui::Rect& frame, DialerHost& host);
    ~RecentsView() override;

    // Where the screens differ: the dialer's page groups by party and status and its Clear sheet also
    // offers Edit; the screen of its own groups by party alone and offers clearing only.
    struct Options {
        bool groupByStatus = true;
        bool clearOffersEdit = true;
        double accessoryX = 240;
    };
    void setOptions(const Options& options) { options_ = options; }

    void initView();
    // The dialer: told when a detail page opens (historyDetailSet) and when it ends by itself.
    void setDetailHandlers(std::function<void()> detailSet, std::function<void()> detailEnded);
    void setClearBtn(ui::Button* button) { clearBtn_ = button; }
    // Clock and date formats of the rows (tests fix them).
    void setClock(std::function<double()> now) { now_ = std::move(now); }
    void setDateFormats(RecentDateFormats formats) { formats_ = std::move(formats); }

    void allHistory() { setFilter(kFilterAll); }
    void missHistory() { setFilter(kFilterMissed); }
    void sendClicked(int selectedIndex) { setFilter(selectedIndex == 0 ? kFilterAll : kFilterMissed); }
    void histroyClear();
    void backIconClick();
    void viewAppear();
    void viewDisAppear();
    void refreshData();
    void refreshDataAndReload();
    // A row's disclosure button (tag 35 + row).
    void nextIconClick(int tag);

    ui::TableView* tableView() const { return tableView_.get(); }
    const std::vector<CallHistory>& histories() const { return mHistories; }
    bool isDetail() const { return isDetail_; }
    size_t buttonAtIndexpath() const { return buttonAtIndexpath_; }
    int statusFilter() const { return mStatusFilter; }
    void setFrame(const ui::Rect& frame) override;

    // ui::TableViewDataSource / ui::TableViewDelegate
    int numberOfRowsInSection(ui::TableView&, int) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath&) override;
    double heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    // ui::ActionSheetDelegate
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

private:
    void setFilter(int mask);
    void quitDetail();
    void showToolbars();
    // The group the detail page shows (group 0 when the index is out of range), or null.
    const CallHistory* detailGroup() const;
    const CallHistory* groupForRow(int row) const;

    DialerHost& host_;
    Options options_;
    std::shared_ptr<ui::TableView> tableView_;
    ui::Button* clearBtn_ = nullptr;
    std::function<void()> detailSet_, detailEnded_;
    std::function<double()> now_;
    RecentDateFormats formats_;

    std::vector<CallRecord> mEvents;
    int mStatusFilter = kFilterAll;
    std::vector<CallHistory> mHistories;
    bool isDetail_ = false;
    size_t buttonAtIndexpath_ = 0;
    std::string currRemotePartyDisplayName;
    std::string sheetParty_; // the party of the "Choice actions" sheet on screen
};

} // namespace zavrel::dialer
