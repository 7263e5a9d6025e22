// Label, ImageView, ActivityIndicator, ProgressView and BadgeView.
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <climits>
#include <cmath>

#include "platform/ui/KeptPicturePrivate.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

// ---- Label

namespace {

// A label's state, text layout and painting. fittedFont chooses the size, shownLines breaks and
// shortens the text, and drawText paints those lines. Label's measuring methods call the same
// helpers, so a change to the line rules belongs in shownLines and not in one of its callers.
class LabelPrivate : public ViewPrivate {
public:
    std::string text;
    Font font = Font::systemFont(17);
    Color color = Color::black();
    Color highlightedColor = Color::clear();
    bool highlighted = false;
    bool enabled = true;
    TextAlignment align = TextAlignment::Left;
    // 0 means no fixed limit: as many lines as the height holds.
    int lines = 1;
    LineBreakMode mode = LineBreakMode::TruncatingTail;
    bool adjusts = false;
    // 0 means no factor was set; fittedFont then uses a floor of 8 points.
    double minScale = 0;
    Color shadowColor = Color::clear();
    // In points; y grows downwards, so the shadow lies one point above the text. It is drawn only
    // once shadowColor is not clear.
    Size shadowOffset{0, -1};

    // The text with every line break as "\n": a SIP phrase ends its lines with "\r\n", never a glyph.
    QString withLineBreaks() const {
        // The pair is replaced before the lone "\r"; the other way round "a\r\nb" would become
        // "a\n\nb" and gain an empty line.
        QString t = QString::fromStdString(text);
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        t.replace('\r', '\n');
        return t;
    }

    // Shrunk for the one line as drawn: its breaks as spaces.
    Font fittedFont() const {
        Font f = font;
        // Shrinking applies to single-line labels that already have a width; the others keep their
        // own size.
        if (!adjusts || lines != 1 || frame.width() <= 0) return f;
        // A 17 point font with a factor of 0.5 may go down to 8.5 points. Without a factor the
        // floor is 8, or the font's own size when that is smaller, so a 6 point font stays at 6.
        const double minSize = minScale > 0 ? font.pointSize * minScale : std::min(font.pointSize, 8.0);
        const std::string one = withLineBreaks().replace('\n', ' ').toStdString();
        // Goes down in half points until the line fits or the floor is reached. Text that is still
        // too wide then is left to shownLines, which shortens it if the mode elides.
        while (f.pointSize > minSize && measureText(one, f).width > frame.width())
            f.pointSize -= 0.5;
        return f;
    }

    // The wrapping and clipping modes give ElideNone. A single line is then left whole, while
    // shownLines still ends a cut-off block of lines with an ellipsis.
    Qt::TextElideMode elideMode() const {
        if (mode == LineBreakMode::TruncatingTail) return Qt::ElideRight;
        if (mode == LineBreakMode::TruncatingHead) return Qt::ElideLeft;
        if (mode == LineBreakMode::TruncatingMiddle) return Qt::ElideMiddle;
        return Qt::ElideNone;
    }

