/*
 * Shows and edits one colour three ways: by dragging over a hue-saturation field and a brightness
 * bar, or by typing HSV, RGB or hex. Each edit becomes an RGB colour passed to setSelectedColor,
 * and setColorValues then rewrites the fields, the swatch and both gradients from it. HSV is
 * therefore derived again from RGB after each change and kept in hsvColor_, which the drag steps
 * and moveSelectors read. The selectors are placed separately, once the colour is set and the view
 * has its size. A drag is tracked through movingView_ and typing through entryField_; while a
 * field is being edited, touches do not start a drag.
 */
#include "whiteboard/ColorPickerController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "whiteboard/GradientView.h"

namespace zavrel::whiteboard {

namespace {

// The layer lays a screen's content out below its bars (there is no status bar over it), which is
// the geometry of the picker's layouts from before the system drew content under the bars.
constexpr bool kContentUnderBars = false;

// The root view hands its touches to the picker, as the phone's responder chain does.
std::string labelText(const std::string& key, const char* fallback) {
    // A lookup that gives back the key itself counts as untranslated, so the short built-in text
    // is shown instead.
    const std::string text = ui::localized(key);
    return text == key ? fallback : text;
}

// Text with no leading digits, the empty string included, reads as 0. The clamp comes before the
// cast because strtol can return values too large for int.
int wholeNumber(const std::string& text) {
    long v = std::strtol(text.c_str(), nullptr, 10);
    return int(std::clamp(v, 0L, 100000L));
}

// Text made of whitespace alone has no first character to keep and returns early, before the
// substr arithmetic.
std::string trimmed(const std::string& s) {
    const char* ws = " \t\r\n\v\f";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

ColorPickerController::ColorPickerController(const ui::Color& color, const std::string& title)
    : selectedColor_(color), hexadecimalCharacters_("0123456789ABCDEF"), decimalCharacters_("0123456789") {
    navigationItem().setTitle(title);
}

// The fields hold the controller weakly: nothing to undo.
ColorPickerController::~ColorPickerController() = default;

// ---- colour arithmetic

ColorValues ColorPickerController::rgbColorFromColor(const ui::Color& color) {
    // The three slots hold red, green and blue here, despite their names. The whole numbers are
    // cut off, not rounded: 0.5 gives 127, and 255 needs a full 1.0.
    ColorValues v;
    v.hue = float(clamp01(color.r));
    v.saturation = float(clamp01(color.g));
    v.brightness = float(clamp01(color.b));
    v.hueValue = int32_t(clamp01(color.r) * 255);
    v.saturationValue = int32_t(clamp01(color.g) * 255);
    v.brightnessValue = int32_t(clamp01(color.b) * 255);
    return v;
}

// Works from the fractions in rgb, not from its 0..255 numbers. The largest channel picks the base
// angle (red 0, green 120, blue 240) and the difference of the other two moves it by up to 60
// degrees. Red 1, green 0.5, blue 0 gives 0.5 * 60 / 1 = 30 degrees, 100 % and 100 %.
ColorValues ColorPickerController::hsvColorFromRgbColor(const ColorValues& rgb) {
    const double r = rgb.hue, g = rgb.saturation, b = rgb.brightness;
    const double M = std::max({r, g, b}), m = std::min({r, g, b});
    ColorValues hsv;
    // Greys, black and white have no hue; 0 stands in for it, and this branch also keeps M - m
    // from being a zero divisor below.
    if (M == m) {
        hsv.hueValue = 0;
    } else if (r == M) {
        hsv.hueValue = int32_t(std::round((g - b) * 60 / (M - m)));
        // With red on top and more blue than green the angle is negative: red 1, green 0, blue 1
        // gives -60, stored as 300.
        if (hsv.hueValue < 0) hsv.hueValue += 360;
    } else if (g == M) {
        hsv.hueValue = int32_t(std::round((b - r) * 60 / (M - m) + 120));
    } else {
        hsv.hueValue = int32_t(std::round((r - g) * 60 / (M - m) + 240));
    }
    // Black has M == 0, so its saturation is set to 0 rather than divided by zero.
    hsv.saturationValue = M == 0 ? 0 : int32_t(std::round((1 - m / M) * 100));
    hsv.brightnessValue = int32_t(std::round(M * 100));
    // The fractions come from the rounded numbers, so the selectors stand exactly where the typed
    // fields say: 30 degrees is 30 / 360, whatever the unrounded angle was.
    hsv.hue = float(hsv.hueValue / 360.0);
    hsv.saturation = float(hsv.saturationValue / 100.0);
    hsv.brightness = float(hsv.brightnessValue / 100.0);
    return hsv;
}

std::string ColorPickerController::hexValueFromRgbColor(const ColorValues& rgb) {
    char buf[16];
    // The masks hold each channel to two digits, so the result is always six characters: 255, 127,
    // 0 gives FF7F00.
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", unsigned(rgb.hueValue) & 0xFF,
                  unsigned(rgb.saturationValue) & 0xFF, unsigned(rgb.brightnessValue) & 0xFF);
    return buf;
}

std::string ColorPickerController::hexValueFromColor(const ui::Color& color) {
    return hexValueFromRgbColor(rgbColorFromColor(color));
}

ui::Color ColorPickerController::colorFromHexValue(const std::string& hexIn) {
    // Read the way a scanner reads: each pair up to its first non-digit, a missing pair is 0.
    const std::string hex = trimmed(hexIn);
    // The bound on hex.size() makes short text usable: FF8 reads as 255, 8 and 0. Small letters
    // are accepted here, though isValidHexValue takes only capitals.
    auto pair = [&](size_t at) {
        int n = 0;
        for (size_t i = at; i < at + 2 && i < hex.size(); ++i) {
            const char c = hex[i];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
            if (d < 0) break;
            n = n * 16 + d;
        }
        return n / 255.0;
    };
    return {pair(0), pair(2), pair(4), 1};
}

// Trims as colorFromHexValue does, so both judge the same six characters.
bool ColorPickerController::isValidHexValue(const std::string& hex) {
    const std::string t = trimmed(hex);
    return t.size() == 6 && stringIsValid(t, "0123456789ABCDEF");
}

// Empty text passes, since no character of it is outside the set; callers check the length
// themselves.
bool ColorPickerController::stringIsValid(const std::string& text, const std::string& characterSet) {
    return std::all_of(text.begin(), text.end(),
                       [&](char c) { return characterSet.find(c) != std::string::npos; });
}

ui::Color ColorPickerController::colorWithHSV(double hue, double saturation, double brightness,
                                              double alpha) {
    const double s = clamp01(saturation), v = clamp01(brightness);
    // The hue circle is cut into six sectors; i is the sector and f the position within it. In
    // each sector one channel stays at v, one at p, and the third rises along t or falls along q.
    // Hue 0.25 at full saturation and brightness gives h = 1.5, i = 1, f = 0.5, so q = 0.5 and the
    // colour is (0.5, 1, 0).
    double h = clamp01(hue) * 6;
    // Hue 1 lands exactly on 6, past the last sector, and wraps to sector 0, which is red.
    if (h >= 6) h = 0;
    const int i = int(h);
    const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0:
        return {v, t, p, alpha};
    case 1:
        return {q, v, p, alpha};
    case 2:
        return {p, v, t, alpha};
    case 3:
        return {p, q, v, alpha};
    case 4:
        return {t, p, v, alpha};
    default:
        return {v, p, q, alpha};
    }
}

// ---- views

std::shared_ptr<ui::TextField> ColorPickerController::makeField(const ui::Rect& frame, bool hex) {
    auto f = std::make_shared<ui::TextField>(frame);
    f->setTextAlignment(ui::TextAlignment::Center);
    // The phone's text fields made in code use a small font; three digits fit into 35 points.
    f->setFont(ui::Font::systemFont(13));
    // A line border drawn by the view: the layer's line style keeps 7 points of padding inside,
    // which leaves no room for three digits in 35 points.
    f->setBorderStyle(ui::TextBorderStyle::None);
    f->setBorderWidth(1);
    f->setBorderColor(ui::Color::black());
    f->setKeyboardType(hex ? ui::KeyboardType::ASCIICapable : ui::KeyboardType::NumbersAndPunctuation);
    if (hex) f->setAutocapitalizationType(ui::AutocapitalizationType::AllCharacters);
    f->setReturnKeyType(ui::ReturnKeyType::Done);
    f->setBackgroundColor(ui::Color::white());
    f->setDelegate(this);
    // The field goes into view(), so loadView has to call setView before it makes the first field.
    view()->addSubview(f);
    return f;
}

void ColorPickerController::loadView() {
    // Touches on the plain views of the screen reach the controller up the responder chain.
    auto root = std::make_shared<ui::View>();
    const bool navigation = navigationController() != nullptr;
    // The size used without a navigation controller; inside one, its view's bounds replace it.
    double W = 320, H = 480, T, S;
    if (navigation) {
        ui::Rect b = navigationController()->view()->bounds();
        W = b.width();
        H = b.height();
        T = kContentUnderBars ? 60 : 0;
        // The swatch starts at x = 175, so W - 185 leaves 10 points at the right edge; for a width
        // of 320 that is the 135 used below.
        S = W - 185;
    } else {
        T = kContentUnderBars ? 64 : 44;
        S = 135;
    }
    root->setFrame(ui::Rect(0, 0, W, H));
    root->setBackgroundColor(ui::Color::white(0.9));
    root->setAutoresizesSubviews(true);
    root->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Must come before the fields are made, because makeField adds them to view().
    setView(root);

    auto label = [&](const ui::Rect& frame, const std::string& key, const char* fallback) {
        auto l = std::make_shared<ui::Label>(frame);
        l->setText(labelText(key, fallback));
        l->setFont(ui::Font::systemFont(17));
        l->setTextAlignment(ui::TextAlignment::Right);
        l->setAdjustsFontSizeToFitWidth(true);
        l->setBackgroundColor(ui::Color::clear());
        root->addSubview(l);
    };
    label(ui::Rect(10, T + 15, 35, 21), "HueSaturationValueLabelText", "HSV");
    hueField_ = makeField(ui::Rect(50, T + 10, 35, 31), false);
    saturationField_ = makeField(ui::Rect(90, T + 10, 35, 31), false);
    brightnessField_ = makeField(ui::Rect(130, T + 10, 35, 31), false);
    colorView_ = std::make_shared<ui::View>(ui::Rect(175, T + 10, S, 103));
    colorView_->setCornerRadius(5);
    colorView_->setAutoresizingMask(ui::FlexibleWidth);
    colorView_->setUserInteractionEnabled(false);
    root->addSubview(colorView_);
    label(ui::Rect(10, T + 51, 35, 21), "RedGreenBlueLabelText", "RGB");
    redField_ = makeField(ui::Rect(50, T + 46, 35, 31), false);
    greenField_ = makeField(ui::Rect(90, T + 46, 35, 31), false);
    blueField_ = makeField(ui::Rect(130, T + 46, 35, 31), false);
    label(ui::Rect(10, T + 87, 35, 21), "HexadecimalLabelText", "Hex");
    hexField_ = makeField(ui::Rect(50, T + 82, 75, 31), true);

    ui::Rect barFrame, areaFrame;
    if (navigation) {
        // Below the area in both geometries; the bar keeps its place at the bottom.
        barFrame = ui::Rect(10, H - 47, W - 20, 37);
        areaFrame =
            kContentUnderBars ? ui::Rect(10, 183, W - 20, H - 250) : ui::Rect(10, 123, W - 20, H - 180);
    } else {
        barFrame = ui::Rect(10, 433, 300, 37);
        // Starts at 44 + 123 = 167 and is 256 high, so it ends at 423, 10 points above the
        // brightness bar.
        areaFrame = ui::Rect(10, T + 123, 300, 300 - T);
    }
    brightnessView_ = std::make_shared<GradientView>(barFrame);
    // Provisional colours; setColorValues at the end of loadView puts in the full-brightness hue.
    brightnessView_->setColors({selectedColor_, ui::Color::black()});
    brightnessView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    // The bar, the area and the selector on the bar take no touches themselves, so that touches
    // reach the controller, which decides by frame what is dragged.
    brightnessView_->setUserInteractionEnabled(false);
    root->addSubview(brightnessView_);
    horizontalSelector_ = std::make_shared<ui::ImageView>(ui::Image::named("HorizontalSelector.png"));
    horizontalSelector_->setFrame(ui::Rect(barFrame.origin, horizontalSelector_->image().size()));
    horizontalSelector_->setUserInteractionEnabled(false);
    root->addSubview(horizontalSelector_);

    hueSaturationArea_ = std::make_shared<ui::View>(areaFrame);
    // The black shows through as the gradient image above it loses alpha: at brightness 0.5 the
    // image is half transparent and the field looks half as bright.
    hueSaturationArea_->setBackgroundColor(ui::Color::black());
    // The crosshair is centred on the chosen point, so at an edge half of it would otherwise hang
    // outside the area.
    hueSaturationArea_->setClipsToBounds(true);
    hueSaturationArea_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    hueSaturationArea_->setUserInteractionEnabled(false);
    root->addSubview(hueSaturationArea_);
    hueSaturationView_ =
        std::make_shared<ui::ImageView>(ui::Rect(0, 0, areaFrame.width(), areaFrame.height()));
    hueSaturationView_->setImage(ui::Image::named("HueSaturationGradient.png"));
    hueSaturationView_->setContentMode(ui::ContentMode::ScaleToFill);
    hueSaturationView_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    hueSaturationArea_->addSubview(hueSaturationView_);
    crosshairSelector_ = std::make_shared<ui::ImageView>(ui::Image::named("CrosshairSelector.png"));
    crosshairSelector_->setFrame(ui::Rect(ui::Point{}, crosshairSelector_->image().size()));
    hueSaturationArea_->addSubview(crosshairSelector_);

    saveButton_ = std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Save, [this] { save(); });
    cancelButton_ =
        std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel, [this] { cancel(); });
    // Only one of the two places gets the buttons; with a navigation controller toolbar_ stays
    // null.
    if (navigation) {
        navigationItem().setLeftBarButtonItem(cancelButton_);
        navigationItem().setRightBarButtonItem(saveButton_);
    } else {
        // As wide as the screen with a flexible gap, so that Cancel stays on it.
        toolbar_ = std::make_shared<ui::Toolbar>(ui::Rect(0, kContentUnderBars ? 20 : 0, W, 44));
        toolbar_->setAutoresizingMask(ui::FlexibleWidth);
        toolbar_->setItems(
            {saveButton_,
             std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::FlexibleSpace, nullptr),
             cancelButton_});
        root->addSubview(toolbar_);
    }
    // Comes last because it writes to every field and gradient view created above.
    setColorValues();
}

