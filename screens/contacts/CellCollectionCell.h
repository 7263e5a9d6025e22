// The square contact tile of the contact grids (the start screen's and the contacts tab's panel): the
// avatar fills it, the name runs in a strip across its lower part (scrolling when too long) and a thin
// line under the strip shows the presence colour.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/AutoScrollLabel.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace zavrel::engine {
class NgnContact;
}

namespace zavrel::contacts {

class CellCollectionCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cellID";
    // The tile as the interface file gives it: its views made, not yet laid out (owners call initUI).
    explicit CellCollectionCell(const std::string& reuseIdentifier = kReuseIdentifier);
    // A tile made in code: laid out at once.
    static std::shared_ptr<CellCollectionCell> initWithFrame(const ui::Rect& frame);

    // Lays the tile out with the current name and avatar (the rectangle is not used).
    void initUI(const ui::Rect& unused = {});

    ui::ImageView* image() const { return image_.get(); }
    ui::AutoScrollLabel* scrollLabel() const { return scrollLabel_.get(); }
    ui::Button* statusLine() const { return statusLine_.get(); }
    ui::Label* label() const { return label_.get(); }
    ui::Label* test() const { return test_.get(); }
    ui::View* spareView() const { return view_.get(); }

    std::string name;
    ui::Image avarta;
    int index = 0;
    bool isOnline = false;
    // 0 available, 1 none (line hidden), 2 away, 3 busy, 4 other.
    int status = 1;
    std::weak_ptr<engine::NgnContact> contactDT;

private:
    std::shared_ptr<ui::ImageView> image_;
    std::shared_ptr<ui::AutoScrollLabel> scrollLabel_;
    std::shared_ptr<ui::Button> statusLine_;
    std::shared_ptr<ui::Label> label_, test_;
    std::shared_ptr<ui::View> view_;
};

} // namespace zavrel::contacts
