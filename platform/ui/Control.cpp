// Controls: target-action, Button, Switch, Slider, SegmentedControl, PageControl.
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/ui/Control.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"

namespace ui {

// ---- Control

namespace {
// The cast is unchecked, so it holds only for views whose private object derives from
// ControlPrivate. It takes a const View yet returns a mutable pointer, which lets the const
// getters and the setters share it.
ControlPrivate* C(const View* v) {
    return static_cast<ControlPrivate*>(v->d());
}
// The control's area in device pixels with its origin at zero. Frames and layout here are in
// points, while painting is in pixels, so drawing code goes through this, toPixels() or scale().
QRectF pixelBounds(const ViewPrivate* d) {
    return QRectF(QPointF(0, 0), d->pixelSize());
}
} // namespace

Control::Control() : View(std::make_unique<ControlPrivate>()) {}
Control::Control(const Rect& frame) : Control() {
    setFrame(frame);
}
// Subclasses pass their own private object through here. The Bt, Sw, Sl, Sg and Pg casts below
// rely on each constructor having supplied the matching type.
Control::Control(std::unique_ptr<ViewPrivate> d) : View(std::move(d)) {
    this->d()->isControl = true;
}

// The empty check has to happen here: once wrapped in the lambda, an empty action would look like
// a filled SenderAction and pass the check in the next overload.
void Control::addTarget(Action action, unsigned events) {
    if (!action) return;
    addTarget(SenderAction([a = std::move(action)](Control&) { a(); }), events);
}
void Control::addTarget(SenderAction action, unsigned events) {
    // The id grows with each registration and is how sendActionsForControlEvents finds an entry
    // again after the list has changed under it.
    if (action) C(this)->targets.push_back({events, std::move(action), C(this)->nextTargetId++});
}
// Ties an action to the life of another object. The closure holds the context's lifetime token
// rather than the context itself, so firing after the context has gone skips the action and clears
// out the dead entries.
void Control::addTarget(const Object& context, Action action, unsigned events) {
    if (!action) return;
    addTarget(SenderAction([life = context.lifetime(), a = std::move(action)](Control& c) {
                  if (!life.expired()) return a();
                  // Its context is gone: the action goes too.
                  auto& t = C(&c)->targets;
                  // This erases from the live list while the closure itself is running. That works
                  // because sendActionsForControlEvents calls actions from a copied list. The tied
                  // test spares plain targets, whose context was never set.
                  t.erase(std::remove_if(t.begin(), t.end(),
                                         [&](auto& x) { return x.context.expired() && x.tied; }),
                          t.end());
              }),
              events);
    // The wrapped action is never empty, so the call above has surely appended an entry and back()
    // is that entry.
    auto& t = C(this)->targets.back();
    t.context = context.lifetime();
    t.tied = true;
}
// Clears event bits rather than whole entries: a target registered for TouchDown and ValueChanged
// keeps TouchDown when ValueChanged is removed. An entry is dropped once no bits remain.
void Control::removeAllTargets(unsigned events) {
    auto& t = C(this)->targets;
    for (auto& x : t)
        x.events &= ~events;
    t.erase(std::remove_if(t.begin(), t.end(), [](auto& x) { return x.events == 0; }), t.end());
}
bool Control::hasTargets(unsigned events) const {
    for (auto& t : C(this)->targets)
        if (t.events & events) return true;
    return false;
}

// Calls the targets whose mask overlaps the given events, in the order they were added. A target
// runs at most once per call, even if several of its bits match, and one added by an action during
// the call waits for the next event.
void Control::sendActionsForControlEvents(unsigned events) {
    auto keep = weak_from_this().lock(); // an action may remove the control
    // Iterating over a copy keeps the loop valid when an action adds or removes targets, and keeps
    // the running closure alive if its own entry is erased.
    const auto targets = C(this)->targets;
    for (const auto& t : targets) {
        if (!(t.events & events)) continue;
        // An earlier action may have removed this one (its owner may be gone with it).
        const auto& live = C(this)->targets;
        // The mask is tested again along with the id, because removeAllTargets may have cleared
        // just this event's bit and left the entry in place.
        const bool stillThere = std::any_of(
            live.begin(), live.end(), [&](const auto& x) { return x.id == t.id && (x.events & events); });
        if (stillThere) t.action(*this);
    }
}

bool Control::isEnabled() const {
    return C(this)->enabled;
}
void Control::setEnabled(bool on) {
    C(this)->enabled = on;
    // A control disabled in the middle of a press would otherwise stay painted as pressed, since
    // the touch handlers return early once it is disabled.
    if (!on) C(this)->highlighted = false;
    setNeedsDisplay();
}
bool Control::isSelected() const {
    return C(this)->selected;
}
void Control::setSelected(bool on) {
    C(this)->selected = on;
    setNeedsDisplay();
}
bool Control::isHighlighted() const {
    return C(this)->highlighted;
}
void Control::setHighlighted(bool on) {
    C(this)->highlighted = on;
    setNeedsDisplay();
}
// Combines all flags that apply, so disabled and selected can be reported together.
// ButtonPrivate::current() differs: there disabled stands alone.
unsigned Control::state() const {
    auto* d = C(this);
    unsigned s = StateNormal;
    if (!d->enabled) s |= StateDisabled;
    if (d->highlighted) s |= StateHighlighted;
    if (d->selected) s |= StateSelected;
    return s;
}
bool Control::isTracking() const {
    return C(this)->tracking;
}

// Default tracking hooks for subclasses to override. Returning false from beginTracking or
// continueTracking stops the later tracking hooks for this touch, but the touch events themselves
// are still sent.
bool Control::beginTracking(const Touch&) {
    return true;
}
bool Control::continueTracking(const Touch&) {
    return true;
}
void Control::endTracking(const Touch&, bool) {}
void Control::cancelTracking() {}

namespace {
// Touches stay "inside" a little beyond the edges, as fingers are not precise.
bool insideWithMargin(const View* v, const Touch& t) {
    // The negative inset grows the bounds by 70 points on each side. For a 100 by 40 control, a
    // touch at x = -60 still counts as inside and one at x = -80 does not.
    const Point p = t.locationInView(v);
    return v->bounds().insetBy(-70, -70).contains(p);
}
} // namespace

// Starts a press from the first touch in the list. Highlighting and TouchDown happen even when
// beginTracking refuses, as the slider does for a press away from its thumb.
void Control::touchesBegan(const std::vector<Touch>& touches) {
    auto* d = C(this);
    if (!d->enabled || touches.empty()) return;
    d->tracking = beginTracking(touches.front());
    // Starting as inside means the first move beyond the margin is seen as a crossing and sends
    // TouchDragExit.
    d->inside = true;
    setHighlighted(true);
    // On a repeated tap both bits go out in one call, so a target registered for both is called
    // once, not twice.
    sendActionsForControlEvents(touches.front().tapCount > 1 ? (TouchDown | TouchDownRepeat) : TouchDown);
}

// Enter and exit events go out only when the touch crosses the margin, while TouchDragInside or
// TouchDragOutside follows on each move. The highlight follows the finger in and out.
void Control::touchesMoved(const std::vector<Touch>& touches) {
    auto* d = C(this);
    if (!d->enabled || touches.empty()) return;
    const bool inside = insideWithMargin(this, touches.front());
    if (inside != d->inside) sendActionsForControlEvents(inside ? TouchDragEnter : TouchDragExit);
    d->inside = inside;
    setHighlighted(inside);
    if (d->tracking) d->tracking = continueTracking(touches.front());
    sendActionsForControlEvents(inside ? TouchDragInside : TouchDragOutside);
}

// Finishes the press in a fixed order: highlight off, endTracking, tracking off, then the touch-up
// event. A ValueChanged sent from endTracking therefore arrives before TouchUpInside, while
// isTracking() is still true.
void Control::touchesEnded(const std::vector<Touch>& touches) {
    auto* d = C(this);
    if (!d->enabled || touches.empty()) return;
    // An action sent from endTracking may release the last reference to this control. Holding one
    // here keeps d valid for the lines after it.
    auto keep = weak_from_this().lock();
    const bool inside = insideWithMargin(this, touches.front());
    setHighlighted(false);
    if (d->tracking) endTracking(touches.front(), inside);
    d->tracking = false;
    sendActionsForControlEvents(inside ? TouchUpInside : TouchUpOutside);
}

// Calls cancelTracking instead of endTracking, so an interrupted press does not flip a switch or
// select a segment.
void Control::touchesCancelled(const std::vector<Touch>&) {
    auto* d = C(this);
    if (!d->enabled) return;
    setHighlighted(false);
    if (d->tracking) cancelTracking();
    d->tracking = false;
    sendActionsForControlEvents(TouchCancel);
}

// ---- Button

namespace {

// Titles, colours and images are kept in maps keyed by a state bit mask. States without an entry
// are resolved by lookup() when read, so setting only the normal state covers them all.
class ButtonPrivate : public ControlPrivate {
public:
    ButtonType type = ButtonType::Custom;
    std::map<unsigned, std::string> titles;
    std::map<unsigned, Color> titleColors;
    std::map<unsigned, Image> images, backgrounds;
    Font font = Font::systemFont(15);
    EdgeInsets content, titleInsets, imageInsets;
    TextAlignment alignment = TextAlignment::Center;
    bool adjustsImage = true;
    Color tint = Color::tint();

