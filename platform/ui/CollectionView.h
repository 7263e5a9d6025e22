// Collection views: items in a flow layout (rows that wrap, or columns when scrolling sideways), with
// reusable cells, single or multiple selection and reordering by dragging.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/ScrollView.h"

namespace ui {

class CollectionView;

class CollectionViewCell : public View {
public:
    explicit CollectionViewCell(const std::string& reuseIdentifier = {});
    ~CollectionViewCell() override;
    std::string reuseIdentifier() const { return reuseId_; }
    View* contentView() const { return content_.get(); }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool on);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool on);
    void setBackgroundView(std::shared_ptr<View> v);
    void setSelectedBackgroundView(std::shared_ptr<View> v);
    virtual void prepareForReuse() {}
    void layoutSubviews() override;

private:
    void refreshBackground();
    std::string reuseId_;
    std::shared_ptr<View> content_, background_, selectedBackground_;
    bool selected_ = false, highlighted_ = false;
};

using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

enum class ScrollDirection { Vertical, Horizontal };
enum class CollectionViewScrollPosition {
    None,
    Top,
    CenteredVertically,
    Bottom,
    Left,
    CenteredHorizontally,
    Right
};

struct CollectionViewFlowLayout {
    Size itemSize{50, 50};
    double minimumInteritemSpacing = 10;
    double minimumLineSpacing = 10;
    EdgeInsets sectionInset;
    ScrollDirection scrollDirection = ScrollDirection::Vertical;
};

class CollectionViewDataSource : public virtual Object {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView&, int section) = 0;
    virtual CollectionViewCellPtr cellForItemAtIndexPath(CollectionView&, const IndexPath&) = 0;
    virtual bool canMoveItemAtIndexPath(CollectionView&, const IndexPath&) { return false; }
    // The model follows a finished move: take the item at `from` out and put it in at `to`.
    virtual void moveItemAtIndexPath(CollectionView&, const IndexPath& /*from*/, const IndexPath& /*to*/) {}
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) { return true; }
    virtual void didSelectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void didDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {}
    virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
    // A size for one item; a zero size takes the layout's itemSize.
    virtual Size sizeForItemAtIndexPath(CollectionView&, const IndexPath&) { return {}; }
};

class CollectionView : public ScrollView {
public:
    explicit CollectionView(const Rect& frame, CollectionViewFlowLayout layout = {});
    ~CollectionView() override;

    CollectionViewFlowLayout layout() const;
    void setLayout(const CollectionViewFlowLayout& l);
    CollectionViewDataSource* dataSource() const;
    void setDataSource(CollectionViewDataSource* ds);
    CollectionViewDelegate* delegate() const;
    void setDelegate(CollectionViewDelegate* d);

    void registerCell(const std::string& identifier, std::function<CollectionViewCellPtr()> make);
    // A spare cell, or a new one from the registered maker (a plain cell without one).
    CollectionViewCellPtr dequeueReusableCell(const std::string& identifier, const IndexPath& ip);

    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<IndexPath>&);
    void insertItemsAtIndexPaths(const std::vector<IndexPath>&);
    void deleteItemsAtIndexPaths(const std::vector<IndexPath>&);
    // Moves an item in the view only; the data source is not told (as on the phone).
    void moveItem(const IndexPath& from, const IndexPath& to);

    int numberOfSections() const;
    int numberOfItemsInSection(int section) const;
    CollectionViewCell* cellForItemAtIndexPath(const IndexPath& ip) const;
    std::vector<CollectionViewCell*> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
    Rect frameForItemAtIndexPath(const IndexPath& ip) const;
    void scrollToItemAtIndexPath(const IndexPath& ip, CollectionViewScrollPosition position, bool animated);

    bool allowsSelection() const;
    void setAllowsSelection(bool on);
    bool allowsMultipleSelection() const;
    void setAllowsMultipleSelection(bool on);
    void selectItemAtIndexPath(const IndexPath& ip, bool animated, CollectionViewScrollPosition position);
    void deselectItemAtIndexPath(const IndexPath& ip, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const;

    // Interactive reordering: lift an item, follow the finger, drop it (the data source is told).
    bool beginInteractiveMovementForItemAtIndexPath(const IndexPath& ip);
    void updateInteractiveMovementTargetPosition(Point p);
    void endInteractiveMovement();
    void cancelInteractiveMovement();
    // A long press lifts the item under the finger and a drag moves it.
    void setReorderingEnabled(bool on);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;
};

} // namespace ui
