// The movie player's embedded controls: a bar over the foot of the picture with play/pause, the time
// played, a scrubber and the time left. Dragging the scrubber shows the pictures under it and goes
// on playing from where it is let go.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace ui {

class MoviePlayer;

// "m:ss", or "h:mm:ss" from an hour on; whole seconds, rounded down; a negative or impossible time
// (infinite, past a million hours) as 0.
std::string movieTimeText(double seconds);

class MovieControls : public View {
public:
    static constexpr double kHeight = 44;

    // The player owns the bar (as its subview) and outlives it.
    explicit MovieControls(MoviePlayer& player);

    // The button, scrubber and times from the player now.
    void update();
    bool isScrubbing() const { return scrubbing_; }

    Button* playPauseButton() const { return playPause_.get(); }
    Slider* scrubber() const { return scrubber_.get(); }
    std::string elapsedText() const { return elapsed_->text(); }
    std::string remainingText() const { return remaining_->text(); }

protected:
    void layoutSubviews() override;

private:
    void togglePlayback();
    void beginScrubbing();
    void endScrubbing();

    MoviePlayer& player_;
    std::shared_ptr<Button> playPause_;
    std::shared_ptr<Slider> scrubber_;
    std::shared_ptr<Label> elapsed_, remaining_;
    bool scrubbing_ = false, playAfterScrubbing_ = false;
    bool showsPause_ = false;
};

} // namespace ui