    // Disabled overrides the other flags, so a disabled button looks up exactly StateDisabled.
    // Highlighted and selected may combine into one key.
    unsigned current() const {
        if (!enabled) return StateDisabled;
        unsigned s = StateNormal;
        if (highlighted) s |= StateHighlighted;
        if (selected) s |= StateSelected;
        return s;
    }

    // Tries the exact state, then its selected part, then its highlighted part, then normal. With
    // entries for Selected and Highlighted but not for both together, a pressed selected button
    // gets the Selected one. The pointer refers into the map and is null when nothing matches.
    template <class M> auto lookup(const M& m, unsigned state) const -> const typename M::mapped_type* {
        for (unsigned s : {state, state & StateSelected, state & StateHighlighted, unsigned(StateNormal)}) {
            auto it = m.find(s);
            if (it != m.end()) return &it->second;
        }
        return nullptr;
    }

    std::string title(unsigned s) const {
        auto* t = lookup(titles, s);
        return t ? *t : std::string();
    }
    Color titleColor(unsigned s) const {
        if (auto* c = lookup(titleColors, s)) {
            // A System button shows a press by fading its title to 0.3 opacity, unless a colour
            // was set for exactly this state.
            if ((s & StateHighlighted) && type == ButtonType::System && !titleColors.count(s))
                return c->withAlpha(0.3);
            return *c;
        }
        // No colour was set for this state or its fallbacks: Custom buttons use white, and the
        // other types use gray when disabled and the tint otherwise.
        if (type == ButtonType::Custom) return Color::white();
        if (s & StateDisabled) return Color::gray();
        return (s & StateHighlighted) ? tint.withAlpha(0.3) : tint;
    }
    Image image(unsigned s) const {
        auto* i = lookup(images, s);
        return i ? *i : Image();
    }
    Image background(unsigned s) const {
        auto* i = lookup(backgrounds, s);
        return i ? *i : Image();
    }