    // The lines as drawn: one line elided, or wrapped lines that break at every "\n", the last one
    // elided when the text does not fit the lines allowed (or the height, for numberOfLines 0).
    // Drawing and measuring both use these lines, so text and frame agree.
    QStringList shownLines(const QFont& font, double widthPx, double heightPx) const {
        const QString t = withLineBreaks();
        QFontMetricsF fm(font);
        const Qt::TextElideMode m = elideMode();
        // A single line shows the whole text with its breaks as spaces. A width of 0 or less asks
        // for the line uncut, which sizeThatFits uses to get its natural width.
        if (lines == 1) {
            QString one = t;
            one.replace('\n', ' ');
            return {m == Qt::ElideNone || widthPx <= 0 ? one : fm.elidedText(one, m, widthPx)};
        }
        if (widthPx <= 0) widthPx = 1e9; // unbounded: lines end only at "\n"
        // A fixed count wins over the height. Otherwise a height of 50 with a line spacing of 20
        // allows int(2.5) = 2 lines, a height too small for one still allows one, and no height
        // means no limit.
        const int maxLines = lines > 0      ? lines
                             : heightPx > 0 ? std::max(1, int(heightPx / fm.lineSpacing()))
                                            : INT_MAX;
        // Empty paragraphs are kept and give empty lines: "a\n\nb" is drawn as three.
        const QStringList paragraphs = t.split('\n');
        QStringList out;
        for (int pi = 0; pi < paragraphs.size(); ++pi) {
            const QString& para = paragraphs[pi];
            const bool lastParagraph = pi + 1 == paragraphs.size();
            QTextLayout layout(para, font);
            QTextOption opt;
            // Words wrap at their boundaries; a word wider than the line breaks where the line ends
            // rather than run past the label's edge.
            opt.setWrapMode(mode == LineBreakMode::CharWrap ? QTextOption::WrapAnywhere
                                                            : QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(opt);
            layout.beginLayout();
            bool ended = false;
            for (;;) {
                // Becomes invalid when the paragraph's text is used up; the next paragraph then
                // gets a layout of its own.
                QTextLine line = layout.createLine();
                if (!line.isValid()) break;
                // The width must be set before the line's length is read or the next line is made,
                // because it decides where the text breaks.
                line.setLineWidth(widthPx);
                // With two lines allowed and one already in the list, 1 + 1 == 2 makes this line
                // the last.
                if (out.size() + 1 == maxLines) {
                    // The last line allowed takes the rest of its paragraph, shortened to fit, and
                    // shows an ellipsis when more text follows.
                    const QString rest = para.mid(line.textStart());
                    // The extra createLine is only a probe for text after this line. It can
                    // disturb nothing, as the loop is left right after this block.
                    const bool more = layout.createLine().isValid() || !lastParagraph;
                    if (more || fm.horizontalAdvance(rest) > widthPx) {
                        // A label that only wraps has no elision of its own, so its cut-off text
                        // ends with an ellipsis at the right.
                        const Qt::TextElideMode lm = m == Qt::ElideNone ? Qt::ElideRight : m;
                        QString e = fm.elidedText(rest, lm, widthPx);
                        // elidedText returns its input when it fits. That happens when the hidden
                        // text is in a later paragraph: with two lines allowed, "A\nHello\nWorld"
                        // has "Hello" here, which becomes "Hello…".
                        if (more && e == rest) {
                            // It fits, but the text goes on: end it with an ellipsis all the same.
                            QString cut = rest.trimmed();
                            // Drops one character at a time until the text and the ellipsis fit
                            // together. In a very narrow label this ends with the ellipsis alone.
                            while (!cut.isEmpty() && fm.horizontalAdvance(cut + QChar(0x2026)) > widthPx)
                                cut.chop(1);
                            e = cut + QChar(0x2026);
                        }
                        out << e;
                    } else {
                        out << rest;
                    }
                    ended = true;
                    break;
                }
                // Positions are relative to the paragraph, since each layout holds just one.
                out << para.mid(line.textStart(), line.textLength());
            }
            layout.endLayout();
            if (ended) break;
        }
        // A wrapped line keeps the space it broke at. Left in place, it would shift centred and
        // right-aligned lines and widen the measured size.
        for (QString& l : out)
            while (l.endsWith(' '))
                l.chop(1);
        return out;
    }

    QString shownText(const QFont& font, double widthPx, double heightPx) const {
        return shownLines(font, widthPx, heightPx).join('\n');
    }

    // Paints directly or through a kept picture. Colour and font are settled first, so both ways
    // draw the same thing.
    void paintContent(QPainter& p) override {
        if (text.empty()) return;
        const QFont qf = toQFont(fittedFont());
        // A clear highlighted colour means none was set, and the label keeps its normal colour.
        Color c = highlighted && !highlightedColor.isClear() ? highlightedColor : color;
        // Scales the alpha the colour already has: 1 becomes 0.45 and 0.4 becomes 0.18. The
        // shadow's colour is not changed.
        if (!enabled) c = c.withAlpha(c.a * 0.45);
        // Text this large is filled as outlines on every draw (the glyph cache keeps smaller sizes
        // only): a label that stays as it is keeps it as a picture.
        const QTransform device = p.deviceTransform();
        const QRectF r(QPointF(0, 0), pixelSize());
        const QRectF onDevice = device.mapRect(r);
        // The root of the determinant is the transform's scale: a font of 40 pixels under a scale
        // of 2 has a determinant of 4 and counts as 80. Rotated, faded or specially blended
        // painting goes the direct way, and the area limit bounds the memory of a picture: 2000 x
        // 1000 device pixels is the largest of that shape.
        if (qf.pixelSize() * std::sqrt(std::abs(device.determinant())) >= 64 && p.opacity() == 1 &&
            device.type() <= QTransform::TxScale &&
            p.compositionMode() == QPainter::CompositionMode_SourceOver &&
            onDevice.width() * onDevice.height() <= 2e6) {
            // Must hold everything drawText depends on; a property left out would leave an old
            // picture on screen after it changes. Highlighting and the enabled state are covered
            // by the final colour, shrinking by the final font.
            KeptTextKey key{text, qf, c, shadowColor, shadowOffset, align, lines, mode, r.size()};
            if (!(key == keptKey)) {
                // Drops the pictures of both transforms, as neither shows the new content.
                keptText.invalidate();
                keptKey = std::move(key);
            }
            // After an invalidate the first draw only notes the transform and returns false, so a
            // text that changes on every frame is drawn directly and no picture is made for it.
            const bool drawn = keptText.draw(
                p, 1, [&](const QTransform& toDevice, QPainter::RenderHints hints, QPoint* corner) {
                    return paintOffscreen(
                        toDevice, hints, r, 1,
                        [&](QPainter& lp) {
                            lp.setClipRect(r, Qt::IntersectClip);
                            drawText(lp, qf, c);
                        },
                        corner);
                });
            if (drawn) return;
        }
        drawText(p, qf, c);
    }

    // Expects the final font and colour. Works in pixels from the view's own origin, so values
    // kept in points, such as the shadow's offset, are multiplied by the scale.
    void drawText(QPainter& p, const QFont& qf, const Color& c) const {
        QFontMetricsF fm(qf);
        const QRectF r(QPointF(0, 0), pixelSize());
        const int flags = Qt::AlignVCenter | (align == TextAlignment::Center  ? Qt::AlignHCenter
                                              : align == TextAlignment::Right ? Qt::AlignRight
                                                                              : Qt::AlignLeft);
        p.setFont(qf);
        // Lines one font height apart, the block centred, as sizeThatFits measures them.
        const QStringList shown = shownLines(qf, r.width(), r.height());
        const double h = fm.height();
        // Two lines of 20 in a height of 100 start at (100 - 40) / 2 = 30. A block taller than the
        // label gives a negative top and runs over equally above and below.
        const double top = (r.height() - h * shown.size()) / 2;
        auto drawLines = [&](QPointF offset) {
            for (int i = 0; i < shown.size(); ++i)
                p.drawText(QRectF(r.x(), top + i * h, r.width(), h).translated(offset), flags, shown[i]);
        };
        // The shadow goes first so that the text lies over it.
        if (!shadowColor.isClear()) {
            p.setPen(toQColor(shadowColor));
            drawLines(QPointF(shadowOffset.width * scale(), shadowOffset.height * scale()));
        }
        p.setPen(toQColor(c));
        drawLines(QPointF(0, 0));
    }

    // What the kept picture of the text shows.
    struct KeptTextKey {
        std::string text;
        QFont font;
        Color color, shadowColor;
        Size shadowOffset;
        TextAlignment align = TextAlignment::Left;
        int lines = 0;
        LineBreakMode mode = LineBreakMode::TruncatingTail;
        QSizeF size;
        // A new field must be compared here too, or its change would not renew the picture.
        bool operator==(const KeptTextKey& o) const {
            return text == o.text && font == o.font && color == o.color && shadowColor == o.shadowColor &&
                   shadowOffset.width == o.shadowOffset.width &&
                   shadowOffset.height == o.shadowOffset.height && align == o.align && lines == o.lines &&
                   mode == o.mode && size == o.size;
        }
    };
    // Starts with an empty text, which paintContent does not get this far with, so the first large
    // text always counts as a change.
    KeptTextKey keptKey;
    // Not eager: a picture is made when the same content comes a second time at the same
    // transform.
    KeptPictures keptText{false};
};

// The cast is unchecked. It holds because Label's constructors all go through the one that
// installs a LabelPrivate, so pass it nothing but labels.
LabelPrivate* L(const View* v) {
    return static_cast<LabelPrivate*>(v->d());
}

} // namespace

Label::Label() : View(std::make_unique<LabelPrivate>()) {
    setUserInteractionEnabled(false);
}
Label::Label(const Rect& frame) : Label() {
    setFrame(frame);
}
// Sets no frame; the caller has to size the label, for instance from sizeThatFits.
Label::Label(const std::string& text) : Label() {
    setText(text);
}

std::string Label::text() const {
    return L(this)->text;
}
// Stores and asks for a repaint, like the other setters here. The frame stays as it is, and the
// kept picture needs no reset because paintContent compares its key.
void Label::setText(const std::string& t) {
    L(this)->text = t;
    setNeedsDisplay();
}
Font Label::font() const {
    return L(this)->font;
}
void Label::setFont(const Font& f) {
    L(this)->font = f;
    setNeedsDisplay();
}
Color Label::textColor() const {
    return L(this)->color;
}
void Label::setTextColor(const Color& c) {
    L(this)->color = c;
    setNeedsDisplay();
}
Color Label::highlightedTextColor() const {
    return L(this)->highlightedColor;
}
void Label::setHighlightedTextColor(const Color& c) {
    L(this)->highlightedColor = c;
    setNeedsDisplay();
}
bool Label::isHighlighted() const {
    return L(this)->highlighted;
}
void Label::setHighlighted(bool on) {
    L(this)->highlighted = on;
    setNeedsDisplay();
}
TextAlignment Label::textAlignment() const {
    return L(this)->align;
}
void Label::setTextAlignment(TextAlignment a) {
    L(this)->align = a;
    setNeedsDisplay();
}
int Label::numberOfLines() const {
    return L(this)->lines;
}
void Label::setNumberOfLines(int n) {
    // Negative counts become 0, which lets the height decide.
    L(this)->lines = std::max(0, n);
    setNeedsDisplay();
}
LineBreakMode Label::lineBreakMode() const {
    return L(this)->mode;
}
void Label::setLineBreakMode(LineBreakMode m) {
    L(this)->mode = m;
    setNeedsDisplay();
}
bool Label::adjustsFontSizeToFitWidth() const {
    return L(this)->adjusts;
}
void Label::setAdjustsFontSizeToFitWidth(bool on) {
    L(this)->adjusts = on;
    setNeedsDisplay();
}
double Label::minimumScaleFactor() const {
    return L(this)->minScale;
}
void Label::setMinimumScaleFactor(double f) {
    // 0 brings back the 8 point floor, and 1 leaves no room to shrink.
    L(this)->minScale = std::clamp(f, 0.0, 1.0);
    setNeedsDisplay();
}
void Label::setShadow(const Color& color, Size offset) {
    L(this)->shadowColor = color;
    L(this)->shadowOffset = offset;
    setNeedsDisplay();
}
bool Label::isEnabled() const {
    return L(this)->enabled;
}
void Label::setEnabled(bool on) {
    L(this)->enabled = on;
    setNeedsDisplay();
}

// Uses the font, width and height that painting uses, so the result has the same ellipses, with
// "\n" between the lines.
std::string Label::displayedText() const {
    auto* d = L(this);
    return d->shownText(toQFont(d->fittedFont()), frame().width() * scale(), frame().height() * scale())
        .toStdString();
}

double Label::displayedPointSize() const {
    return L(this)->fittedFont().pointSize;
}

// Measures with the label's own font, not the shrunk one, so the answer is the room the text needs
// without shrinking.
Size Label::sizeThatFits(Size size) const {
    auto* d = L(this);
    if (d->text.empty()) return {0, 0};
    // The lines the label draws at this width, however many the height would show.
    const QFont qf = toQFont(d->font);
    QFontMetricsF fm(qf);
    const double s = scale();
    // A width of 0 leaves a single line uncut and lets other text end its lines only at its own
    // breaks. The height of 0 takes away the height's limit on the number of lines.
    const QStringList shown = d->shownLines(qf, d->lines == 1 || size.width <= 0 ? 0 : size.width * s, 0);
    double w = 0;
    for (const QString& l : shown)
        w = std::max(w, fm.horizontalAdvance(l));
    // Rounded up to whole points so that a frame of this size does not cut the text: 151 pixels at
    // a scale of 2 are 75.5 points and give 76.
    return {std::ceil(w / s), std::ceil(fm.height() * std::max<qsizetype>(1, shown.size()) / s)};
}

// ---- ImageView

namespace {

// Holds the still images and the frame animation. shown decides which one counts, for painting and
// measuring alike.
class ImageViewPrivate : public ViewPrivate {
public:
    Image image, highlightedImage;
    bool highlighted = false;
    std::vector<Image> frames;
    double duration = 0;
    int repeatCount = 0;
    bool animating = false;
    size_t frameIndex = 0;
    int loops = 0;
    // Made at the first start and then kept; it is a child of the view's item and is deleted with
    // it.
    QTimer* timer = nullptr;

