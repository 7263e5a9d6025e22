// The whiteboard group's participants list of the connection panel: the available participants under
// "Available", an "Offline" section kept empty. Main thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/TableView.h"

namespace zavrel::whiteboard {

class BuddyViewDelegate : public virtual ui::Object {
public:
    virtual void groupAction() {}
    virtual void memberAssign(const std::string& /*name*/) {}
};

// A participant: "name", "level" and "status".
using BuddyEntry = std::map<std::string, std::string>;

// The row's text: "Me (<name>)" for the signed-in user's own entry, the name otherwise. Only the
// exact name is the user's (a name that merely contains it, or is contained in it, is another).
std::string buddyRowTitle(const std::string& name, const std::string& username);

class BuddyView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit BuddyView(const ui::Rect& frame);
    ~BuddyView() override;

    void setDelegate(BuddyViewDelegate* d) { delegate_ = d; }
    // The signed-in user's name, which marks the own row.
    void setUserName(std::string name) { userName_ = std::move(name); }
    // Entries whose status reads 3 go to the offline list; the table is reloaded.
    void setEntries(const std::vector<BuddyEntry>& entries);
    void clear();
    const std::vector<BuddyEntry>& mBuddyList() const { return mBuddyList_; }
    const std::vector<BuddyEntry>& mBuddyOfflineList() const { return mBuddyOfflineList_; }
    ui::TableView& mBuddyTable() { return *mBuddyTable_; }
    int mLevel = 0;
    int meIndex = 0;

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    std::string titleForHeaderInSection(ui::TableView&, int section) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& ip) override;

private:
    std::shared_ptr<ui::TableView> mBuddyTable_;
    std::vector<BuddyEntry> mBuddyList_, mBuddyOfflineList_;
    std::string userName_;
    ui::Weak<BuddyViewDelegate> delegate_;
};

} // namespace zavrel::whiteboard
