// A view that plays a movie file, its pictures in step with its sound (through the configured sound
// device): play, pause, stop, seek, its duration and position, and a word to a weak delegate when it
// ends. Pictures keep the movie's aspect inside the view (contentMode: fit unless set otherwise).
// With the embedded control style a bar at its foot plays, pauses and scrubs; a tap on the picture
// shows or hides it, and it hides itself a few seconds into playing.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class MoviePlayer;
class MovieControls;
class Button;
class Slider;

enum class PlaybackState { Stopped, Playing, Paused };
enum class MovieFinishReason { PlaybackEnded, PlaybackError };
enum class MovieControlStyle { None, Embedded };

class MoviePlayerDelegate : public virtual Object {
public:
    virtual ~MoviePlayerDelegate() = default;
    virtual void moviePlayerStateChanged(MoviePlayer&) {}
    virtual void moviePlayerDidFinish(MoviePlayer&, MovieFinishReason) {}
};

class MoviePlayer : public View {
public:
    MoviePlayer();
    explicit MoviePlayer(const Rect& frame);
    ~MoviePlayer() override;

    void setDelegate(MoviePlayerDelegate* delegate) { delegate_ = delegate; }
    MoviePlayerDelegate* delegate() const { return delegate_; }

    // A local file (path or file URL). False with lastError() when it cannot be played; the first
    // picture shows at once.
    bool setContentURL(const std::string& url);
    const std::string& lastError() const { return error_; }

    void play();
    void pause();
    // Back to the start, not playing.
    void stop();
    PlaybackState playbackState() const { return state_; }

    // Seconds.
    double duration() const;
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    // The movie's picture size in pixels.
    Size naturalSize() const;
    // Whether the movie has sound that plays.
    bool hasSound() const;

    // None by default.
    void setControlStyle(MovieControlStyle style);
    MovieControlStyle controlStyle() const { return style_; }
    // The embedded controls (null without them) and whether they show now.
    MovieControls* controls() const { return controls_.get(); }
    bool controlsShown() const;
    void setControlsShown(bool shown);
    // Seconds of playing without a touch after which the controls hide.
    static constexpr double kControlsHideSeconds = 3;

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void layoutSubviews() override;

private:
    struct Playback;
    void setUp();
    void setState(PlaybackState s);
    void tick();
    void showUpTo(double seconds);
    void controlsChanged();
    std::unique_ptr<Playback> p_;
    MovieControlStyle style_ = MovieControlStyle::None;
    std::shared_ptr<MovieControls> controls_;
    std::shared_ptr<GestureRecognizer> controlsTap_;
    Weak<MoviePlayerDelegate> delegate_;
    PlaybackState state_ = PlaybackState::Stopped;
    std::string error_;
};

} // namespace ui
