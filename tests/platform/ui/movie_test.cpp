/*
 * Plays short clips made by ffmpeg and checks the pictures, times, callbacks and sound that come
 * out, so the ffmpeg program must be on the path. The fixtures put a player in the test window and
 * attach a recorder of its callbacks; tests then drive the player and wait for a recorded event or
 * a state. Which part of a clip is showing is told from the average colour in the middle of the
 * view. The sound tests point the shared audio settings at a WAV file before playing, measure what
 * was written, and put the settings back afterwards.
 */
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include "kit/dav/audio/tdav_wav.h"
#include "platform/av/AudioDevice.h"
#include "platform/ui/MovieControls.h"
#include "platform/ui/MoviePlayer.h"
#include "tests/platform/ui/picture_checks.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace ui;
using uitest::bluish;
using uitest::reddish;
using uitest::UiTest;
using uitest::waitFor;

using namespace std::string_literals;

namespace {

// Keeps each callback in the order it came, with the state read from the player at that moment.
// Tests compare the whole list, so a repeated or extra callback fails as surely as a lost one.
struct Watcher : MoviePlayerDelegate {
    std::vector<PlaybackState> states;
    std::vector<MovieFinishReason> finished;
    void moviePlayerStateChanged(MoviePlayer& p) override { states.push_back(p.playbackState()); }
    void moviePlayerDidFinish(MoviePlayer&, MovieFinishReason r) override { finished.push_back(r); }
};

// A clip made by ffmpeg: red, then blue for the second half.
class MoviePlayerTest : public UiTest {
protected:
    // GoogleTest runs this once before the suite's first test, so the tests share one clip. An
    // assertion is not made here; the outcome is kept in `made`, and SetUp fails each test with a
    // clear message.
    static void SetUpTestSuite() {
        // Held by pointer so that the folder goes in TearDownTestSuite, while the application's
        // code still runs, rather than at static destruction.
        dir = new QTemporaryDir;
        clip = dir->filePath("clip.mp4").toStdString();
        QProcess ffmpeg;
        // Each colour lasts 0.4 s at 25 frames a second, so ten red frames are followed by ten
        // blue ones. The clip is 0.8 s long and turns at 0.4 s; the seek positions in the tests
        // are chosen around that point.
        ffmpeg.start("ffmpeg", {"-v",
                                "error",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                "color=c=red:s=160x90:r=25:d=0.4",
                                "-f",
                                "lavfi",
                                "-i",
                                "color=c=blue:s=160x90:r=25:d=0.4",
                                "-filter_complex",
                                "[0:v][1:v]concat=n=2:v=1[v]",
                                "-map",
                                "[v]",
                                "-c:v",
                                "mpeg4",
                                "-q:v",
                                "2",
                                "-pix_fmt",
                                "yuv420p",
                                QString::fromStdString(clip)});
        // The wait also gives false when the program could not be started, and the exit code is
        // then not looked at.
        made = ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(made) << "ffmpeg could not make the clip";
        player = add<MoviePlayer>(Rect(0, 0, 320, 320));
        player->setDelegate(&watcher);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can count on
        // a loaded clip.
        ASSERT_TRUE(player->setContentURL(clip)) << player->lastError();
    }
    // The colour in the middle of the picture.
    unsigned middle() const { return uitest::rgbOf(ut::averageColor(*player, Rect(140, 140, 40, 40))); }

