// Collection views with a flow layout.
#include "platform/ui/CollectionView.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/ui/Gesture.h"
#include "platform/ui/ScrollViewPrivate.h"
#include "platform/ui/Ui.h"

namespace ui {

// ---- cell

CollectionViewCell::CollectionViewCell(const std::string& reuseIdentifier) : reuseId_(reuseIdentifier) {
    // A new cell is 50 by 50, the layout's default item size, until tile() gives it the frame
    // worked out for its item.
    setFrame(Rect(0, 0, 50, 50));
    content_ = std::make_shared<View>(Rect(0, 0, 50, 50));
    content_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    addSubview(content_);
}

CollectionViewCell::~CollectionViewCell() = default;

// The selected background shows while either flag is on, so ending a highlight does not hide it on
// a cell that is still selected. Both setters and setSelectedBackgroundView() end here.
void CollectionViewCell::refreshBackground() {
    if (selectedBackground_) selectedBackground_->setHidden(!(selected_ || highlighted_));
}
void CollectionViewCell::setSelected(bool on) {
    selected_ = on;
    refreshBackground();
}
void CollectionViewCell::setHighlighted(bool on) {
    highlighted_ = on;
    refreshBackground();
}
void CollectionViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (background_) background_->removeFromSuperview();
    background_ = std::move(v);
    // Index 0 puts the background beneath everything else. A selected background that is already
    // there moves up to index 1, the order that setSelectedBackgroundView() also keeps.
    if (background_) insertSubview(background_, 0);
    layoutSubviews();
}
void CollectionViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (selectedBackground_) selectedBackground_->removeFromSuperview();
    selectedBackground_ = std::move(v);
    // Goes just above the plain background when there is one, and in both cases beneath the
    // content view.
    if (selectedBackground_) insertSubview(selectedBackground_, background_ ? 1 : 0);
    refreshBackground();
    layoutSubviews();
}
void CollectionViewCell::layoutSubviews() {
    const Rect b = bounds();
    if (background_) background_->setFrame(b);
    if (selectedBackground_) selectedBackground_->setFrame(b);
    content_->setFrame(b);
}

// ---- view

class CollectionViewPrivate : public ScrollViewPrivate {
public:
    CollectionView* cv() const { return static_cast<CollectionView*>(q); }

    // The layout, data source and delegate are read afresh on use. The last two can be null, so
    // calls to them are guarded.
    CollectionViewFlowLayout layout;
    Weak<CollectionViewDataSource> ds;
    Weak<CollectionViewDelegate> del;
    // What is shown at each place: the model's index path of the item there (differs while moving).
    std::vector<std::vector<IndexPath>> shown;
    // Holds a frame for each item, on screen or not, so hit tests and scrolling work for items
    // that have no cell.
    std::map<IndexPath, Rect> frames;                   // by place
    // Only the cells now tiled. A place that is missing here but present in frames is off screen.
    std::map<IndexPath, CollectionViewCellPtr> visible; // by place
    // Spare cells under their own reuse identifier. A maker must give its cell the identifier it
    // is registered for, or dequeueReusableCell() will not find that cell again.
    std::map<std::string, std::vector<CollectionViewCellPtr>> pool;
    std::map<std::string, std::function<CollectionViewCellPtr()>> makers;
    // Selection lives here and not in the cells, so it outlasts recycling; tile() puts it back on
    // each cell it brings in.
    std::set<IndexPath> selected; // model index paths
    // Until reload() sets loaded, tile() does nothing. The tiling flag stops a nested tile() when
    // a callback made during tiling scrolls or lays out the view.
    bool allowsSelection = true, multiple = false, loaded = false, tiling = false;
    // Interactive movement.
    std::optional<IndexPath> movingFrom; // model index path of the lifted item
    // Means something only while movingFrom is set.
    IndexPath movingPlace;               // where it would drop now
    Point liftedCenter;
    std::shared_ptr<LongPressGestureRecognizer> reorder;