    // The four glyph types report 22 by 22 without an image, which reserves room for the drawn
    // ring. Other types report an empty size, and paintContent relies on that to skip the glyph.
    Size imageSize() const {
        const Image img = image(current());
        if (img.isNull()) {
            if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoLight ||
                type == ButtonType::InfoDark || type == ButtonType::ContactAdd)
                return {22, 22};
            return {};
        }
        return img.size();
    }

    // Places the image and then the title side by side as one group inside the content insets. In
    // a 100 by 44 box, a 20 by 20 image and a 50 by 18 title total 70, so when centred the image
    // starts at x = 15 and the title at x = 35.
    void layout(Rect& titleR, Rect& imageR) const {
        const Rect box = Rect({0, 0}, frame.size).inset(content);
        const std::string t = title(current());
        Size ts = t.empty() ? Size{} : measureText(t, font);
        Size is = imageSize();
        // An oversized image shrinks in proportion: 60 by 60 in a 30 by 40 box gets k = 0.5 and
        // becomes 30 by 30. The floor of 1 avoids dividing by zero, and the floor of 0 covers
        // insets larger than the frame.
        if (is.width > box.width() || is.height > box.height()) {
            const double k =
                std::min(box.width() / std::max(1.0, is.width), box.height() / std::max(1.0, is.height));
            is = {is.width * std::max(0.0, k), is.height * std::max(0.0, k)};
        }
        // The image takes its width first and the title gets what is left; a title cut short here
        // is elided when painted.
        ts.width = std::min(ts.width, std::max(0.0, box.width() - is.width));
        const double total = ts.width + is.width;
        double x = box.x();
        if (alignment == TextAlignment::Center || alignment == TextAlignment::Justified)
            x = box.x() + (box.width() - total) / 2;
        else if (alignment == TextAlignment::Right)
            x = box.maxX() - total;
        imageR = Rect(x, box.y() + (box.height() - is.height) / 2, is.width, is.height);
        titleR = Rect(x + is.width, box.y() + (box.height() - ts.height) / 2, ts.width, ts.height);
        // Insets move a rectangle without resizing it. Insetting a centred area by 10 on the left
        // shifts its centre by 5, hence the halving; with left alignment the edge moves the full
        // 10. Vertical placement is always centred, so it is always halved.
        auto shift = [this](Rect r, const EdgeInsets& e) {
            const bool centred = alignment == TextAlignment::Center;
            const double dx = centred ? (e.left - e.right) / 2 : e.left - e.right;
            return r.offsetBy(dx, (e.top - e.bottom) / 2);
        };
        titleR = shift(titleR, titleInsets);
        imageR = shift(imageR, imageInsets);
    }

    void paintContent(QPainter& p) override {
        const unsigned s = current();
        const QRectF all = pixelBounds(this);
        if (type == ButtonType::RoundedRect) {
            p.setPen(QPen(QColor(180, 180, 180), scale()));
            p.setBrush(Qt::white);
            p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 8 * scale(), 8 * scale());
        }
        const Image bg = background(s);
        if (!bg.isNull()) drawImageIn(p, bg, all, ContentMode::ScaleToFill);
        Rect tr, ir;
        layout(tr, ir);
        // Set after the border and background are drawn, so a disabled button dims its image and
        // title but not what lies behind them.
        if (!enabled) p.setOpacity(0.5);
        const Image img = image(s);
        if (!img.isNull()) {
            drawImageIn(p, img, toPixels(ir), ContentMode::ScaleToFill);
            // Darkens the pressed image as feedback, but leaves it alone when the caller supplied
            // its own highlighted image.
            if (highlighted && adjustsImage && !images.count(StateHighlighted)) {
                p.fillRect(toPixels(ir), QColor(0, 0, 0, 90));
            }
        } else if (!ir.isEmpty()) {
            // The built-in glyph buttons: a ring with "i" or "+".
            const QRectF r = toPixels(ir).adjusted(2, 2, -2, -2);
            QColor c = toQColor(type == ButtonType::InfoLight ? Color::white() : tint);
            if (highlighted) c.setAlphaF(0.3);
            p.setPen(QPen(c, 1.5 * scale()));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(r);
            QFont f = toQFont(Font::boldSystemFont(13));
            p.setFont(f);
            p.drawText(r, Qt::AlignCenter, type == ButtonType::ContactAdd ? "+" : "i");
        }
        const std::string t = title(s);
        if (!t.empty()) {
            const QFont qf = toQFont(font);
            p.setFont(qf);
            p.setPen(toQColor(titleColor(s)));
            const QRectF r = toPixels(tr);
            // The extra pixel of width keeps rounding from eliding a title whose rectangle matches
            // its measured width.
            const QString shown =
                QFontMetricsF(qf).elidedText(QString::fromStdString(t), Qt::ElideMiddle, r.width() + 1);
            p.drawText(r.adjusted(-1, 0, 1, 0), Qt::AlignCenter, shown);
        }
    }
};