    static inline QTemporaryDir* dir = nullptr;
    static inline std::string clip;
    static inline bool made = false;
    Watcher watcher;
    std::shared_ptr<MoviePlayer> player;
};

TEST_F(MoviePlayerTest, PlaysToTheEndShowingItsPicturesAndSaysSo) {
    EXPECT_NEAR(player->duration(), 0.8, 0.05);
    EXPECT_EQ(player->naturalSize().width, 160);
    EXPECT_EQ(player->naturalSize().height, 90);
    // The first picture shows before play is called. Fitted to a view of 320 by 320, 160 by 90
    // becomes 320 by 180, from y 70 to 250: the middle sample at 140 to 180 is inside it, the next
    // one at 10 to 30 in the bar above.
    EXPECT_TRUE(reddish(middle())) << std::hex << middle();
    // The picture keeps its aspect: bars above and below.
    EXPECT_EQ(uitest::rgbOf(ut::averageColor(*player, Rect(140, 10, 40, 20))), 0u);
    player->play();
    EXPECT_EQ(player->playbackState(), PlaybackState::Playing);
    ASSERT_TRUE(waitFor([&] { return !watcher.finished.empty(); }));
    EXPECT_EQ(watcher.finished, std::vector<MovieFinishReason>{MovieFinishReason::PlaybackEnded});
    EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
    // Reaching the end leaves the position and the last picture there, unlike stop(), which goes
    // back to 0.
    EXPECT_NEAR(player->currentPlaybackTime(), player->duration(), 1e-9);
    EXPECT_TRUE(bluish(middle())) << std::hex << middle();
    EXPECT_EQ(watcher.states, (std::vector<PlaybackState>{PlaybackState::Playing, PlaybackState::Stopped}));
    // Played again, it starts over.
    player->play();
    // Below 0.2 s the clip is still well inside its red half, so time and picture must agree that
    // it restarted.
    EXPECT_LT(player->currentPlaybackTime(), 0.2);
    EXPECT_TRUE(reddish(middle())) << std::hex << middle();
}

TEST_F(MoviePlayerTest, PauseHoldsThePositionSeekShowsThatPictureAndStopGoesBack) {
    // Paused at once, so that a slow machine cannot reach the end first.
    player->play();
    // Long enough to be under way, yet far from the end at 0.8 s.
    ut::wait(20);
    player->pause();
    const double held = player->currentPlaybackTime();
    ut::wait(150);
    // Compared exactly: a paused clock may not move at all, though 150 ms of events have run.
    EXPECT_EQ(player->currentPlaybackTime(), held);
    EXPECT_EQ(player->playbackState(), PlaybackState::Paused);
    EXPECT_TRUE(watcher.finished.empty());
    // Seeking while paused must show the new picture without a play: 0.6 s is past the turn at 0.4
    // s and blue, 0.1 s is red.
    player->setCurrentPlaybackTime(0.6);
    EXPECT_NEAR(player->currentPlaybackTime(), 0.6, 1e-9);
    EXPECT_TRUE(bluish(middle())) << std::hex << middle();
    player->setCurrentPlaybackTime(0.1);
    EXPECT_TRUE(reddish(middle())) << std::hex << middle();
    // Back to blue first, so that the red after stop() can only come from stop() showing the start
    // again.
    player->setCurrentPlaybackTime(0.6);
    player->stop();
    EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
    EXPECT_EQ(player->currentPlaybackTime(), 0);
    EXPECT_TRUE(reddish(middle())) << std::hex << middle();
    // Neither pausing, seeking nor stopping by call counts as a finish.
    EXPECT_TRUE(watcher.finished.empty());
}

TEST_F(MoviePlayerTest, FilesThatAreNoMoviesAreRefusedAndTheDelegateIsHeldWeakly) {
    QTemporaryDir here;
    const std::string text = here.filePath("notes.mp4").toStdString();
    {
        // The inner block closes the file, so its text is on disk before the player opens it.
        QFile f(QString::fromStdString(text));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a movie at all");
    }
    // Nor is anything fetched from elsewhere, or read through FFmpeg's other protocols.
    for (const std::string& bad : {text, here.filePath("missing.mp4").toStdString(),
                                   "http://127.0.0.1:9/clip.mp4"s, "concat:" + clip + "|" + clip}) {
        // Each refusal also drops the clip that was loaded before: the duration falls to 0, and
        // play() then has nothing to start and leaves the state at Stopped.
        EXPECT_FALSE(player->setContentURL(bad)) << bad;
        EXPECT_FALSE(player->lastError().empty());
        EXPECT_EQ(player->duration(), 0);
        player->play();
        EXPECT_EQ(player->playbackState(), PlaybackState::Stopped);
    }
    // A refusal does no lasting harm to the player, and a file URL is taken as well as the plain
    // path used in SetUp.
    ASSERT_TRUE(player->setContentURL("file://" + clip));
    {
        // This watcher is destroyed at the end of the block while still set as the delegate, so
        // the whole playback that follows, with its state changes and finish, runs with its
        // delegate gone.
        Watcher gone;
        player->setDelegate(&gone);
    }
    player->play();
    ASSERT_TRUE(waitFor([&] { return player->playbackState() == PlaybackState::Stopped; }));
    EXPECT_EQ(player->delegate(), nullptr);
}

// Parts of a second are cut off, not rounded: 5.9 gives 0:05 and 3599.99 stays at 59:59. Hours
// appear from 3600 on, and minutes then take two digits: 3725 is 3600 + 2 * 60 + 5, so 1:02:05.
// Negative, infinite, absurdly large and not-a-number values read as 0:00.
TEST(MovieTimeText, MinutesAndSecondsThenHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"},       {5.9, "0:05"},       {65, "1:05"},      {3599.99, "59:59"},
                 {3600, "1:00:00"}, {3725, "1:02:05"},   {-3, "0:00"},      {std::nan(""), "0:00"},
                 {1e300, "0:00"},   {36000, "10:00:00"}, {HUGE_VAL, "0:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(movieTimeText(c.seconds), c.text) << c.seconds;
}

// The embedded controls: the times of a movie not yet played, play and pause by the button, a drag
// of the scrubber shows the picture under it and a paused movie stays paused.
TEST_F(MoviePlayerTest, EmbeddedControlsPlayPauseAndScrub) {
    EXPECT_EQ(player->controls(), nullptr);
    player->setControlStyle(MovieControlStyle::Embedded);
    MovieControls* controls = player->controls();
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(player->controlsShown());
    EXPECT_EQ(controls->frame(), Rect(0, 320 - MovieControls::kHeight, 320, MovieControls::kHeight));
    EXPECT_EQ(controls->elapsedText(), "0:00");
    // The time left is not cut down as the elapsed time is: 0.8 s to go reads as one second, where
    // movieTimeText(0.8) would say 0:00.
    EXPECT_EQ(controls->remainingText(), "-0:01");

    ut::tap(*controls->playPauseButton());
    EXPECT_EQ(player->playbackState(), PlaybackState::Playing);
    ut::tap(*controls->playPauseButton());
    EXPECT_EQ(player->playbackState(), PlaybackState::Paused);
    EXPECT_TRUE(player->controlsShown()) << "paused, the controls stay";

    Slider& scrubber = *controls->scrubber();
    // Read after the short play, since the thumb may have moved and the drag must start on it.
    const Rect thumb = scrubber.thumbRect();
    const Rect track = scrubber.bounds();
    ut::drag(scrubber, {thumb.midX(), thumb.midY()}, {track.width() * 0.8, thumb.midY()});
    // The slider's value is a time in seconds. Four fifths of the track is about 0.64 s of 0.8;
    // the bound is loose, but anything above 0.5 is past the turn to blue at 0.4.
    EXPECT_GT(scrubber.value(), 0.5);
    EXPECT_NEAR(player->currentPlaybackTime(), scrubber.value(), 1e-6) << "the movie goes where it is let go";
    EXPECT_EQ(player->playbackState(), PlaybackState::Paused);
    EXPECT_TRUE(bluish(middle())) << std::hex << middle();
    // More than half a second in, the elapsed text still reads 0:00 because only whole seconds
    // count.
    EXPECT_EQ(controls->elapsedText(), "0:00");

    // Without the style, no controls.
    player->setControlStyle(MovieControlStyle::None);
    EXPECT_EQ(player->controls(), nullptr);
    EXPECT_FALSE(player->controlsShown());
}

// While playing the controls go after a while without a touch; a tap on the picture brings them
// back and another hides them; a movie that ends shows them again.
TEST_F(MoviePlayerTest, EmbeddedControlsHideWhilePlayingAndATapTogglesThem) {
    QTemporaryDir here;
    const std::string longer = here.filePath("longer.mp4").toStdString();
    QProcess ffmpeg;
    // Eight seconds at 10 frames a second: the shared clip of 0.8 s would end before the controls
    // have time to hide.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=160x90:r=10:d=8", "-c:v",
                            "mpeg4", "-pix_fmt", "yuv420p", QString::fromStdString(longer)});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    ASSERT_TRUE(player->setContentURL(longer));
    player->setControlStyle(MovieControlStyle::Embedded);
    // The taps land on the picture, away from the strip of controls at the bottom, and are tried
    // first with the movie not playing, when the controls do not hide by themselves.
    ut::tap(*player, {160, 100});
    EXPECT_FALSE(player->controlsShown()) << "a tap hides them";
    ut::tap(*player, {160, 100});
    EXPECT_TRUE(player->controlsShown()) << "and brings them back";
    player->play();
    ASSERT_TRUE(waitFor([&] { return !player->controlsShown(); }, 15000));
    // Checks that they did not hide too early, with the movie's own position as the clock; half a
    // second is allowed for playback running behind real time.
    EXPECT_GE(player->currentPlaybackTime(), MoviePlayer::kControlsHideSeconds - 0.5);
    EXPECT_EQ(player->playbackState(), PlaybackState::Playing);
    ut::tap(*player, {160, 100});
    EXPECT_TRUE(player->controlsShown());
    // Paused so that the position stands still between reading the text and working out what it
    // should be.
    player->pause();
    EXPECT_EQ(player->controls()->elapsedText(), movieTimeText(player->currentPlaybackTime()));
    // The comparison above would also hold for a text stuck at its start, so the time must have
    // moved on.
    EXPECT_NE(player->controls()->elapsedText(), "0:00");
    player->play();
    // Jumps to 0.3 s before the end rather than playing out the remaining seconds.
    player->setCurrentPlaybackTime(player->duration() - 0.3);
    ASSERT_TRUE(waitFor([&] { return !watcher.finished.empty(); }));
    EXPECT_TRUE(player->controlsShown());
    EXPECT_EQ(player->controls()->remainingText(), "-0:00");
}

} // namespace