    // No delegate, or an empty size from it, gives the layout's itemSize. The delegate is asked
    // with the model's index path, so an item keeps its size while it is dragged to other places.
    Size itemSize(const IndexPath& modelIp) {
        Size s = del ? del->sizeForItemAtIndexPath(*cv(), modelIp) : Size{};
        return s.isEmpty() ? layout.itemSize : s;
    }

    // Flow layout: lines that wrap; full lines spread their items, the last keeps the minimum gap.
    void computeFrames() {
        frames.clear();
        const bool vertical = layout.scrollDirection == ScrollDirection::Vertical;
        const EdgeInsets in = layout.sectionInset;
        // Work in (along, across) coordinates: along the line, then across lines.
        const double lineLength =
            vertical ? frame.width() - in.left - in.right : frame.height() - in.top - in.bottom;
        double cursor = 0; // across, in content coordinates
        for (int s = 0; s < int(shown.size()); ++s) {
            // Sections follow each other across the lines. An empty section still takes up its two
            // insets, as flush() adds nothing for an empty line.
            cursor += vertical ? in.top : in.left;
            std::vector<std::pair<IndexPath, Size>> line;
            double used = 0;
            auto flush = [&](bool last) {
                if (line.empty()) return;
                double thickness = 0, total = 0;
                for (auto& [ip, sz] : line) {
                    thickness = std::max(thickness, vertical ? sz.height : sz.width);
                    total += vertical ? sz.width : sz.height;
                }
                // Example: a 320 wide view with side insets of 10 has lines of 300. Three items of
                // 90 with a minimum gap of 10 need 290, and a fourth would need 390, so it wraps.
                // The full line gets gaps of (300 - 270) / 2 = 15, with items at x 10, 115 and
                // 220. A last line with two items keeps gaps of 10, at x 10 and 110.
                const double gap =
                    (!last && line.size() > 1)
                        ? std::max(layout.minimumInteritemSpacing, (lineLength - total) / (line.size() - 1))
                        : layout.minimumInteritemSpacing;
                double along = vertical ? in.left : in.top;
                for (auto& [ip, sz] : line) {
                    const double a = vertical ? sz.width : sz.height, c = vertical ? sz.height : sz.width;
                    const double across = cursor + (thickness - c) / 2;
                    frames[ip] = vertical ? Rect(along, across, a, c) : Rect(across, along, c, a);
                    along += a + gap;
                }
                cursor += thickness;
                line.clear();
                used = 0;
            };
            for (int i = 0; i < int(shown[size_t(s)].size()); ++i) {
                const Size sz = itemSize(shown[size_t(s)][size_t(i)]);
                const double a = vertical ? sz.width : sz.height;
                const double need = line.empty() ? a : used + layout.minimumInteritemSpacing + a;
                // The small tolerance keeps rounding errors from wrapping an item that fits
                // exactly. An item longer than the whole line still gets placed, alone, because an
                // empty line never wraps.
                if (!line.empty() && need > lineLength + 0.001) {
                    flush(false);
                    cursor += layout.minimumLineSpacing;
                }
                used = line.empty() ? a : used + layout.minimumInteritemSpacing + a;
                line.push_back({IndexPath{s, i}, sz});
            }
            flush(true);
            cursor += vertical ? in.bottom : in.right;
        }
        // Across the scroll direction the content is as wide as the view itself, so it scrolls one
        // way only.
        contentSize = vertical ? Size{frame.width(), cursor} : Size{cursor, frame.height()};
    }

    // Puts the data source's own order back: each place shows the model item with the same index
    // path. Negative counts are taken as zero, and no data source means no sections.
    void rebuild() {
        shown.clear();
        const int sections = ds ? std::max(0, ds->numberOfSectionsInCollectionView(*cv())) : 0;
        for (int s = 0; s < sections; ++s) {
            std::vector<IndexPath> items;
            const int n = std::max(0, ds->numberOfItemsInSection(*cv(), s));
            for (int i = 0; i < n; ++i)
                items.push_back(IndexPath{s, i});
            shown.push_back(std::move(items));
        }
        computeFrames();
    }