void ColorPickerController::viewDidAppear(bool) {
    // The selectors are placed from the frames as they are now, since autoresizing may have
    // changed the sizes used in loadView.
    moveSelectors();
}

void ColorPickerController::setSelectedColor(const ui::Color& color) {
    // Leaves the selectors where they are; a caller that changes the colour on screen follows with
    // moveSelectors.
    selectedColor_ = color;
    setColorValues();
}

void ColorPickerController::setColorValues() {
    // Before the view is loaded the colour is only stored, and hsvColor_ keeps its zeros until
    // loadView calls this.
    if (!isViewLoaded() || !hexField_) return;
    colorView_->setBackgroundColor(selectedColor_);
    const ColorValues rgb = rgbColorFromColor(selectedColor_);
    redField_->setText(std::to_string(rgb.hueValue));
    greenField_->setText(std::to_string(rgb.saturationValue));
    blueField_->setText(std::to_string(rgb.brightnessValue));
    hexField_->setText(hexValueFromRgbColor(rgb));
    hsvColor_ = hsvColorFromRgbColor(rgb);
    hueField_->setText(std::to_string(hsvColor_.hueValue));
    saturationField_->setText(std::to_string(hsvColor_.saturationValue));
    brightnessField_->setText(std::to_string(hsvColor_.brightnessValue));
    // The bar runs from the current hue and saturation at full brightness down to black, so its
    // left end does not darken as brightness falls.
    brightnessView_->setColors({colorWithHSV(hsvColor_.hue, hsvColor_.saturation, 1), ui::Color::black()});
    hueSaturationView_->setAlpha(hsvColor_.brightness);
}

