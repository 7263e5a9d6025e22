/*
 * Flattens the groups into one list and shows it as a grid of tiles, where a position is an index
 * into that list. Taps and pan strokes both end in selectPosition or deselectPosition. These
 * change the set of chosen positions and the ordered list of chosen persons together, restyle the
 * tile if the grid has one, and pass the whole list to the delegate. The set answers whether a
 * tile is chosen; the list keeps the order for the delegate and for the meeting.
 */
#include "screens/contacts/CollectionImageViewViewController.h"

#include <algorithm>

#include "engine/services/NgnContact.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "screens/contacts/CellCollectionCell.h"

namespace zavrel::contacts {
namespace {

const ui::Color kMarkBlue(0.1, 0.45, 0.95);
const ui::Color kDarkGrey(0.25, 0.25, 0.25);

ui::Image avatarOf(const Person& person) {
    // The stock picture covers three cases: a person without a source, a source without an avatar
    // file, and a file that does not load as an image.
    const std::string file = person.source ? person.source->getLocalAvatarFile() : std::string();
    ui::Image image = file.empty() ? ui::Image() : ui::Image::fromFile(file);
    return image.isNull() ? ui::Image::named("noavatar_icon_48.png") : image;
}

// The chosen mark in the tile's corner, made once per tile.
ui::View& markOf(CellCollectionCell& tile) {
    if (auto* mark = tile.contentView()->viewWithTag(CollectionImageViewViewController::kMarkTag))
        return *mark;
    // In a tile 72 wide, a mark of 18 at x = 50 ends at 68, so it keeps 4 from the right edge as
    // it does from the top. The radius 9 is half the side and makes it a disc.
    auto mark = std::make_shared<ui::ImageView>(ui::Rect(50, 4, 18, 18));
    mark->setTag(CollectionImageViewViewController::kMarkTag);
    mark->setImage(ui::Image::icon("object-select-symbolic", 14));
    mark->setContentMode(ui::ContentMode::Center);
    mark->setBackgroundColor(kMarkBlue);
    mark->setCornerRadius(9);
    mark->setBorderWidth(1.5);
    mark->setBorderColor(ui::Color::white());
    mark->setUserInteractionEnabled(false);
    tile.contentView()->addSubview(mark);
    return *mark;
}

} // namespace

CollectionImageViewViewController::~CollectionImageViewViewController() = default;

void CollectionImageViewViewController::setBuddylist(
    const std::map<std::string, std::vector<Person>>& buddylist) {
    // With groups A = {x, y} and B = {z}, the positions are x = 0, y = 1, z = 2. The chosen
    // positions and the stroke refer to the old list, so they are cleared with it before the grid
    // reloads.
    listfriends_.clear();
    for (const auto& [group, people] : buddylist)
        listfriends_.insert(listfriends_.end(), people.begin(), people.end());
    passListChecked_.clear();
    selectedIdx_.clear();
    stroke_.reset();
    if (grid_) grid_->reloadData();
}

void CollectionImageViewViewController::loadView() {
    ui::CollectionViewFlowLayout layout;
    layout.itemSize = ui::Size{kTileSize, kTileSize};
    layout.minimumInteritemSpacing = 4;
    layout.minimumLineSpacing = 6;
    layout.sectionInset = ui::EdgeInsets{4, 6, 4, 6};
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    grid_ = std::make_shared<ui::CollectionView>(root->bounds(), layout);
    grid_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    grid_->setBackgroundColor(ui::Color::white());
    root->addSubview(grid_);
    setView(root);
}

void CollectionImageViewViewController::viewDidLoad() {
    grid_->registerCell(CellCollectionCell::kReuseIdentifier,
                        [] { return std::make_shared<CellCollectionCell>(); });
    grid_->setAllowsMultipleSelection(true);
    grid_->setDataSource(this);
    grid_->setDelegate(this);
    pan_ = std::make_shared<ui::PanGestureRecognizer>(
        ui::tiedTo(*this, [this](ui::GestureRecognizer& g) { handleGesture(g); }));
    pan_->minimumNumberOfTouches = pan_->maximumNumberOfTouches = 1;
    view()->addGestureRecognizer(pan_);
}

ui::CollectionViewCellPtr CollectionImageViewViewController::cellForItemAtIndexPath(ui::CollectionView& view,
                                                                                    const ui::IndexPath& ip) {
    auto tile = std::dynamic_pointer_cast<CellCollectionCell>(
        view.dequeueReusableCell(CellCollectionCell::kReuseIdentifier, ip));
    const int p = ip.item();
    if (!tile || p < 0 || size_t(p) >= listfriends_.size()) return tile;
    const Person& person = listfriends_[size_t(p)];
    tile->name = person.displayName;
    tile->avarta = avatarOf(person);
    tile->index = p;
    tile->status = 1; // the panel shows no presence
    tile->initUI();
    tile->statusLine()->setHidden(true);
    tile->scrollLabel()->setBackgroundColor(kDarkGrey); // the start screen's strip: the name stays legible
    // Tiles are reused, so one that last showed a chosen person can come back for an unchosen one;
    // the look is set from the choice each time.
    setTileSelection(*tile, isSelected(p));
    return tile;
}

void CollectionImageViewViewController::setTileSelection(CellCollectionCell& tile, bool selected) const {
    tile.image()->setAlpha(selected ? 1.0 : 0.3);
    markOf(tile).setAlpha(selected ? 1.0 : 0.0);
}

// Null before the view is loaded or when the grid has no tile for p. Callers then skip the
// restyling, since cellForItemAtIndexPath applies the choice when the tile is made.
CellCollectionCell* CollectionImageViewViewController::tile(int p) const {
    return grid_ ? dynamic_cast<CellCollectionCell*>(
                       grid_->cellForItemAtIndexPath(ui::IndexPath::forItem(p, 0)))
                 : nullptr;
}

void CollectionImageViewViewController::didSelectItemAtIndexPath(ui::CollectionView& view,
                                                                 const ui::IndexPath& ip) {
    // The choice is the grid's own, not the view's selection.
    view.deselectItemAtIndexPath(ip, false);
    if (isSelected(ip.item()))
        deselectPosition(ip.item());
    else
        selectPosition(ip.item());
}

void CollectionImageViewViewController::selectPosition(int p) {
    // Leaving early for a position already chosen keeps the person from being listed twice and the
    // delegate from being told of no change.
    if (p < 0 || size_t(p) >= listfriends_.size() || isSelected(p)) return;
    selectedIdx_.insert(p);
    passListChecked_.push_back(listfriends_[size_t(p)]);
    if (auto* t = tile(p)) setTileSelection(*t, true);
    passChecked();
}

void CollectionImageViewViewController::deselectPosition(int p) {
    // erase returns 0 for a position that is not chosen. It also guards the index below: the set
    // holds only positions that selectPosition has checked against the list.
    if (!selectedIdx_.erase(p)) return;
    const std::string& id = listfriends_[size_t(p)].xtarnId;
    const auto it = std::find_if(passListChecked_.begin(), passListChecked_.end(),
                                 [&](const Person& c) { return c.xtarnId == id; });
    if (it != passListChecked_.end()) passListChecked_.erase(it);
    if (auto* t = tile(p)) setTileSelection(*t, false);
    passChecked();
}

void CollectionImageViewViewController::passChecked() {
    if (auto* d = delegate_.get()) d->PassCheckedNSMutableArray(passListChecked_);
}

void CollectionImageViewViewController::handleGesture(ui::GestureRecognizer& pan) {
    // Each item the stroke reports is flipped, not set: crossing one chosen and one unchosen tile
    // swaps their states.
    stroke_.follow(pan, *grid_, [this](int item) {
        if (isSelected(item))
            deselectPosition(item);
        else
            selectPosition(item);
    });
}

void CollectionImageViewViewController::callMCU() {
    if (passListChecked_.empty() || !submitMeeting) return;
    submitMeeting(passListChecked_);
}

} // namespace zavrel::contacts