    // The place must exist in shown; there is no range check. Callers pass places taken from
    // frames, visible or placeOf().
    IndexPath modelAt(const IndexPath& place) const {
        return shown[size_t(place.section)][size_t(place.row)];
    }

    // The reverse of modelAt(), found by searching all items, so its cost grows with their number.
    // An index path the view does not show gives no place.
    std::optional<IndexPath> placeOf(const IndexPath& model) const {
        for (int s = 0; s < int(shown.size()); ++s)
            for (int i = 0; i < int(shown[size_t(s)].size()); ++i)
                if (shown[size_t(s)][size_t(i)] == model) return IndexPath{s, i};
        return std::nullopt;
    }

    void recycle(const IndexPath& place) {
        auto it = visible.find(place);
        if (it == visible.end()) return;
        auto cell = it->second;
        visible.erase(it);
        cell->removeFromSuperview();
        // A cell without an identifier is not pooled; it goes away once nobody else holds it.
        if (!cell->reuseIdentifier().empty()) pool[cell->reuseIdentifier()].push_back(cell);
    }

    void clearVisible() {
        // The places are copied first because recycle() erases from visible, which would break a
        // loop running over it.
        std::vector<IndexPath> all;
        for (auto& [p, c] : visible)
            all.push_back(p);
        for (auto& p : all)
            recycle(p);
    }

    // Brings the cells in line with the visible rectangle. Cells that left it are recycled first,
    // so the data source can dequeue those same cells for the items that came in. A cell that
    // stays is only moved, without asking the data source again.
    void tile() {
        if (tiling || !loaded) return;
        tiling = true;
        // Holds the view alive through the data source and delegate calls below, which may drop
        // the last outside reference to it.
        auto keep = q->weak_from_this().lock();
        const Rect vis(offset.x, offset.y, frame.width(), frame.height());
        std::set<IndexPath> want;
        for (auto& [place, f] : frames)
            if (f.intersects(vis)) want.insert(place);
        std::vector<IndexPath> gone;
        for (auto& [place, cell] : visible)
            if (!want.count(place)) gone.push_back(place);
        for (auto& p : gone)
            recycle(p);
        for (const IndexPath& place : want) {
            auto it = visible.find(place);
            const Rect f = frames[place];
            if (it == visible.end()) {
                const IndexPath model = modelAt(place);
                CollectionViewCellPtr cell = ds ? ds->cellForItemAtIndexPath(*cv(), model) : nullptr;
                if (!cell) cell = std::make_shared<CollectionViewCell>();
                // A new or reused cell appears at its place at once, even when tile() runs inside
                // an animation; otherwise it would slide in from its old frame.
                View::performWithoutAnimation([&] { cell->setFrame(f); });
                cell->setSelected(selected.count(model) > 0);
                visible[place] = cell;
                // New cells go beneath the subviews already there, so they do not cover a lifted
                // cell.
                q->insertSubview(cell, 0);
                if (del) del->willDisplayCell(*cv(), *cell, model);
            } else if (!(it->second->frame() == f) && !(movingFrom && modelAt(place) == *movingFrom)) {
                // Inside relayoutKeepingCells() this change is animated. The lifted cell is left
                // out, as it follows the finger and not its place.
                it->second->setFrame(f);
            }
        }
        tiling = false;
    }

    // Starts again from the data source. The old cells go to the pool before tile() asks for new
    // ones, and an interactive move in progress is dropped. Selected index paths survive if they
    // still exist: with 3 items left in section 0, row 2 stays selected and row 5 does not.
    void reload() {
        clearVisible();
        movingFrom.reset();
        loaded = true;
        rebuild();
        std::set<IndexPath> keepSel;
        for (auto& ip : selected)
            if (ip.section < int(shown.size()) && ip.row < int(shown[size_t(ip.section)].size()))
                keepSel.insert(ip);
        selected = keepSel;
        // The content may have shrunk, so the old offset is brought back into range before tiling
        // depends on it.
        offset = clamp(offset);
        for (auto& s : subviews)
            s->d()->applyFrame(s->d()->presFrame);
        tile();
    }