    Image shown() const {
        // A running animation comes before the highlighted image. The remainder guards against a
        // shorter list set meanwhile: index 7 in a list of 3 frames shows frame 1.
        if (animating && !frames.empty()) return frames[frameIndex % frames.size()];
        if (highlighted && !highlightedImage.isNull()) return highlightedImage;
        return image;
    }
    void paintContent(QPainter& p) override {
        drawImageIn(p, shown(), QRectF(QPointF(0, 0), pixelSize()), contentMode);
    }
};

ImageViewPrivate* I(const View* v) {
    return static_cast<ImageViewPrivate*>(v->d());
}

} // namespace

ImageView::ImageView() : View(std::make_unique<ImageViewPrivate>()) {
    setUserInteractionEnabled(false);
}
// Places the view at the origin with the image's size in points; setImage alone leaves the frame
// as it is.
ImageView::ImageView(const Image& image) : ImageView() {
    setImage(image);
    setFrame(Rect({0, 0}, image.size()));
}
ImageView::ImageView(const Rect& frame) : ImageView() {
    setFrame(frame);
}

Image ImageView::image() const {
    return I(this)->image;
}
void ImageView::setImage(const Image& image) {
    I(this)->image = image;
    setNeedsDisplay();
}
Image ImageView::highlightedImage() const {
    return I(this)->highlightedImage;
}
void ImageView::setHighlightedImage(const Image& image) {
    I(this)->highlightedImage = image;
    setNeedsDisplay();
}
bool ImageView::isHighlighted() const {
    return I(this)->highlighted;
}
void ImageView::setHighlighted(bool on) {
    I(this)->highlighted = on;
    setNeedsDisplay();
}
// An animation that is running goes on with the new frames at its old index and speed; an empty
// list stops it.
void ImageView::setAnimationImages(const std::vector<Image>& images) {
    I(this)->frames = images;
    if (images.empty()) stopAnimating();
}
void ImageView::setAnimationDuration(double seconds) {
    // The time of one whole pass, not of one frame. startAnimating reads it, so a change does not
    // affect an animation already running.
    I(this)->duration = std::max(0.0, seconds);
}
void ImageView::setAnimationRepeatCount(int n) {
    // 0 repeats until stopAnimating.
    I(this)->repeatCount = std::max(0, n);
}

void ImageView::startAnimating() {
    auto* d = I(this);
    // A second call does not start a running animation over.
    if (d->frames.empty() || d->animating) return;
    d->animating = true;
    d->frameIndex = 0;
    d->loops = 0;
    // 10 frames over 2 seconds give 0.2, so a tick every 200 ms. With no duration set it is 30
    // frames a second, cut to 33 ms.
    const double perFrame = d->duration > 0 ? d->duration / d->frames.size() : 1 / 30.0;
    if (!d->timer) {
        d->timer = new QTimer(d->item);
        QObject::connect(d->timer, &QTimer::timeout, d->item, [this] {
            auto* d = I(this);
            // With 3 frames and a repeat count of 2, the third tick ends the first pass and the
            // sixth stops the animation. Passes are counted only when a repeat count is set.
            if (++d->frameIndex >= d->frames.size()) {
                d->frameIndex = 0;
                if (d->repeatCount > 0 && ++d->loops >= d->repeatCount) return stopAnimating();
            }
            setNeedsDisplay();
        });
    }
    // At least 1 ms, because a Qt timer with interval 0 fires on every pass of the event loop.
    d->timer->start(std::max(1, int(perFrame * 1000)));
    setNeedsDisplay();
}

// The view goes back to its highlighted or plain image, not to the last frame.
void ImageView::stopAnimating() {
    auto* d = I(this);
    d->animating = false;
    if (d->timer) d->timer->stop();
    setNeedsDisplay();
}

bool ImageView::isAnimating() const {
    return I(this)->animating;
}
Image ImageView::displayedImage() const {
    return I(this)->shown();
}
// The proposed size is ignored. While animating, the result follows the current frame.
Size ImageView::sizeThatFits(Size) const {
    return I(this)->shown().size();
}

// ---- ActivityIndicator

namespace {

// Draws a ring of twelve spokes with graded alpha; the timer only advances step, and the painting
// turns that into a rotation.
class ActivityPrivate : public ViewPrivate {
public:
    ActivityIndicatorStyle style = ActivityIndicatorStyle::White;
    Color color = Color::white();
    bool animating = false;
    bool hidesWhenStopped = true;
    int step = 0;
    QTimer* timer = nullptr;