namespace {

// A clip with a 440 Hz tone under its pictures, played into a WAV file by the file sound device.
class MovieSoundTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(here.isValid());
        clip = here.filePath("tone.mp4").toStdString();
        out = here.filePath("played.wav").toStdString();
        QProcess ffmpeg;
        // One second of plain red with one second of a 440 Hz tone, ended with the shorter of the
        // two streams.
        ffmpeg.start("ffmpeg",
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=160x90:r=25:d=1", "-f",
                      "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "mpeg4",
                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", QString::fromStdString(clip)});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
            << "ffmpeg could not make the clip";
        zavrel::av::AudioDeviceConfiguration file;
        file.kind = zavrel::av::AudioDeviceKind::File;
        file.outputFile = out;
        // These settings are shared beyond this fixture, and are in place before the player is
        // made.
        zavrel::av::AudioDeviceConfiguration::setCurrent(file);
        player = add<MoviePlayer>(Rect(0, 0, 320, 320));
        player->setDelegate(&watcher);
    }
    // GoogleTest calls this even when SetUp failed midway; the player is then still null and
    // resetting it does nothing. The fixture's reference goes before the settings change under it.
    void TearDown() override {
        player.reset();
        // Back to what the environment asks for, so later tests do not write their sound into this
        // test's file.
        zavrel::av::AudioDeviceConfiguration::setCurrent(
            zavrel::av::AudioDeviceConfiguration::fromEnvironment());
        UiTest::TearDown();
    }
    QTemporaryDir here;
    std::string clip, out;
    Watcher watcher;
    std::shared_ptr<MoviePlayer> player;
};