    // Re-lays out after the shown order changed; cells move to their items' new places.
    void relayoutKeepingCells() {
        // Cells are keyed by their model item, then put at the place where that item now is. With
        // items 0, 1, 2 and item 0 moved to the end, shown becomes 1, 2, 0: the cell of item 0
        // goes to place 2 and that of item 1 to place 0. Needs a snapshotModels() from before the
        // change.
        std::map<IndexPath, CollectionViewCellPtr> byModel;
        for (auto& [place, cell] : visible)
            byModel[oldModel.count(place) ? oldModel[place] : place] = cell;
        visible.clear();
        for (auto& [model, cell] : byModel)
            if (auto p = placeOf(model)) visible[*p] = cell;
        computeFrames();
        View::animate(0.2, [&] { tile(); });
    }
    std::map<IndexPath, IndexPath> oldModel;

    // Must run before shown is changed, since modelAt() answers from the current order and could
    // no longer tell which item a cell was made for.
    void snapshotModels() {
        oldModel.clear();
        for (auto& [place, cell] : visible)
            oldModel[place] = modelAt(place);
    }

    void onTap(GestureRecognizer& g) {
        if (!allowsSelection || movingFrom) return;
        auto keep = q->weak_from_this().lock();
        const auto place = cv()->indexPathForItemAtPoint(g.locationInView(q));
        if (!place) return;
        // The hit test gives a place; selection and the delegate work with the model's index path,
        // which differs after moveItem().
        const IndexPath ip = modelAt(*place);
        // With multiple selection a second tap on an item deselects it, and
        // shouldSelectItemAtIndexPath() is not asked.
        if (multiple && selected.count(ip)) {
            cv()->deselectItemAtIndexPath(ip, true);
            if (del) del->didDeselectItemAtIndexPath(*cv(), ip);
            return;
        }
        if (del && !del->shouldSelectItemAtIndexPath(*cv(), ip)) return;
        // Single selection: the others go before the new one is added, each reported to the
        // delegate. The loop runs over a copy because deselectItemAtIndexPath() erases from the
        // set.
        if (!multiple)
            for (auto p : std::set<IndexPath>(selected))
                if (!(p == ip)) {
                    cv()->deselectItemAtIndexPath(p, true);
                    if (del) del->didDeselectItemAtIndexPath(*cv(), p);
                }
        selected.insert(ip);
        if (auto* c = cv()->cellForItemAtIndexPath(ip)) c->setSelected(true);
        if (del) del->didSelectItemAtIndexPath(*cv(), ip);
    }

    // Drives the public movement methods from the press. A press that begins between items lifts
    // nothing, and the later steps then return early because movingFrom is unset.
    void onLongPress(GestureRecognizer& g) {
        const Point p = g.locationInView(q);
        switch (g.state()) {
        case GestureState::Began:
            if (auto place = cv()->indexPathForItemAtPoint(p))
                cv()->beginInteractiveMovementForItemAtIndexPath(modelAt(*place));
            break;
        case GestureState::Changed:
            cv()->updateInteractiveMovementTargetPosition(p);
            break;
        case GestureState::Ended:
            cv()->endInteractiveMovement();
            break;
        case GestureState::Cancelled:
            cv()->cancelInteractiveMovement();
            break;
        default:
            break;
        }
    }
};

namespace {
// The cast holds because the CollectionView constructor installs a CollectionViewPrivate.
CollectionViewPrivate* C(const View* v) {
    return static_cast<CollectionViewPrivate*>(v->d());
}
} // namespace

