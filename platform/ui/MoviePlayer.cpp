// The movie player: pictures are decoded on the main thread as they fall due against the sound's
// clock (the samples handed to the sound device), or a wall clock started at play when the movie has
// no sound or its sound has ended (a small movie at a time; the pictures of a call go through the
// camera preview).
#include "platform/ui/MoviePlayer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "platform/ui/Gesture.h"
#include "platform/ui/GraphicsPrivate.h"
#include "platform/ui/MovieControls.h"
#include "platform/ui/MovieSoundPrivate.h"
#include "platform/ui/VideoFramePrivate.h"

namespace ui {

struct MoviePlayer::Playback {
    MovieDecoder decoder;
    bool loaded = false;
    QImage shown;
    QImage pending; // decoded, not yet due
    double pendingAt = 0;
    bool hasPending = false;
    double position = 0;  // while not playing
    double startedAt = 0; // the movie time play() started from
    QElapsedTimer clock;
    QTimer timer;
    MovieSound sound;
    bool soundClock = false; // the sound leads while it plays
    QTimer hideControls;     // single shot: the embedded controls go while playing
    double controlsAt = -1;  // the movie time the controls last showed
};

MoviePlayer::MoviePlayer() {
    setUp();
}
MoviePlayer::MoviePlayer(const Rect& frame) : View(frame) {
    setUp();
}
MoviePlayer::~MoviePlayer() = default;

void MoviePlayer::setUp() {
    p_ = std::make_unique<Playback>();
    setBackgroundColor(Color::black());
    setContentMode(ContentMode::ScaleAspectFit);
    p_->timer.setInterval(5);
    QObject::connect(&p_->timer, &QTimer::timeout, [this] { tick(); });
    p_->hideControls.setSingleShot(true);
    p_->hideControls.setInterval(int(kControlsHideSeconds * 1000));
    QObject::connect(&p_->hideControls, &QTimer::timeout, [this] {
        if (controls_ && state_ == PlaybackState::Playing && !controls_->isScrubbing())
            setControlsShown(false);
    });
}

void MoviePlayer::setControlStyle(MovieControlStyle style) {
    if (style == style_) return;
    style_ = style;
    if (style == MovieControlStyle::None) {
        if (controls_) controls_->removeFromSuperview();
        if (controlsTap_) removeGestureRecognizer(controlsTap_.get());
        controls_.reset();
        controlsTap_.reset();
        p_->hideControls.stop();
        return;
    }
    controls_ = std::make_shared<MovieControls>(*this);
    addSubview(controls_);
    controlsTap_ = std::make_shared<TapGestureRecognizer>(
        tiedTo(*this, [this](GestureRecognizer&) { setControlsShown(!controlsShown()); }));
    addGestureRecognizer(controlsTap_);
    layoutSubviews();
    controlsChanged();
}

bool MoviePlayer::controlsShown() const {
    return controls_ && !controls_->isHidden();
}

void MoviePlayer::setControlsShown(bool shown) {
    if (!controls_) return;
    controls_->setHidden(!shown);
    if (shown) controlsChanged();
}

void MoviePlayer::layoutSubviews() {
    View::layoutSubviews();
    if (!controls_) return;
    const Rect b = bounds();
    controls_->setFrame(Rect(0, b.height() - MovieControls::kHeight, b.width(), MovieControls::kHeight));
    controls_->setNeedsLayout();
    controls_->layoutIfNeeded();
}

// The controls follow the player; while playing they go after a while without a touch.
void MoviePlayer::controlsChanged() {
    if (!controls_) return;
    controls_->update();
    if (state_ == PlaybackState::Playing && controlsShown())
        p_->hideControls.start();
    else if (state_ != PlaybackState::Playing)
        p_->hideControls.stop();
}

bool MoviePlayer::setContentURL(const std::string& url) {
    stop();
    const QUrl u(QString::fromStdString(url));
    p_->shown = QImage();
    p_->hasPending = false;
    p_->loaded = false;
    if (!u.scheme().isEmpty() && !u.isLocalFile()) {
        error_ = "Only local movies can be played: " + url;
        setNeedsDisplay();
        return false;
    }
    const std::string path = u.isLocalFile() ? u.toLocalFile().toStdString() : url;
    p_->loaded = p_->decoder.open(path);
    error_ = p_->decoder.error();
    if (p_->loaded)
        p_->sound.open(path);
    else
        p_->sound.close();
    if (p_->loaded) showUpTo(0);
    if (controls_) controls_->update();
    setNeedsDisplay();
    return p_->loaded;
}

double MoviePlayer::duration() const {
    return p_->loaded ? p_->decoder.duration() : 0;
}

Size MoviePlayer::naturalSize() const {
    const QSize s = p_->decoder.size();
    return p_->loaded ? Size{double(s.width()), double(s.height())} : Size{};
}

bool MoviePlayer::hasSound() const {
    return p_->sound.hasSound();
}

double MoviePlayer::currentPlaybackTime() const {
    if (state_ != PlaybackState::Playing) return p_->position;
    const double t = p_->soundClock ? p_->sound.position() : p_->startedAt + p_->clock.elapsed() / 1000.0;
    return duration() > 0 ? std::min(duration(), t) : t;
}

void MoviePlayer::setState(PlaybackState s) {
    if (s == state_) return;
    state_ = s;
    // Stopped or paused, the controls come back.
    if (s != PlaybackState::Playing) setControlsShown(true);
    controlsChanged();
    if (auto* d = delegate_.get()) d->moviePlayerStateChanged(*this);
}

void MoviePlayer::play() {
    if (!p_->loaded || state_ == PlaybackState::Playing) return;
    if (p_->position >= duration()) setCurrentPlaybackTime(0); // played to the end: again from the start
    p_->startedAt = p_->position;
    p_->clock.start();
    p_->soundClock = p_->position < p_->sound.duration() && p_->sound.start(p_->position);
    p_->timer.start();
    setState(PlaybackState::Playing);
}

void MoviePlayer::pause() {
    if (state_ != PlaybackState::Playing) return;
    p_->position = currentPlaybackTime();
    p_->timer.stop();
    p_->sound.stop();
    p_->soundClock = false;
    setState(PlaybackState::Paused);
}

void MoviePlayer::stop() {
    p_->timer.stop();
    p_->sound.stop();
    p_->soundClock = false;
    if (p_->loaded && (state_ != PlaybackState::Stopped || p_->position > 0)) setCurrentPlaybackTime(0);
    p_->position = 0;
    setState(PlaybackState::Stopped);
}

void MoviePlayer::setCurrentPlaybackTime(double seconds) {
    if (!p_->loaded) return;
    seconds = std::clamp(seconds, 0.0, duration());
    p_->decoder.seek(seconds);
    p_->hasPending = false;
    showUpTo(seconds);
    p_->position = seconds;
    p_->startedAt = seconds;
    p_->clock.restart();
    if (state_ == PlaybackState::Playing)
        p_->soundClock = seconds < p_->sound.duration() && p_->sound.start(seconds);
    if (controls_) controls_->update();
}

// Shows the last picture due by the time and keeps the one after it; false once the movie is out of
// pictures.
void MoviePlayer::showUpTo(double seconds) {
    for (;;) {
        if (!p_->hasPending) {
            p_->hasPending = p_->decoder.next(p_->pending, p_->pendingAt);
            if (!p_->hasPending) return;
        }
        // The first picture always shows, whatever its time stamp.
        if (p_->pendingAt > seconds + 1e-6 && !p_->shown.isNull()) return;
        p_->shown = p_->pending;
        p_->hasPending = false;
        setNeedsDisplay();
    }
}

void MoviePlayer::tick() {
    if (p_->soundClock && p_->sound.finished()) {
        // The sound has ended before the pictures: the wall clock goes on from its end.
        p_->soundClock = false;
        p_->startedAt = p_->sound.duration();
        p_->clock.restart();
    }
    const double now = currentPlaybackTime();
    showUpTo(now);
    // The controls follow ten times a second, not at every picture.
    if (controls_ && !controls_->isHidden() && std::abs(now - p_->controlsAt) >= 0.1) {
        p_->controlsAt = now;
        controls_->update();
    }
    // Without a known length the movie ends with its last picture.
    if (duration() > 0 ? now < duration() : p_->hasPending) return;
    showUpTo(1e12);
    p_->timer.stop();
    p_->sound.stop();
    p_->soundClock = false;
    p_->position = duration();
    setState(PlaybackState::Stopped);
    if (auto* d = delegate_.get()) d->moviePlayerDidFinish(*this, MovieFinishReason::PlaybackEnded);
}

void MoviePlayer::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    if (p_->shown.isNull()) return;
    context.drawImage(imageFromQImage(p_->shown), bounds(), contentMode());
}

} // namespace ui
