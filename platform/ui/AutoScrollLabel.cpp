// The auto-scrolling label: two copies of the text slide left together and loop.
#include "platform/ui/AutoScrollLabel.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/ui/Ui.h"

namespace ui {

// Keeps two labels with the same text and moves them as a pair, so that one leaves on the left
// while the other takes its place. Setters that can change the geometry or timing, and
// layoutSubviews, end in restart(), which measures the text and picks standing still, an endless
// loop, or a rest followed by scroll(). scroll() slides one round, and its completion calls
// restart() for the next. round_ ties the pending timer and completion to the restart that set
// them up, so those of an earlier restart do nothing.
AutoScrollLabel::AutoScrollLabel() {
    setUp();
}
AutoScrollLabel::AutoScrollLabel(const Rect& frame) : View(frame) {
    setUp();
}

// Both constructors run this first, as the setters and restart() use the labels and fades without
// a null check. The fades are added after the labels so that they lie over the text.
void AutoScrollLabel::setUp() {
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    for (auto& l : labels_) {
        l = std::make_shared<Label>();
        l->setBackgroundColor(Color::clear());
        l->setNumberOfLines(1);
        addSubview(l);
    }
    for (auto& f : fades_) {
        f = std::make_shared<View>();
        f->setUserInteractionEnabled(false);
        f->setHidden(true);
        addSubview(f);
    }
}

void AutoScrollLabel::setFadeLength(double points, const Color& color) {
    fade_ = std::max(0.0, points);
    // Same red, green and blue with zero alpha, so the gradient changes in opacity and not in hue.
    const Color clear(color.r, color.g, color.b, 0);
    fades_[0]->setGradient({color, clear}, {0, 0.5}, {1, 0.5});
    fades_[1]->setGradient({clear, color}, {0, 0.5}, {1, 0.5});
    restart();
}

void AutoScrollLabel::showFades(bool moving) {
    const Size size = bounds().size;
    // Half the width at most, so the two fades cannot overlap: 30 points on a label 40 wide become
    // 20 each.
    const double length = std::min(fade_, size.width / 2);
    fades_[0]->setFrame(Rect(0, 0, length, size.height));
    fades_[1]->setFrame(Rect(size.width - length, 0, length, size.height));
    fades_[0]->setHidden(!scrolling_ || length <= 0 || !moving);
    fades_[1]->setHidden(!scrolling_ || length <= 0);
}

std::string AutoScrollLabel::text() const {
    return text_;
}

void AutoScrollLabel::setText(const std::string& text) {
    // Setting the same text again must not throw a running round back to its start.
    if (text == text_) return;
    text_ = text;
    for (auto& l : labels_)
        l->setText(text);
    restart();
}

void AutoScrollLabel::setFont(const Font& font) {
    for (auto& l : labels_)
        l->setFont(font);
    restart();
}

void AutoScrollLabel::setTextColor(const Color& color) {
    for (auto& l : labels_)
        l->setTextColor(color);
}

void AutoScrollLabel::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    restart();
}

void AutoScrollLabel::setScrollSpeed(double pointsPerSecond) {
    // The speed divides the distance in restart() and scroll(), so it must stay above zero.
    speed_ = std::max(1.0, pointsPerSecond);
    restart();
}

void AutoScrollLabel::setLabelSpacing(double points) {
    spacing_ = std::max(0.0, points);
    restart();
}

void AutoScrollLabel::setPauseInterval(double seconds) {
    pause_ = std::max(0.0, seconds);
    restart();
}

void AutoScrollLabel::layoutSubviews() {
    restart();
}

void AutoScrollLabel::restart() {
    // Comes before anything else, so that a timer or completion still pending from the last round
    // finds a different number and stops.
    ++round_;
    const Size size = bounds().size;
    const double textWidth = measureText(text_, labels_[0]->font()).width;
    scrolling_ = textWidth > size.width;
    // Setting both frames stops the loop that ran.
    if (!scrolling_) {
        performWithoutAnimation([&] {
            labels_[0]->setFrame(Rect(0, 0, size.width, size.height));
            labels_[1]->setFrame(Rect(size.width, 0, size.width, size.height));
        });
        labels_[0]->setTextAlignment(alignment_);
        labels_[1]->setHidden(true);
        showFades(false);
        return;
    }
    // Text 200 wide with spacing 20 gives a step of 220: the copies start at 0 and 220 and end at
    // -220 and 0. The end looks like the start, so the jump back is not seen. At speed 30 a round
    // takes about 7.3 seconds.
    const double step = textWidth + spacing_;
    performWithoutAnimation([&] {
        labels_[0]->setFrame(Rect(0, 0, textWidth, size.height));
        labels_[1]->setFrame(Rect(step, 0, textWidth, size.height));
    });
    labels_[0]->setTextAlignment(TextAlignment::Left);
    labels_[1]->setTextAlignment(TextAlignment::Left);
    labels_[1]->setHidden(false);
    const bool rests = pause_ > 0 && !isTestMode();
    showFades(!rests);
    if (!rests) {
        // No rest: one animation loops; tests finish it at once.
        AnimationOptions loop;
        loop.curve = AnimationCurve::Linear;
        loop.repeat = true;
        View::animate(
            step / speed_,
            [&] {
                labels_[0]->setFrame(Rect(-step, 0, textWidth, size.height));
                labels_[1]->setFrame(Rect(0, 0, textWidth, size.height));
            },
            {}, loop);
        return;
    }
    // With a rest: the text waits at its start, slides one round, and the next round begins again.
    std::weak_ptr<View> self = weak_from_this();
    const unsigned round = round_;
    // The timer belongs to the application and can outlast the label, hence the weak pointer.
    QTimer::singleShot(int(pause_ * 1000), QCoreApplication::instance(), [self, textWidth, round] {
        if (auto me = std::static_pointer_cast<AutoScrollLabel>(self.lock())) me->scroll(textWidth, round);
    });
}

void AutoScrollLabel::scroll(double textWidth, unsigned round) {
    // The text, frame or timing may have changed during the rest; that restart has set up its own
    // round.
    if (round != round_ || !scrolling_) return;
    showFades(true);
    const Size size = bounds().size;
    const double step = textWidth + spacing_;
    AnimationOptions once;
    once.curve = AnimationCurve::Linear;
    std::weak_ptr<View> self = weak_from_this();
    View::animate(
        step / speed_,
        [&] {
            labels_[0]->setFrame(Rect(-step, 0, textWidth, size.height));
            labels_[1]->setFrame(Rect(0, 0, textWidth, size.height));
        },
        [self, round](bool finished) {
            auto me = std::static_pointer_cast<AutoScrollLabel>(self.lock());
            // An interrupted slide, or one from an earlier round, must not start another beside
            // the current one.
            if (finished && me && me->round_ == round) me->restart();
        },
        once);
}

} // namespace ui
