// A member of the push-to-talk grid: the avatar clipped round with the chairman's green border (else
// a white one), the name under it, and a red glow pulsing while the member talks.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace zavrel::ptt {

class CellPTT : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "cellptt";
    explicit CellPTT(const std::string& reuseIdentifier = kReuseIdentifier);

    // Lays the cell out with the fields below.
    void initUI();

    std::string nameOfmem;
    ui::Image Avata;
    bool isAdmin = false;
    bool isTalking = false;

    ui::Label& lblname() const { return *lblname_; }
    ui::ImageView& AvataView() const { return *AvataView_; }
    bool isTalkingAnimationRunning() const { return talkingAnimation_; }

private:
    void startTalkingAnimation();
    void stopTalkingAnimation();

    std::shared_ptr<ui::Label> lblname_;
    std::shared_ptr<ui::ImageView> AvataView_;
    bool talkingAnimation_ = false;
};

} // namespace zavrel::ptt