void ColorPickerController::moveSelectors() {
    if (!isViewLoaded() || !hueSaturationArea_) return;
    const ui::Rect area = hueSaturationArea_->frame();
    // Hue grows to the right and saturation upwards, in the area's own coordinates as the
    // crosshair is its subview. In an area of 300 by 256, hue 0.5 and saturation 0.25 give (150,
    // 192).
    crosshairSelector_->setCenter({area.width() * hsvColor_.hue, area.height() * (1 - hsvColor_.saturation)});
    const ui::Rect bar = brightnessView_->frame();
    // The selector is a subview of the root, so the bar's origin is added. Full brightness is at
    // the left: 0.75 on a bar at x = 10, 300 wide, gives 85.
    horizontalSelector_->setCenter(
        {bar.x() + bar.width() * (1 - hsvColor_.brightness), bar.y() + bar.height() / 2});
}

// ---- touches

void ColorPickerController::hueSaturationStep(ui::Point inRoot) {
    const ui::Point p = hueSaturationView_->convertPointFrom(inRoot, view());
    const ui::Size s = hueSaturationView_->bounds().size;
    if (s.isEmpty()) return;
    // A finger dragged past the edge is held at it, so the drag goes on with hue or saturation at
    // 0 or 1.
    const double hue = clamp01(p.x / s.width), saturation = clamp01((s.height - p.y) / s.height);
    setSelectedColor(colorWithHSV(hue, saturation, hsvColor_.brightness));
}