ButtonPrivate* Bt(const View* v) {
    return static_cast<ButtonPrivate*>(v->d());
}

} // namespace

Button::Button(ButtonType type) : Control(std::make_unique<ButtonPrivate>()) {
    Bt(this)->type = type;
    // Gives the glyph types the same 22 by 22 that imageSize() reports, so they are visible
    // without the caller setting a frame.
    if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoLight ||
        type == ButtonType::InfoDark || type == ButtonType::ContactAdd)
        setFrame(Rect(0, 0, 22, 22));
}
Button::Button(const Rect& frame, ButtonType type) : Button(type) {
    setFrame(frame);
}

ButtonType Button::buttonType() const {
    return Bt(this)->type;
}
// An empty title removes the entry, so that state falls back through lookup() again. It does not
// store a blank title that would hide the normal one.
void Button::setTitle(const std::string& title, unsigned state) {
    if (title.empty())
        Bt(this)->titles.erase(state);
    else
        Bt(this)->titles[state] = title;
    setNeedsDisplay();
}
std::string Button::titleForState(unsigned state) const {
    return Bt(this)->title(state);
}
void Button::setTitleColor(const Color& c, unsigned state) {
    Bt(this)->titleColors[state] = c;
    setNeedsDisplay();
}
Color Button::titleColorForState(unsigned state) const {
    return Bt(this)->titleColor(state);
}
// A null image likewise removes the entry and restores the fallback for that state.
void Button::setImage(const Image& image, unsigned state) {
    if (image.isNull())
        Bt(this)->images.erase(state);
    else
        Bt(this)->images[state] = image;
    setNeedsDisplay();
}
Image Button::imageForState(unsigned state) const {
    return Bt(this)->image(state);
}
void Button::setBackgroundImage(const Image& image, unsigned state) {
    if (image.isNull())
        Bt(this)->backgrounds.erase(state);
    else
        Bt(this)->backgrounds[state] = image;
    setNeedsDisplay();
}
Image Button::backgroundImageForState(unsigned state) const {
    return Bt(this)->background(state);
}
std::string Button::currentTitle() const {
    return Bt(this)->title(Bt(this)->current());
}
Color Button::currentTitleColor() const {
    return Bt(this)->titleColor(Bt(this)->current());
}
Image Button::currentImage() const {
    return Bt(this)->image(Bt(this)->current());
}
Image Button::currentBackgroundImage() const {
    return Bt(this)->background(Bt(this)->current());
}
Font Button::titleFont() const {
    return Bt(this)->font;
}
void Button::setTitleFont(const Font& f) {
    Bt(this)->font = f;
    setNeedsDisplay();
}
EdgeInsets Button::contentEdgeInsets() const {
    return Bt(this)->content;
}
void Button::setContentEdgeInsets(const EdgeInsets& e) {
    Bt(this)->content = e;
    setNeedsDisplay();
}
EdgeInsets Button::titleEdgeInsets() const {
    return Bt(this)->titleInsets;
}
void Button::setTitleEdgeInsets(const EdgeInsets& e) {
    Bt(this)->titleInsets = e;
    setNeedsDisplay();
}
EdgeInsets Button::imageEdgeInsets() const {
    return Bt(this)->imageInsets;
}
void Button::setImageEdgeInsets(const EdgeInsets& e) {
    Bt(this)->imageInsets = e;
    setNeedsDisplay();
}
TextAlignment Button::contentHorizontalAlignment() const {
    return Bt(this)->alignment;
}
void Button::setContentHorizontalAlignment(TextAlignment a) {
    Bt(this)->alignment = a;
    setNeedsDisplay();
}
bool Button::adjustsImageWhenHighlighted() const {
    return Bt(this)->adjustsImage;
}
void Button::setAdjustsImageWhenHighlighted(bool on) {
    Bt(this)->adjustsImage = on;
}
// The tint colours the drawn glyphs, except InfoLight, and the titles of non-Custom buttons that
// have no colour set. A colour given through setTitleColor takes precedence.
void Button::setTintColor(const Color& c) {
    Bt(this)->tint = c;
    setNeedsDisplay();
}

Rect Button::titleRect() const {
    Rect t, i;
    Bt(this)->layout(t, i);
    return t;
}
Rect Button::imageRect() const {
    Rect t, i;
    Bt(this)->layout(t, i);
    return i;
}

// Ignores the proposed size and measures the current state's content. A System button with a 40 by
// 18 title and no insets gives 40 + 12 = 52 by 30. The background image's size acts as a minimum;
// title and image insets don't count, as they only shift things.
Size Button::sizeThatFits(Size) const {
    auto* d = Bt(this);
    const std::string t = d->title(d->current());
    const Size ts = t.empty() ? Size{} : measureText(t, d->font);
    const Size is = d->imageSize();
    Size bg = d->background(d->current()).size();
    double w = ts.width + is.width + d->content.left + d->content.right;
    double h = std::max(ts.height, is.height) + d->content.top + d->content.bottom;
    if (d->type == ButtonType::System || d->type == ButtonType::RoundedRect) {
        w += 12;
        h = std::max(h, 30.0);
    }
    return {std::max(w, bg.width), std::max(h, bg.height)};
}