CollectionView::CollectionView(const Rect& frame, CollectionViewFlowLayout layout)
    : ScrollView(std::make_unique<CollectionViewPrivate>()) {
    auto* d = C(this);
    d->layout = layout;
    setFrame(frame);
    auto tap = std::make_shared<TapGestureRecognizer>([d](GestureRecognizer& g) { d->onTap(g); });
    // Touches still reach the cells and the controls in them while the tap is being recognised.
    tap->setCancelsTouchesInView(false);
    addGestureRecognizer(tap);
}

CollectionView::~CollectionView() = default;

CollectionViewFlowLayout CollectionView::layout() const {
    return C(this)->layout;
}
void CollectionView::setLayout(const CollectionViewFlowLayout& l) {
    C(this)->layout = l;
    // Before the first load there is nothing to redo; layoutSubviews() will load with the new
    // layout.
    if (C(this)->loaded) reloadData();
}
CollectionViewDataSource* CollectionView::dataSource() const {
    return C(this)->ds;
}
void CollectionView::setDataSource(CollectionViewDataSource* ds) {
    C(this)->ds = ds;
    // The first load happens in layoutSubviews(). Once loaded, that only lays out the known items
    // again, so a changed data source needs reloadData().
    setNeedsLayout();
}
CollectionViewDelegate* CollectionView::delegate() const {
    return C(this)->del;
}
void CollectionView::setDelegate(CollectionViewDelegate* d) {
    C(this)->del = d;
    // The scroll view needs the same object for its own scrolling callbacks.
    ScrollView::setDelegate(d);
}

void CollectionView::registerCell(const std::string& identifier,
                                  std::function<CollectionViewCellPtr()> make) {
    C(this)->makers[identifier] = std::move(make);
}

CollectionViewCellPtr CollectionView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    auto* d = C(this);
    // The most recently recycled cell is taken first. It is unselected and unhighlighted before
    // prepareForReuse(), so an override starts from a neutral cell. Only if the pool is empty does
    // the maker run.
    auto& p = d->pool[identifier];
    if (!p.empty()) {
        auto c = p.back();
        p.pop_back();
        c->setSelected(false);
        c->setHighlighted(false);
        c->prepareForReuse();
        return c;
    }
    auto it = d->makers.find(identifier);
    if (it != d->makers.end() && it->second) return it->second();
    return std::make_shared<CollectionViewCell>(identifier);
}

void CollectionView::reloadData() {
    C(this)->reload();
}
void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>&) {
    // The given paths are not used: the whole view reloads, and so it does for inserts.
    C(this)->reload();
}
void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>&) {
    C(this)->reload();
}
void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>&) {
    // After a deletion the old index paths could name other items, so the selection is dropped,
    // not carried over.
    C(this)->selected.clear();
    C(this)->reload();
}

// The target row counts after the item has been taken out. Moving row 0 to row 2 in 0, 1, 2, 3
// leaves 1, 2, 3 and then gives 1, 2, 0, 3. A row beyond the end is clamped to it; an unknown item
// or section changes nothing. The next reload() returns to the data source's order.
void CollectionView::moveItem(const IndexPath& from, const IndexPath& to) {
    auto* d = C(this);
    auto place = d->placeOf(from);
    if (!place || to.section < 0 || to.section >= int(d->shown.size())) return;
    d->snapshotModels();
    auto& src = d->shown[size_t(place->section)];
    const IndexPath model = src[size_t(place->row)];
    src.erase(src.begin() + place->row);
    auto& dst = d->shown[size_t(to.section)];
    dst.insert(dst.begin() + std::clamp(to.row, 0, int(dst.size())), model);
    d->relayoutKeepingCells();
}

int CollectionView::numberOfSections() const {
    // Counts come from the last load, not from the data source, so they are zero before it.
    return int(C(this)->shown.size());
}
int CollectionView::numberOfItemsInSection(int s) const {
    auto& sh = C(this)->shown;
    return s >= 0 && s < int(sh.size()) ? int(sh[size_t(s)].size()) : 0;
}