void ColorPickerController::brightnessStep(ui::Point inRoot) {
    const ui::Point p = brightnessView_->convertPointFrom(inRoot, view());
    const double w = brightnessView_->bounds().width();
    if (w <= 0) return;
    setSelectedColor(colorWithHSV(hsvColor_.hue, hsvColor_.saturation, clamp01((w - p.x) / w)));
}

void ColorPickerController::step(const ui::Touch& touch) {
    const ui::Point p = touch.locationInView(view());
    if (movingView_ == crosshairSelector_.get())
        hueSaturationStep(p);
    else if (movingView_ == horizontalSelector_.get())
        brightnessStep(p);
    else
        return;
    moveSelectors();
}

void ColorPickerController::touchesBegan(const std::vector<ui::Touch>& touches) {
    if (touches.empty() || !isViewLoaded()) return;
    const ui::Point p = touches.front().locationInView(view());
    // While a field is being edited, a touch outside it only ends the editing; it does not start a
    // drag as well.
    if (entryField_) {
        if (!entryField_->frame().contains(p)) entryField_->resignFirstResponder();
        return;
    }
    if (hueSaturationArea_->frame().contains(p))
        movingView_ = crosshairSelector_.get();
    else if (brightnessView_->frame().contains(p))
        movingView_ = horizontalSelector_.get();
    else
        return;
    step(touches.front());
}