// ---- Switch

namespace {

class SwitchPrivate : public ControlPrivate {
public:
    bool on = false;
    Color onTint = Color::rgb(76, 217, 100);
    Color thumb = Color::white();

    // The thumb's centre sits one corner radius from the end of the track. At scale 1 with a 51 by
    // 31 frame, the track is 49 by 29 with radius 14.5, so the centre lies at x = 15.5 when off
    // and 35.5 when on.
    void paintContent(QPainter& p) override {
        const QRectF r = pixelBounds(this).adjusted(1, 1, -1, -1);
        const double rad = r.height() / 2;
        p.setPen(on ? Qt::NoPen : QPen(QColor(220, 220, 220), 1.5 * scale()));
        p.setBrush(on ? toQColor(onTint) : QColor(Qt::white));
        if (!enabled) p.setOpacity(0.5);
        p.drawRoundedRect(r, rad, rad);
        const double d = r.height() - 2 * scale();
        QRectF t(0, 0, d, d);
        t.moveCenter(QPointF(on ? r.right() - rad : r.left() + rad, r.center().y()));
        p.setPen(QPen(QColor(0, 0, 0, highlighted ? 80 : 40), scale()));
        p.setBrush(toQColor(thumb));
        p.drawEllipse(t);
    }
};

SwitchPrivate* Sw(const View* v) {
    return static_cast<SwitchPrivate*>(v->d());
}

} // namespace

Switch::Switch() : Control(std::make_unique<SwitchPrivate>()) {
    setFrame(Rect(0, 0, 51, 31));
}
Switch::Switch(const Rect& frame) : Switch() {
    setFrame(frame);
}
// Only the origin is taken from the given frame; the size stays 51 by 31 whatever the caller
// passes.
void Switch::setFrame(const Rect& frame) {
    View::setFrame(Rect(frame.origin, {51, 31}));
}
bool Switch::isOn() const {
    return Sw(this)->on;
}
// Changing the value in code sends no ValueChanged; that event comes from endTracking. The second
// argument is ignored, so the change shows at the next paint without animation.
void Switch::setOn(bool on, bool) {
    Sw(this)->on = on;
    setNeedsDisplay();
}
void Switch::setOnTintColor(const Color& c) {
    Sw(this)->onTint = c;
    setNeedsDisplay();
}
void Switch::setThumbTintColor(const Color& c) {
    Sw(this)->thumb = c;
    setNeedsDisplay();
}
Size Switch::sizeThatFits(Size) const {
    return {51, 31};
}
bool Switch::beginTracking(const Touch&) {
    return true;
}
bool Switch::continueTracking(const Touch&) {
    return true;
}
// The switch flips on release, not on press, and a release outside the margin leaves it as it was.
// The new value is stored before the event, so targets read the new state from isOn().
void Switch::endTracking(const Touch&, bool inside) {
    if (!inside) return;
    setOn(!isOn(), true);
    sendActionsForControlEvents(ValueChanged);
}

// ---- Slider

namespace {

class SliderPrivate : public ControlPrivate {
public:
    double value = 0, minimum = 0, maximum = 1;
    bool continuous = true;
    Color minTrack = Color::tint();
    Color maxTrack = Color::rgb(183, 183, 183);
    std::map<unsigned, Image> thumbs;
    // Set by beginTracking and meaningful only during a drag: the distance from the thumb's left
    // edge to the finger, and the value before the drag began.
    double grabOffset = 0;
    double valueAtStart = 0;
    static constexpr double kThumb = 28;

    // The normal image alone decides the thumb's size. A highlighted image is drawn scaled into
    // that same rectangle, so the thumb does not change size while pressed.
    Size thumbSize() const {
        auto it = thumbs.find(StateNormal);
        return it == thumbs.end() ? Size{kThumb, kThumb} : it->second.size();
    }
    // An empty range gives 0 instead of dividing by zero, which puts the thumb at the left end.
    double fraction() const { return maximum > minimum ? (value - minimum) / (maximum - minimum) : 0; }
    // The thumb's left edge travels over the frame width minus the thumb width. With width 118 and
    // a 28-point thumb the travel is 90, so a fraction of 0.5 puts it at x = 45.
    Rect thumbRect() const {
        const Size t = thumbSize();
        const double travel = std::max(0.0, frame.width() - t.width);
        return Rect(travel * fraction(), (frame.height() - t.height) / 2, t.width, t.height);
    }
    // The inverse of thumbRect(): x = 45 over a travel of 90 gives the middle of the range.
    // Positions beyond either end clamp to the limits, and the tiny floor avoids dividing by zero
    // when the thumb fills the frame.
    double valueAt(double thumbX) const {
        const double travel = std::max(1e-9, frame.width() - thumbSize().width);
        return minimum + std::clamp(thumbX / travel, 0.0, 1.0) * (maximum - minimum);
    }
    void paintContent(QPainter& p) override {
        const double s = scale();
        const Rect t = thumbRect();
        const double cy = frame.height() / 2 * s;
        // The track runs between the thumb's centre positions at the two extremes, not between the
        // frame's edges. At width 118 that is 14 to 104, and the colours meet at the thumb's
        // centre, 59 at half way.
        const double x0 = thumbSize().width / 2 * s, x1 = (frame.width() - thumbSize().width / 2) * s;
        const double tx = t.midX() * s;
        if (!enabled) p.setOpacity(0.5);
        p.fillRect(QRectF(x0, cy - s, tx - x0, 2 * s), toQColor(minTrack));
        p.fillRect(QRectF(tx, cy - s, x1 - tx, 2 * s), toQColor(maxTrack));
        auto it = thumbs.find(highlighted && thumbs.count(StateHighlighted) ? StateHighlighted : StateNormal);
        if (it != thumbs.end()) {
            drawImageIn(p, it->second, toPixels(t), ContentMode::ScaleToFill);
        } else {
            p.setPen(QPen(QColor(0, 0, 0, 50), s));
            p.setBrush(Qt::white);
            p.drawEllipse(toPixels(t).adjusted(s, s, -s, -s));
        }
    }
};

SliderPrivate* Sl(const View* v) {
    return static_cast<SliderPrivate*>(v->d());
}

} // namespace

