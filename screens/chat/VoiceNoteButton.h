// The send button, which also records voice notes while held: it keeps where the finger is (in its
// own coordinates) for the hold's slide.
#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Geometry.h"

namespace zavrel::screens::chat {

class VoiceNoteButton : public ui::Button {
public:
    explicit VoiceNoteButton(const ui::Rect& frame);
    ui::Point lastTouch() const { return lastTouch_; }

    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;
    void touchesCancelled(const std::vector<ui::Touch>& touches) override;

private:
    void keep(const std::vector<ui::Touch>& touches);
    ui::Point lastTouch_;
};

} // namespace zavrel::screens::chat