    void paintContent(QPainter& p) override {
        const QRectF r(QPointF(0, 0), pixelSize());
        const double radius = std::min(r.width(), r.height()) / 2;
        const int spokes = 12;
        p.translate(r.center());
        for (int i = 0; i < spokes; ++i) {
            QColor c = toQColor(color);
            // At step 0 the alpha rises from 0.25 at spoke 0 to 0.25 + 0.75 * 11 / 12 = 0.9375 at
            // spoke 11. A step later spoke 0 is the brightest, so the light moves clockwise.
            // Adding the spoke count keeps the remainder from going negative.
            c.setAlphaF(0.25 + 0.75 * ((i + spokes - step % spokes) % spokes) / double(spokes));
            QPen pen(c, std::max(1.0, radius * 0.18), Qt::SolidLine, Qt::RoundCap);
            p.setPen(pen);
            // Reaches 0.9 of the radius; the round cap adds half the pen's width, 0.09, and so
            // stays inside the view except at tiny sizes.
            p.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
            p.rotate(360.0 / spokes);
        }
    }
};

ActivityPrivate* A(const View* v) {
    return static_cast<ActivityPrivate*>(v->d());
}

} // namespace

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style)
    : View(std::make_unique<ActivityPrivate>()) {
    auto* d = A(this);
    d->style = style;
    const double side = style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    d->color = style == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white();
    setFrame(Rect(0, 0, side, side));
    setUserInteractionEnabled(false);
    // Not animating yet, so hidden, in keeping with hidesWhenStopped being on at first.
    setHidden(true);
}