Slider::Slider() : Control(std::make_unique<SliderPrivate>()) {
    setFrame(Rect(0, 0, 118, 31));
}
Slider::Slider(const Rect& frame) : Slider() {
    setFrame(frame);
}
double Slider::value() const {
    return Sl(this)->value;
}
void Slider::setValue(double v, bool) {
    auto* d = Sl(this);
    // std::clamp is undefined when the upper bound is below the lower one, hence the inner max.
    // Setting a value in code sends no ValueChanged.
    d->value = std::clamp(v, d->minimum, std::max(d->minimum, d->maximum));
    setNeedsDisplay();
}
double Slider::minimumValue() const {
    return Sl(this)->minimum;
}
// Pushes the maximum up when needed so the range cannot invert, then clamps the value again. From
// 0 to 1, a minimum of 5 makes the maximum and the value 5 as well.
void Slider::setMinimumValue(double v) {
    Sl(this)->minimum = v;
    if (Sl(this)->maximum < v) Sl(this)->maximum = v;
    setValue(value());
}
double Slider::maximumValue() const {
    return Sl(this)->maximum;
}
// The mirror of setMinimumValue: a maximum below the minimum pulls the minimum down with it, and
// the value is clamped to the new range.
void Slider::setMaximumValue(double v) {
    Sl(this)->maximum = v;
    if (Sl(this)->minimum > v) Sl(this)->minimum = v;
    setValue(value());
}
bool Slider::isContinuous() const {
    return Sl(this)->continuous;
}
void Slider::setContinuous(bool on) {
    Sl(this)->continuous = on;
}
void Slider::setMinimumTrackTintColor(const Color& c) {
    Sl(this)->minTrack = c;
    setNeedsDisplay();
}
void Slider::setMaximumTrackTintColor(const Color& c) {
    Sl(this)->maxTrack = c;
    setNeedsDisplay();
}
void Slider::setThumbImage(const Image& image, unsigned state) {
    Sl(this)->thumbs[state] = image;
    setNeedsDisplay();
}
Rect Slider::thumbRect() const {
    return Sl(this)->thumbRect();
}

// Only a press on the thumb, or within 10 points of it, starts a drag; a press elsewhere on the
// track leaves the value alone.
bool Slider::beginTracking(const Touch& t) {
    auto* d = Sl(this);
    const Point p = t.locationInView(this);
    const Rect thumb = d->thumbRect();
    if (!thumb.insetBy(-10, -10).contains(p)) return false;
    // Remembering where the thumb was grabbed keeps it from jumping to the finger. With the thumb
    // at x = 45 pressed at 50 the offset is 5, so a move to 68 puts it at 63, which is 0.7 of a
    // 90-point travel.
    d->grabOffset = p.x - thumb.x();
    d->valueAtStart = d->value;
    return true;
}

bool Slider::continueTracking(const Touch& t) {
    auto* d = Sl(this);
    const double before = d->value;
    d->value = d->valueAt(t.locationInView(this).x - d->grabOffset);
    setNeedsDisplay();
    // The value follows the finger in both modes, but only a continuous slider reports along the
    // way, and only on a real change. Dragging on past the end sends nothing more.
    if (d->continuous && d->value != before) sendActionsForControlEvents(ValueChanged);
    return true;
}

void Slider::endTracking(const Touch& t, bool) {
    auto* d = Sl(this);
    const double before = d->value;
    d->value = d->valueAt(t.locationInView(this).x - d->grabOffset);
    setNeedsDisplay();
    // A continuous slider has already reported its moves, so only a last difference counts.
    // Otherwise the value is compared with the one at the start, giving one event for the whole
    // drag and none if the thumb came back.
    if ((d->continuous && d->value != before) || (!d->continuous && d->value != d->valueAtStart))
        sendActionsForControlEvents(ValueChanged);
}

// ---- SegmentedControl

namespace {

class SegmentedPrivate : public ControlPrivate {
public:
    struct Segment {
        std::string title;
        Image image;
        bool enabled = true;
    };
    std::vector<Segment> segments;
    // Hides the selected flag of ControlPrivate. Control::setSelected goes through C() and still
    // reaches that flag, not this index.
    int selected = SegmentedControl::NoSegment;
    bool momentary = false;
    Color tint = Color::tint();
    Font font = Font::systemFont(13);

