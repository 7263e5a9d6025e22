// A finger (or a dragged mouse) drawn across a grid of tiles toggles each tile it enters, once for each
// entry; the grid holds still while the stroke lasts.
#pragma once

#include <functional>
#include <optional>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Gesture.h"

namespace zavrel::contacts {

class TileStroke {
public:
    // Follows the pan over the grid; toggle hears the item of each tile entered.
    void follow(ui::GestureRecognizer& pan, ui::CollectionView& grid,
                const std::function<void(int item)>& toggle);
    // Forgets the tile visited last (the grid's tiles changed).
    void reset() { lastAccessed_.reset(); }

private:
    std::optional<int> lastAccessed_; // the tile the stroke visited last
};

} // namespace zavrel::contacts
