// A view that plays a movie file, its pictures in step with its sound (through the configured sound
// device): play, pause, stop, seek, its duration and position, and a word to a weak delegate when it
// ends. Pictures keep the movie's aspect inside the
// view (contentMode: fit unless set otherwise).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {

class MoviePlayer;

enum class PlaybackState { Stopped, Playing, Paused };
enum class MovieFinishReason { PlaybackEnded, PlaybackError };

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

protected:
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    struct Playback;
    void setUp();
    void setState(PlaybackState s);
    void tick();
    void showUpTo(double seconds);
    std::unique_ptr<Playback> p_;
    Weak<MoviePlayerDelegate> delegate_;
    PlaybackState state_ = PlaybackState::Stopped;
    std::string error_;
};

} // namespace ui