// Null for an item that is off screen as well as for an unknown one. The view keeps ownership of
// the cell, which may later be recycled and show another item.
CollectionViewCell* CollectionView::cellForItemAtIndexPath(const IndexPath& ip) const {
    auto* d = C(this);
    auto place = d->placeOf(ip);
    if (!place) return nullptr;
    auto it = d->visible.find(*place);
    return it == d->visible.end() ? nullptr : it->second.get();
}

std::vector<CollectionViewCell*> CollectionView::visibleCells() const {
    std::vector<CollectionViewCell*> out;
    for (auto& [p, c] : C(this)->visible)
        out.push_back(c.get());
    return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
    std::vector<IndexPath> out;
    for (auto& [p, c] : C(this)->visible)
        out.push_back(C(this)->modelAt(p));
    return out;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
    for (auto& [p, c] : C(this)->visible)
        if (c.get() == cell) return C(this)->modelAt(p);
    return std::nullopt;
}

// The answer is a place, not a model index path; the two differ while items are moved. A point in
// a gap or inset gives nothing.
std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
    for (auto& [place, f] : C(this)->frames)
        if (f.contains(p)) return place;
    return std::nullopt;
}

Rect CollectionView::frameForItemAtIndexPath(const IndexPath& ip) const {
    auto* d = C(this);
    auto place = d->placeOf(ip);
    if (!place) return {};
    return d->frames[*place];
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& ip, CollectionViewScrollPosition pos,
                                             bool animated) {
    const Rect f = frameForItemAtIndexPath(ip);
    if (f.isEmpty()) return;
    Point o = contentOffset();
    // Example for a view 400 high and an item at y 600, 100 high: Top gives 600,
    // CenteredVertically 650 - 200 = 450 and Bottom 700 - 400 = 300. The result is then clamped,
    // so items near the ends may not reach the wanted position.
    switch (pos) {
    case CollectionViewScrollPosition::Top:
        o.y = f.y();
        break;
    case CollectionViewScrollPosition::CenteredVertically:
        o.y = f.midY() - frame().height() / 2;
        break;
    case CollectionViewScrollPosition::Bottom:
        o.y = f.maxY() - frame().height();
        break;
    case CollectionViewScrollPosition::Left:
        o.x = f.x();
        break;
    case CollectionViewScrollPosition::CenteredHorizontally:
        o.x = f.midX() - frame().width() / 2;
        break;
    case CollectionViewScrollPosition::Right:
        o.x = f.maxX() - frame().width();
        break;
    case CollectionViewScrollPosition::None:
        return scrollRectToVisible(f, animated);
    }
    setContentOffset(C(this)->clamp(o), animated);
}

bool CollectionView::allowsSelection() const {
    return C(this)->allowsSelection;
}
void CollectionView::setAllowsSelection(bool on) {
    C(this)->allowsSelection = on;
}
bool CollectionView::allowsMultipleSelection() const {
    return C(this)->multiple;
}
void CollectionView::setAllowsMultipleSelection(bool on) {
    C(this)->multiple = on;
}

void CollectionView::selectItemAtIndexPath(const IndexPath& ip, bool animated,
                                           CollectionViewScrollPosition position) {
    // Selecting from code tells the delegate nothing and does not ask it, unlike a tap. Without
    // multiple selection the previous items are cleared first.
    auto* d = C(this);
    if (!d->placeOf(ip)) return;
    if (!d->multiple)
        for (auto p : std::set<IndexPath>(d->selected))
            deselectItemAtIndexPath(p, false);
    d->selected.insert(ip);
    if (auto* c = cellForItemAtIndexPath(ip)) c->setSelected(true);
    if (position != CollectionViewScrollPosition::None) scrollToItemAtIndexPath(ip, position, animated);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool) {
    C(this)->selected.erase(ip);
    // An item that is off screen has no cell to update; losing its entry in the set is enough.
    if (auto* c = cellForItemAtIndexPath(ip)) c->setSelected(false);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
    return std::vector<IndexPath>(C(this)->selected.begin(), C(this)->selected.end());
}