    // All segments share the width equally, whatever their titles. With no segments it returns an
    // empty rectangle instead of dividing by zero.
    Rect segmentRect(size_t i) const {
        if (segments.empty()) return {};
        const double w = frame.width() / segments.size();
        return Rect(w * i, 0, w, frame.height());
    }
    void paintContent(QPainter& p) override {
        const double s = scale();
        // The outline's pen is s wide and centred on its path, so insetting by half of that keeps
        // the stroke within the control.
        const QRectF all = pixelBounds(this).adjusted(s / 2, s / 2, -s / 2, -s / 2);
        const QColor tc = toQColor(tint);
        QPainterPath outline;
        outline.addRoundedRect(all, 4 * s, 4 * s);
        // Clipping to the rounded outline cuts the corners of a selected first or last segment to
        // the same curve. The clip is lifted before the outline is stroked, or it would cut off
        // the stroke's outer half.
        p.setClipPath(outline);
        for (size_t i = 0; i < segments.size(); ++i) {
            const QRectF r = toPixels(segmentRect(i));
            const bool on = int(i) == selected && !momentary;
            if (on) p.fillRect(r, tc);
            if (i > 0) p.fillRect(QRectF(r.left(), 0, s, all.height() + s), tc);
            // Applies to the segment's image or title only. It is put back to 1 after each
            // segment, so the next fill and divider are drawn at full strength.
            p.setOpacity(segments[i].enabled && enabled ? 1 : 0.4);
            if (!segments[i].image.isNull()) {
                QRectF ir(QPointF(0, 0), toPixels(Rect({0, 0}, segments[i].image.size())).size());
                ir.moveCenter(r.center());
                drawImageIn(p, segments[i].image, ir, ContentMode::ScaleAspectFit);
            } else {
                p.setFont(toQFont(font));
                p.setPen(on ? QColor(Qt::white) : tc);
                p.drawText(r, Qt::AlignCenter, QString::fromStdString(segments[i].title));
            }
            p.setOpacity(1);
        }
        p.setClipping(false);
        p.setPen(QPen(tc, s));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
    }
};

SegmentedPrivate* Sg(const View* v) {
    return static_cast<SegmentedPrivate*>(v->d());
}

} // namespace

SegmentedControl::SegmentedControl() : Control(std::make_unique<SegmentedPrivate>()) {
    setFrame(Rect(0, 0, 0, 29));
}
SegmentedControl::SegmentedControl(const std::vector<std::string>& titles) : SegmentedControl() {
    for (auto& t : titles)
        Sg(this)->segments.push_back({t, {}, true});
    // Starts with 60 points per title, so three titles give a frame of 180 by 29.
    setFrame(Rect(0, 0, 60.0 * titles.size(), 29));
}
size_t SegmentedControl::numberOfSegments() const {
    return Sg(this)->segments.size();
}
void SegmentedControl::insertSegment(const std::string& title, size_t index, bool) {
    auto& s = Sg(this)->segments;
    // An index past the end appends instead of failing.
    s.insert(s.begin() + std::min(index, s.size()), {title, {}, true});
    setNeedsDisplay();
}
void SegmentedControl::insertSegment(const Image& image, size_t index, bool) {
    auto& s = Sg(this)->segments;
    s.insert(s.begin() + std::min(index, s.size()), {{}, image, true});
    setNeedsDisplay();
}
void SegmentedControl::removeSegment(size_t index, bool) {
    auto* d = Sg(this);
    if (index >= d->segments.size()) return;
    d->segments.erase(d->segments.begin() + index);
    // Keeps the selection on the same segment: with 3 selected, removing 1 makes it 2. Removing
    // the selected segment itself clears the selection, and no event is sent.
    if (d->selected == int(index))
        d->selected = NoSegment;
    else if (d->selected > int(index))
        --d->selected;
    setNeedsDisplay();
}
void SegmentedControl::removeAllSegments() {
    Sg(this)->segments.clear();
    Sg(this)->selected = NoSegment;
    setNeedsDisplay();
}
std::string SegmentedControl::titleForSegment(size_t i) const {
    auto& s = Sg(this)->segments;
    return i < s.size() ? s[i].title : std::string();
}
void SegmentedControl::setTitle(const std::string& title, size_t i) {
    auto& s = Sg(this)->segments;
    // A segment shows either a title or an image, so setting one clears the other, while the
    // enabled flag carries over. An index out of range is ignored.
    if (i < s.size()) s[i] = {title, {}, s[i].enabled};
    setNeedsDisplay();
}
Image SegmentedControl::imageForSegment(size_t i) const {
    auto& s = Sg(this)->segments;
    return i < s.size() ? s[i].image : Image();
}
void SegmentedControl::setImage(const Image& image, size_t i) {
    auto& s = Sg(this)->segments;
    if (i < s.size()) s[i] = {{}, image, s[i].enabled};
    setNeedsDisplay();
}
bool SegmentedControl::isEnabledForSegment(size_t i) const {
    auto& s = Sg(this)->segments;
    return i < s.size() && s[i].enabled;
}
void SegmentedControl::setEnabled(bool on, size_t i) {
    auto& s = Sg(this)->segments;
    if (i < s.size()) s[i].enabled = on;
    setNeedsDisplay();
}
int SegmentedControl::selectedSegmentIndex() const {
    return Sg(this)->selected;
}
// An index outside the segments clears the selection instead of being clamped. As with the other
// setters, no ValueChanged is sent.
void SegmentedControl::setSelectedSegmentIndex(int index) {
    Sg(this)->selected = (index >= 0 && size_t(index) < numberOfSegments()) ? index : NoSegment;
    setNeedsDisplay();
}
bool SegmentedControl::isMomentary() const {
    return Sg(this)->momentary;
}
void SegmentedControl::setMomentary(bool on) {
    Sg(this)->momentary = on;
    setNeedsDisplay();
}
void SegmentedControl::setTintColor(const Color& c) {
    Sg(this)->tint = c;
    setNeedsDisplay();
}
void SegmentedControl::setFont(const Font& f) {
    Sg(this)->font = f;
    setNeedsDisplay();
}
Rect SegmentedControl::segmentRect(size_t index) const {
    return Sg(this)->segmentRect(index);
}