TEST_F(MovieSoundTest, TheSoundPlaysThroughTheDeviceAndThePicturesKeepItsTime) {
    ASSERT_TRUE(player->setContentURL(clip)) << player->lastError();
    EXPECT_TRUE(player->hasSound());
    player->play();
    ASSERT_TRUE(waitFor([&] { return !watcher.finished.empty(); }));
    EXPECT_EQ(watcher.finished, std::vector<MovieFinishReason>{MovieFinishReason::PlaybackEnded});

    tdav_wav_pcm played;
    std::string why;
    // Read only after the finish was reported: the file must be complete enough by then to open as
    // a WAV.
    ASSERT_TRUE(tdav_wav_read(out, &played, &why)) << why;
    ASSERT_EQ(played.channels, 1u);
    const double rate = played.rate; // the device's own
    // The movie ended on the sound's clock: all of its second of sound went to the device first.
    ASSERT_GE(double(played.samples.size()), 0.95 * rate);
    size_t first = 0;
    // Skips the quiet lead-in. If nothing reaches 1000, `first` ends at the sample count and the
    // check below fails, as it should for silence.
    while (first < played.samples.size() && std::abs(played.samples[first]) < 1000)
        ++first;
    EXPECT_LT(double(first), 0.05 * rate) << "the sound starts with the pictures";
    // A 440 Hz tone: 880 zero crossings a second, loud enough to hear.
    const size_t from = first + size_t(0.1 * rate),
                 to = std::min(played.samples.size(), first + size_t(0.9 * rate));
    // Measuring from 0.1 to 0.9 s after the start keeps clear of the tone's edges. At least half a
    // second must remain, which also keeps the divisions below away from zero.
    ASSERT_GT(to, from + size_t(0.5 * rate));
    int crossings = 0;
    double energy = 0;
    for (size_t i = from + 1; i < to; ++i) {
        // Counts changes of sign between neighbouring samples, two for each cycle of the tone:
        // about 704 over 0.8 s.
        if ((played.samples[i - 1] < 0) != (played.samples[i] < 0)) ++crossings;
        energy += double(played.samples[i]) * played.samples[i];
    }
    const double seconds = double(to - from) / rate;
    // Tells a wrong speed from a right one: 44100 Hz sound played unconverted at 48000 would give
    // about 958 a second, far outside 860 to 900.
    EXPECT_NEAR(crossings / seconds, 880, 20);
    // lavfi's sine is an eighth of full scale: an RMS near 2900.
    EXPECT_NEAR(std::sqrt(energy / double(to - from)), 2896, 300) << "the tone at its level, not silence";
}

TEST_F(MovieSoundTest, PausingHoldsSoundAndPicturesTogether) {
    ASSERT_TRUE(player->setContentURL(clip)) << player->lastError();
    player->play();
    // Waits for the position to move, so the pause falls while sound is really playing.
    ASSERT_TRUE(waitFor([&] { return player->currentPlaybackTime() > 0.1; }));
    player->pause();
    const double held = player->currentPlaybackTime();
    ut::wait(150);
    EXPECT_EQ(player->currentPlaybackTime(), held);
    player->setCurrentPlaybackTime(0.5);
    player->play();
    // Read at once after play(): the clock must count from the place sought, not from the amount
    // of sound played so far.
    EXPECT_GE(player->currentPlaybackTime(), 0.5) << "the sound goes on from the new place";
    ASSERT_TRUE(waitFor([&] { return !watcher.finished.empty(); }));
    EXPECT_NEAR(player->currentPlaybackTime(), player->duration(), 1e-9);
}

} // namespace