bool CollectionView::beginInteractiveMovementForItemAtIndexPath(const IndexPath& ip) {
    auto* d = C(this);
    auto place = d->placeOf(ip);
    // Refused while another move is running, for an unknown item, and unless the data source
    // allows it, which by default it does not.
    if (d->movingFrom || !place || !d->ds || !d->ds->canMoveItemAtIndexPath(*this, ip)) return false;
    d->movingFrom = ip;
    d->movingPlace = *place;
    if (auto* c = cellForItemAtIndexPath(ip)) {
        // The lifted cell must be drawn over those it passes.
        bringSubviewToFront(c);
        View::animate(0.15, [c] {
            c->setTransformScale(1.1);
            c->setAlpha(0.8);
        });
    }
    return true;
}

void CollectionView::updateInteractiveMovementTargetPosition(Point p) {
    auto* d = C(this);
    if (!d->movingFrom) return;
    CollectionViewCell* lifted = cellForItemAtIndexPath(*d->movingFrom);
    // Not animated, so the cell stays under the finger.
    if (lifted) View::performWithoutAnimation([&] { lifted->setCenter(p); });
    auto target = indexPathForItemAtPoint(p);
    // Over a gap, or over the place the item already holds, the order stays as it is. Otherwise
    // the item is taken out of its present place and put in at the target, and its neighbours
    // slide to make room.
    if (!target || *target == d->movingPlace) return;
    d->snapshotModels();
    auto& src = d->shown[size_t(d->movingPlace.section)];
    src.erase(src.begin() + d->movingPlace.row);
    auto& dst = d->shown[size_t(target->section)];
    dst.insert(dst.begin() + std::min(target->row, int(dst.size())), *d->movingFrom);
    d->movingPlace = *target;
    d->relayoutKeepingCells();
}

void CollectionView::endInteractiveMovement() {
    auto* d = C(this);
    if (!d->movingFrom) return;
    // Copied before the reset, which ends the move and empties movingFrom.
    const IndexPath from = *d->movingFrom, to = d->movingPlace;
    d->movingFrom.reset();
    if (auto* c = cellForItemAtIndexPath(from)) {
        c->setTransformScale(1);
        c->setAlpha(1);
    }
    // The data source has to change its model here, before reload() below reads the order from it
    // again. An item dropped where it started is not reported.
    if (!(from == to) && d->ds) d->ds->moveItemAtIndexPath(*this, from, to);
    // Selections follow the item that moved.
    if (d->selected.erase(from)) d->selected.insert(to);
    d->reload();
}

void CollectionView::cancelInteractiveMovement() {
    auto* d = C(this);
    if (!d->movingFrom) return;
    if (auto* c = cellForItemAtIndexPath(*d->movingFrom)) {
        c->setTransformScale(1);
        c->setAlpha(1);
    }
    d->movingFrom.reset();
    // The trial order lives only in shown, so reading the data source again undoes it.
    d->reload();
}

void CollectionView::setReorderingEnabled(bool on) {
    auto* d = C(this);
    // Calling this twice with the same value changes nothing, so there is at most one long press
    // recogniser.
    if (on && !d->reorder) {
        d->reorder =
            std::make_shared<LongPressGestureRecognizer>([d](GestureRecognizer& g) { d->onLongPress(g); });
        d->reorder->minimumPressDuration = 0.3;
        addGestureRecognizer(d->reorder);
    } else if (!on && d->reorder) {
        removeGestureRecognizer(d->reorder.get());
        d->reorder.reset();
    }
}

void CollectionView::layoutSubviews() {
    auto* d = C(this);
    // The first layout with a data source does the initial load. Later ones only compute the
    // frames again, which lets the lines wrap anew when the view's size has changed.
    if (!d->loaded) {
        if (d->ds) d->reload();
        return;
    }
    d->computeFrames();
    d->tile();
}

void CollectionView::contentOffsetDidChange() {
    // Scrolling leaves the frames as they are; only the set of cells on screen has to follow.
    C(this)->tile();
}

} // namespace ui
