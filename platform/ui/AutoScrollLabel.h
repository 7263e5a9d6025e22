// A one-line label that scrolls its text sideways, round and round, when it does not fit; text that
// fits stands still.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

class AutoScrollLabel : public View {
public:
    AutoScrollLabel();
    explicit AutoScrollLabel(const Rect& frame);

    std::string text() const;
    void setText(const std::string& text);
    void setFont(const Font& font);
    void setTextColor(const Color& color);
    void setTextAlignment(TextAlignment a); // for text that fits
    void setScrollSpeed(double pointsPerSecond);
    void setLabelSpacing(double points);
    // The text rests this long at its start before each round (0: it never rests).
    void setPauseInterval(double seconds);
    // While the text scrolls its edges fade over this many points into `color` (what lies behind
    // the label): the right one always, the left one while the text moves. 0: no fade.
    void setFadeLength(double points, const Color& color = Color::white());

    bool isScrolling() const { return scrolling_; }
    // The two copies of the text that follow each other round (the second is hidden when it fits).
    Label* mainLabel() const { return labels_[0].get(); }
    Label* followingLabel() const { return labels_[1].get(); }

    void layoutSubviews() override;

private:
    void setUp();
    void restart();
    void scroll(double textWidth, unsigned round);
    std::shared_ptr<Label> labels_[2];
    std::shared_ptr<View> fades_[2]; // left, right
    void showFades(bool moving);
    std::string text_;
    TextAlignment alignment_ = TextAlignment::Left;
    double speed_ = 30, spacing_ = 20, pause_ = 0, fade_ = 0;
    unsigned round_ = 0; // every restart: a round of an earlier text or frame starts no next one
    bool scrolling_ = false;
};

} // namespace ui