// The release point decides the segment, so a finger may slide to another one before lifting.
void SegmentedControl::endTracking(const Touch& t, bool inside) {
    auto* d = Sg(this);
    const Point p = t.locationInView(this);
    // The inside flag includes the 70-point margin around the control, so the exact bounds are
    // checked as well; a release just beyond the edge selects nothing.
    if (!inside || !bounds().contains(p)) return;
    for (size_t i = 0; i < d->segments.size(); ++i) {
        if (!d->segmentRect(i).contains(p)) continue;
        if (!d->segments[i].enabled) return;
        // Tapping the selected segment again sends nothing, except in momentary mode, where each
        // tap counts as an action. The index is stored there too, so targets can read which
        // segment was tapped, though it is not painted as selected.
        if (d->selected == int(i) && !d->momentary) return;
        d->selected = int(i);
        setNeedsDisplay();
        sendActionsForControlEvents(ValueChanged);
        return;
    }
}

// ---- PageControl

namespace {

class PagePrivate : public ControlPrivate {
public:
    int pages = 0, current = 0;
    bool hidesSingle = false;
    Color dot = Color::white(1, 0.35);
    Color currentDot = Color::white();
    static constexpr double kDot = 7, kPitch = 16;

    // Centre of dot i, with the row centred in the frame. With width 100 and three pages the dots
    // lie at 34, 50 and 66.
    double dotX(int i) const { return frame.width() / 2 - (pages * kPitch) / 2 + i * kPitch + kPitch / 2; }
    void paintContent(QPainter& p) override {
        if (pages <= 0 || (hidesSingle && pages == 1)) return;
        const double s = scale();
        p.setPen(Qt::NoPen);
        for (int i = 0; i < pages; ++i) {
            p.setBrush(toQColor(i == current ? currentDot : dot));
            p.drawEllipse(QPointF(dotX(i) * s, frame.height() / 2 * s), kDot / 2 * s, kDot / 2 * s);
        }
    }
};

PagePrivate* Pg(const View* v) {
    return static_cast<PagePrivate*>(v->d());
}

} // namespace

PageControl::PageControl() : Control(std::make_unique<PagePrivate>()) {
    setFrame(Rect(0, 0, 0, 37));
}
int PageControl::numberOfPages() const {
    return Pg(this)->pages;
}
// Negative counts become zero, and the current page is pulled back into range: going from five
// pages to three while on page 4 leaves it on page 2. The inner max keeps the clamp bounds in
// order when there are no pages.
void PageControl::setNumberOfPages(int n) {
    auto* d = Pg(this);
    d->pages = std::max(0, n);
    d->current = std::clamp(d->current, 0, std::max(0, d->pages - 1));
    // With this option on, the view's hidden flag is driven from here in both directions,
    // replacing one the caller set through setHidden.
    if (d->hidesSingle) setHidden(d->pages <= 1);
    setNeedsDisplay();
}
int PageControl::currentPage() const {
    return Pg(this)->current;
}
void PageControl::setCurrentPage(int page) {
    auto* d = Pg(this);
    d->current = std::clamp(page, 0, std::max(0, d->pages - 1));
    setNeedsDisplay();
}
bool PageControl::hidesForSinglePage() const {
    return Pg(this)->hidesSingle;
}
void PageControl::setHidesForSinglePage(bool on) {
    Pg(this)->hidesSingle = on;
    if (on) setHidden(Pg(this)->pages <= 1);
}
void PageControl::setPageIndicatorTintColor(const Color& c) {
    Pg(this)->dot = c;
    setNeedsDisplay();
}
void PageControl::setCurrentPageIndicatorTintColor(const Color& c) {
    Pg(this)->currentDot = c;
    setNeedsDisplay();
}
// The width counts one 16-point pitch per page, so three pages give 48 by 37. The constructor
// leaves the width at zero, so callers can size the control from this.
Size PageControl::sizeForNumberOfPages(int n) const {
    return {std::max(0, n) * PagePrivate::kPitch, 37};
}

// Steps one page towards the side of the current dot that was tapped, however far away the tap
// lands. With dots at 34, 50 and 66 and page 1 current, a tap at 90 goes to page 2.
void PageControl::endTracking(const Touch& t, bool inside) {
    auto* d = Pg(this);
    if (!inside || d->pages <= 1) return;
    const double x = t.locationInView(this).x;
    const int next = std::clamp(d->current + (x > d->dotX(d->current) ? 1 : -1), 0, d->pages - 1);
    // At the first or last page the clamp leaves the page unchanged, so there is no wrapping round
    // and no event.
    if (next == d->current) return;
    d->current = next;
    setNeedsDisplay();
    sendActionsForControlEvents(ValueChanged);
}

} // namespace ui