void ActivityIndicator::startAnimating() {
    auto* d = A(this);
    d->animating = true;
    setHidden(false);
    // isAnimating still answers true here; only the timer is left out, so pictures do not depend
    // on timing.
    if (isTestMode()) return; // a still picture is enough for tests
    if (!d->timer) {
        d->timer = new QTimer(d->item);
        QObject::connect(d->timer, &QTimer::timeout, d->item, [this] {
            ++A(this)->step;
            setNeedsDisplay();
        });
    }
    // Twelve steps of 80 ms make one turn in 960 ms.
    d->timer->start(80);
}

void ActivityIndicator::stopAnimating() {
    auto* d = A(this);
    d->animating = false;
    if (d->timer) d->timer->stop();
    if (d->hidesWhenStopped) setHidden(true);
}

bool ActivityIndicator::isAnimating() const {
    return A(this)->animating;
}
bool ActivityIndicator::hidesWhenStopped() const {
    return A(this)->hidesWhenStopped;
}
void ActivityIndicator::setHidesWhenStopped(bool on) {
    A(this)->hidesWhenStopped = on;
    // A running indicator stays visible; stopAnimating applies the new setting later.
    if (!A(this)->animating) setHidden(on);
}
Color ActivityIndicator::color() const {
    return A(this)->color;
}
void ActivityIndicator::setColor(const Color& c) {
    A(this)->color = c;
    setNeedsDisplay();
}
ActivityIndicatorStyle ActivityIndicator::style() const {
    return A(this)->style;
}

