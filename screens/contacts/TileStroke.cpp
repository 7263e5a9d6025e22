/*
 * Hit-tests each pan event against the visible tiles and remembers the last tile toggled, while
 * switching the grid's scrolling off at the start and on again at the end.
 */
#include "screens/contacts/TileStroke.h"

namespace zavrel::contacts {

void TileStroke::follow(ui::GestureRecognizer& pan, ui::CollectionView& grid,
                        const std::function<void(int item)>& toggle) {
    const ui::GestureState state = pan.state();
    if (state == ui::GestureState::Ended || state == ui::GestureState::Cancelled ||
        state == ui::GestureState::Failed) {
        // Forgotten so that the next stroke can start on the tile where this one ended.
        lastAccessed_.reset();
        grid.setScrollEnabled(true);
        return;
    }
    if (state == ui::GestureState::Began) grid.setScrollEnabled(false);
    const ui::Point p = pan.locationInView(&grid);
    for (const ui::IndexPath& ip : grid.indexPathsForVisibleItems()) {
        const ui::Rect f = grid.frameForItemAtIndexPath(ip);
        const bool inside =
            p.x >= f.x() && p.x <= f.x() + f.width() && p.y >= f.y() && p.y <= f.y() + f.height();
        // The remembered tile survives a gap between tiles, so coming straight back to it does not
        // toggle it again; the path 3, 4, 3 toggles tile 3 twice.
        if (!inside || (lastAccessed_ && *lastAccessed_ == ip.item())) continue;
        toggle(ip.item());
        lastAccessed_ = ip.item();
    }
}

} // namespace zavrel::contacts