void ColorPickerController::touchesMoved(const std::vector<ui::Touch>& touches) {
    if (!touches.empty() && movingView_) step(touches.front());
}

void ColorPickerController::touchesEnded(const std::vector<ui::Touch>& touches) {
    // The last position is applied before the drag is let go. An empty touch list still clears
    // movingView_, so no later move continues it.
    if (!touches.empty() && movingView_) step(touches.front());
    movingView_ = nullptr;
}

// ---- typing

void ColorPickerController::textFieldDidBeginEditing(ui::TextField& field) {
    entryField_ = &field;
}

bool ColorPickerController::textFieldShouldReturn(ui::TextField& field) {
    // Only gives up the focus; the text is applied in textFieldDidEndEditing.
    field.resignFirstResponder();
    return false;
}

bool ColorPickerController::shouldChangeCharactersInRange(ui::TextField& field, ui::Range range,
                                                          const std::string& text) {
    std::string result = field.text();
    // A range starting past the end is refused, and the length is cut to what remains, so replace
    // stays within the string.
    if (range.location > result.size()) return false;
    result.replace(range.location, std::min(range.length, result.size() - range.location), text);
    if (&field == hexField_.get()) {
        auto ok = [&](const std::string& s) {
            return s.size() <= 6 && stringIsValid(s, hexadecimalCharacters_);
        };
        if (ok(result)) return true;
        // The phone's keyboard types capitals here; a desktop keyboard may not.
        std::string upper = result;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // The capitals are put in directly and the edit itself refused, or the small letter would
        // be entered too: FF plus a becomes FFA.
        if (upper != result && ok(upper)) field.setText(upper);
        return false;
    }
    // A field may be emptied on the way to a new number; leaving it empty restores the old value.
    if (result.empty()) return true;
    if (result.size() > 3 || !stringIsValid(result, decimalCharacters_)) return false;
    // Checked at each keystroke: after 36 in the hue field a 0 is accepted, a 1 is not.
    const int limit = &field == hueField_.get()                                                ? 360
                      : (&field == saturationField_.get() || &field == brightnessField_.get()) ? 100
                                                                                               : 255;
    return wholeNumber(result) <= limit;
}