// ---- ProgressView

namespace {

class ProgressPrivate : public ViewPrivate {
public:
    // progress is the value that was set, shownProgress the one painted; during an animation the
    // second moves towards the first.
    double progress = 0, shownProgress = 0;
    Color tint = Color::tint();
    Color track = Color::rgb(183, 183, 183);
    QTimer* timer = nullptr;

    void paintContent(QPainter& p) override {
        const QRectF r(QPointF(0, 0), pixelSize());
        p.fillRect(r, toQColor(track));
        p.fillRect(QRectF(0, 0, r.width() * std::clamp(shownProgress, 0.0, 1.0), r.height()), toQColor(tint));
    }
};

ProgressPrivate* P(const View* v) {
    return static_cast<ProgressPrivate*>(v->d());
}

} // namespace

ProgressView::ProgressView(ProgressViewStyle) : View(std::make_unique<ProgressPrivate>()) {
    setFrame(Rect(0, 0, 150, 2));
    setUserInteractionEnabled(false);
}

// Returns the target at once, even while the bar is still moving.
double ProgressView::progress() const {
    return P(this)->progress;
}

void ProgressView::setProgress(double p, bool animated) {
    auto* d = P(this);
    d->progress = std::clamp(p, 0.0, 1.0);
    if (!animated || isTestMode()) {
        // A timer left from an earlier animated call needs no stop here: its next tick finds no
        // distance to cover and stops itself.
        d->shownProgress = d->progress;
        return setNeedsDisplay();
    }
    if (!d->timer) {
        d->timer = new QTimer(d->item);
        QObject::connect(d->timer, &QTimer::timeout, d->item, [this] {
            auto* d = P(this);
            const double step = 0.05;
            // The last step lands on the target exactly, where a full step could swing back and
            // forth around it. From 0 to 0.12 the bar shows 0.05, 0.10, then 0.12.
            if (std::abs(d->progress - d->shownProgress) <= step) {
                d->shownProgress = d->progress;
                d->timer->stop();
            } else {
                d->shownProgress += d->progress > d->shownProgress ? step : -step;
            }
            setNeedsDisplay();
        });
    }
    // A new target during an animation continues from what is shown. The whole bar takes about 20
    // ticks of 16 ms, roughly a third of a second.
    d->timer->start(16);
}

