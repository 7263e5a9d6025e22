// The contact grid inside the contacts tab's panel row: every group's persons as tiles, chosen or
// unchosen by a tap or by one stroke across them; each change of the choice goes to the delegate, in
// the order the persons were chosen.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/ContactTree.h"
#include "screens/contacts/TileStroke.h"

namespace zavrel::contacts {

class CellCollectionCell;

// Told of the grid's choice; optional.
class PassListDelegate : public virtual ui::Object {
public:
    ~PassListDelegate() override = default;
    virtual void PassCheckedNSMutableArray(const std::vector<Person>& /*chosen*/) {}
};

class CollectionImageViewViewController : public ui::ViewController,
                                          public ui::CollectionViewDataSource,
                                          public ui::CollectionViewDelegate {
public:
    static constexpr double kTileSize = 72;
    static constexpr int kMarkTag = 100;

    CollectionImageViewViewController() = default;
    ~CollectionImageViewViewController() override;

    // The persons of every group, group after group in key order, each group as given; the choice
    // starts again.
    void setBuddylist(const std::map<std::string, std::vector<Person>>& buddylist);
    void setDelegate(PassListDelegate* delegate) { delegate_ = delegate; }
    // Submits a meeting with the chosen persons in the order chosen (set by the grid's owner).
    std::function<void(const std::vector<Person>&)> submitMeeting;

    void loadView() override;
    void viewDidLoad() override;

    int numberOfItemsInSection(ui::CollectionView&, int) override { return int(listfriends_.size()); }
    ui::CollectionViewCellPtr cellForItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath&) override;

    void selectPosition(int p);
    void deselectPosition(int p);
    bool isSelected(int p) const { return selectedIdx_.count(p) != 0; }
    // Nothing without a choice; else the meeting with the chosen persons.
    void callMCU();

    const std::vector<Person>& listfriends() const { return listfriends_; }
    const std::vector<Person>& passListChecked() const { return passListChecked_; }
    ui::CollectionView* grid() const { return grid_.get(); }
    CellCollectionCell* tile(int p) const;

private:
    void handleGesture(ui::GestureRecognizer& pan);
    void setTileSelection(CellCollectionCell& tile, bool selected) const;
    void passChecked();

    std::vector<Person> listfriends_, passListChecked_;
    std::set<int> selectedIdx_;
    TileStroke stroke_;
    ui::Weak<PassListDelegate> delegate_;
    std::shared_ptr<ui::CollectionView> grid_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
};

} // namespace zavrel::contacts