void ColorPickerController::textFieldDidEndEditing(ui::TextField& field) {
    const std::string text = field.text();
    if (text.empty()) {
        // Setting the same colour again refills the empty field; an unfinished hex value such as
        // FFF is replaced the same way below.
        setSelectedColor(selectedColor_);
    } else if (&field == hexField_.get()) {
        if (isValidHexValue(text)) {
            setSelectedColor(colorFromHexValue(text));
            moveSelectors();
        } else {
            setSelectedColor(selectedColor_);
        }
    } else if (&field == redField_.get() || &field == greenField_.get() || &field == blueField_.get()) {
        // The edited channel is combined with the two others as their fields show them, with alpha
        // set to 1.
        setSelectedColor(ui::Color(wholeNumber(redField_->text()) / 255.0,
                                   wholeNumber(greenField_->text()) / 255.0,
                                   wholeNumber(blueField_->text()) / 255.0, 1));
        moveSelectors();
    } else {
        // The fields then show what the RGB result gives back: a typed hue of 360 is red and reads
        // 0, and brightness 0 is black, which also sets hue and saturation to 0.
        setSelectedColor(colorWithHSV(wholeNumber(hueField_->text()) / 360.0,
                                      wholeNumber(saturationField_->text()) / 100.0,
                                      wholeNumber(brightnessField_->text()) / 100.0));
        moveSelectors();
    }
    // Cleared only if it is still this field, so that another field which has already begun
    // editing keeps its entry.
    if (entryField_ == &field) entryField_ = nullptr;
}

void ColorPickerController::save() {
    // The picker does not close itself; without a delegate the button does nothing.
    if (delegate_) delegate_->colorPickerSaved(*this);
}

void ColorPickerController::cancel() {
    if (delegate_) delegate_->colorPickerCancelled(*this);
}

} // namespace zavrel::whiteboard