void ProgressView::setProgressTintColor(const Color& c) {
    P(this)->tint = c;
    setNeedsDisplay();
}
void ProgressView::setTrackTintColor(const Color& c) {
    P(this)->track = c;
    setNeedsDisplay();
}

// ---- BadgeView

namespace {

class BadgePrivate : public ViewPrivate {
public:
    std::string value;
    Color badge = Color::rgb(255, 59, 48);
    Color text = Color::white();
    Font font = Font::boldSystemFont(13);

    void paintContent(QPainter& p) override {
        if (value.empty()) return;
        const QRectF r(QPointF(0, 0), pixelSize());
        // Half the height rounds the ends fully: a circle when the badge is as wide as high, a
        // pill when wider.
        const double rad = r.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(toQColor(badge));
        p.drawRoundedRect(r, rad, rad);
        p.setFont(toQFont(font));
        p.setPen(toQColor(text));
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(value));
    }
};

BadgePrivate* B(const View* v) {
    return static_cast<BadgePrivate*>(v->d());
}

} // namespace

BadgeView::BadgeView() : View(std::make_unique<BadgePrivate>()) {
    setUserInteractionEnabled(false);
    setHidden(true);
}

std::string BadgeView::value() const {
    return B(this)->value;
}

// Shows, hides and resizes the badge around a fixed centre, so a longer value grows to both sides.
void BadgeView::setValue(const std::string& v) {
    B(this)->value = v;
    setHidden(v.empty());
    if (!v.empty()) {
        // Before the first value the frame has no size, and its origin is taken as the wanted
        // centre. An origin of (100, 10) and a badge of 18 x 18 give a frame at (91, 1).
        const Point c = frame().size.isEmpty() ? frame().origin : center();
        const Size s = sizeThatFits({});
        setFrame(Rect(c.x - s.width / 2, c.y - s.height / 2, s.width, s.height));
    }
    setNeedsDisplay();
}

void BadgeView::setBadgeColor(const Color& c) {
    B(this)->badge = c;
    setNeedsDisplay();
}
void BadgeView::setTextColor(const Color& c) {
    B(this)->text = c;
    setNeedsDisplay();
}
void BadgeView::setFont(const Font& f) {
    B(this)->font = f;
    setNeedsDisplay();
}

// At least as wide as high, so a short value gives a circle. Text of 7 x 16 gives 18 x 18, and
// text 24 wide gives 34 x 18.
Size BadgeView::sizeThatFits(Size) const {
    auto* d = B(this);
    const Size t = measureText(d->value, d->font);
    const double h = std::max(18.0, t.height + 2);
    return {std::max(h, t.width + 10), h};
}

} // namespace ui
