/*
 * Ties a row of widgets to a movie player in both directions. update() copies the player's times
 * and state into the widgets, while the button and scrubber call the player. A drag pauses the
 * player, seeks at each change of value, and seeks once more and resumes at release. Seeking calls
 * update() back in the middle of a drag, so scrubbing_ and playAfterScrubbing_ tell it what to
 * leave alone.
 */
#include "platform/ui/MovieControls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/ui/Font.h"
#include "platform/ui/MoviePlayer.h"

namespace ui {

namespace {

constexpr double kButtonWidth = 44, kTimeWidth = 52, kScrubberHeight = 30;

std::shared_ptr<Label> timeLabel(TextAlignment alignment) {
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFont(12));
    label->setTextColor(Color::white());
    label->setBackgroundColor(Color::clear());
    label->setTextAlignment(alignment);
    return label;
}

Image glyph(bool pause) {
    return Image::icon(pause ? "media-playback-pause-symbolic" : "media-playback-start-symbolic", 22)
        .tinted(Color::white());
}

} // namespace

std::string movieTimeText(double seconds) {
    // A time no movie has (infinite, past a million hours) is no time.
    const bool known = std::isfinite(seconds) && seconds > 0 && seconds < 3.6e9;
    // The range is checked before the conversion, as a double too large for long has no defined
    // result. 3725.9 becomes 3725 and reads "1:02:05"; 59.9 reads "0:59".
    const long total = known ? long(std::floor(seconds)) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

MovieControls::MovieControls(MoviePlayer& player) : player_(player) {
    setBackgroundColor(Color::white(0, 0.55));
    playPause_ = std::make_shared<Button>(Rect(), ButtonType::Custom);
    playPause_->setImage(glyph(false));
    playPause_->addTarget(
        *this, [this] { togglePlayback(); }, TouchUpInside);
    addSubview(playPause_);
    elapsed_ = timeLabel(TextAlignment::Center);
    addSubview(elapsed_);
    scrubber_ = std::make_shared<Slider>();
    scrubber_->setMinimumTrackTintColor(Color::white());
    scrubber_->setMaximumTrackTintColor(Color::white(1, 0.35));
    scrubber_->addTarget(
        *this, [this] { beginScrubbing(); }, TouchDown);
    scrubber_->addTarget(
        *this, [this] { player_.setCurrentPlaybackTime(scrubber_->value()); }, ValueChanged);
    // A cancelled touch ends the drag too, or the player would stay paused.
    scrubber_->addTarget(
        *this, [this] { endScrubbing(); }, TouchUpInside | TouchUpOutside | TouchCancel);
    addSubview(scrubber_);
    remaining_ = timeLabel(TextAlignment::Center);
    addSubview(remaining_);
    // Comes last because it writes to the widgets made above.
    update();
}

void MovieControls::layoutSubviews() {
    const Rect b = bounds();
    playPause_->setFrame(Rect(0, 0, kButtonWidth, b.height()));
    elapsed_->setFrame(Rect(kButtonWidth, 0, kTimeWidth, b.height()));
    const double scrubberX = kButtonWidth + kTimeWidth;
    // A bar 320 wide leaves 320 - 96 - 52 = 172 for the scrubber; one under 148 leaves zero, not a
    // negative width.
    const double scrubberWidth = std::max(0.0, b.width() - scrubberX - kTimeWidth);
    scrubber_->setFrame(Rect(scrubberX, (b.height() - kScrubberHeight) / 2, scrubberWidth, kScrubberHeight));
    remaining_->setFrame(Rect(b.width() - kTimeWidth, 0, kTimeWidth, b.height()));
}

void MovieControls::update() {
    const double duration = player_.duration();
    const double now = player_.currentPlaybackTime();
    scrubber_->setMaximumValue(std::max(duration, 0.0));
    if (!scrubbing_) scrubber_->setValue(now);
    elapsed_->setText(movieTimeText(now));
    // Rounded up where the time played is rounded down, so the two add up to a whole-second
    // length: 2.5 s into 10 s shows "0:02" and "-0:08". The 1e-6 keeps a tiny floating-point
    // excess over 7 from showing as 8.
    remaining_->setText("-" + movieTimeText(std::ceil(std::max(0.0, duration - now) - 1e-6)));
    // The player is paused during a drag, but the button keeps its pause icon if playing will
    // resume.
    const bool pause =
        player_.playbackState() == PlaybackState::Playing || (scrubbing_ && playAfterScrubbing_);
    if (pause != showsPause_) {
        showsPause_ = pause;
        playPause_->setImage(glyph(pause));
    }
    playPause_->setEnabled(duration > 0);
    scrubber_->setEnabled(duration > 0);
}

void MovieControls::togglePlayback() {
    if (player_.playbackState() == PlaybackState::Playing)
        player_.pause();
    else
        player_.play();
    update();
}

void MovieControls::beginScrubbing() {
    scrubbing_ = true;
    // Read before pause() changes the state. pause() also leads back to update(), which needs both
    // flags already set.
    playAfterScrubbing_ = player_.playbackState() == PlaybackState::Playing;
    if (playAfterScrubbing_) player_.pause();
}

void MovieControls::endScrubbing() {
    if (!scrubbing_) return;
    // Cleared before the seek, so the update() it causes moves the scrubber again.
    scrubbing_ = false;
    player_.setCurrentPlaybackTime(scrubber_->value());
    if (playAfterScrubbing_) player_.play();
    playAfterScrubbing_ = false;
    update();
}

} // namespace ui
