// A full-screen picker for one colour: a hue-saturation field with a brightness bar, and the colour
// typed as HSV, RGB or six hexadecimal digits, all kept in step. Save and Cancel go to the delegate,
// which reads selectedColor() and closes the picker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/Color.h"
#include "platform/ui/Object.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ImageView;
}

namespace zavrel::whiteboard {

class ColorPickerController;
class GradientView;

// HSV: hue in degrees, saturation and brightness in percent, then the same as fractions.
// RGB: red, green and blue 0..255, then as fractions.
struct ColorValues {
    int32_t hueValue = 0;
    int32_t saturationValue = 0;
    int32_t brightnessValue = 0;
    float hue = 0;
    float saturation = 0;
    float brightness = 0;
};

class ColorPickerDelegate : public virtual ui::Object {
public:
    virtual ~ColorPickerDelegate() = default;
    virtual void colorPickerSaved(ColorPickerController& picker) = 0;
    virtual void colorPickerCancelled(ColorPickerController& picker) = 0;
};

class ColorPickerController : public ui::ViewController, private ui::TextFieldDelegate {
public:
    ColorPickerController(const ui::Color& color, const std::string& title);
    ~ColorPickerController() override;

    ui::Color selectedColor() const { return selectedColor_; }
    void setSelectedColor(const ui::Color& color);
    ColorPickerDelegate* delegate() const { return delegate_; }
    void setDelegate(ColorPickerDelegate* d) { delegate_ = d; }
    // HSV of the selected colour, through its RGB values.
    ColorValues hsvColor() const { return hsvColor_; }

    static ColorValues rgbColorFromColor(const ui::Color& color);
    static ColorValues hsvColorFromRgbColor(const ColorValues& rgb);
    static std::string hexValueFromRgbColor(const ColorValues& rgb);
    static std::string hexValueFromColor(const ui::Color& color);
    static ui::Color colorFromHexValue(const std::string& hex);
    static bool isValidHexValue(const std::string& hex);
    static bool stringIsValid(const std::string& text, const std::string& characterSet);
    // The colour of hue, saturation and brightness fractions (hue 1 is red again).
    static ui::Color colorWithHSV(double hue, double saturation, double brightness, double alpha = 1);

    void loadView() override;
    void viewDidAppear(bool animated) override;

    // Touches on the screen, in the root view's coordinates (the root view hands them here).
    void touchesBegan(const std::vector<ui::Touch>& touches) override;
    void touchesMoved(const std::vector<ui::Touch>& touches) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;

    // The parts on screen, once the view is loaded.
    ui::TextField* hueField() const { return hueField_.get(); }
    ui::TextField* saturationField() const { return saturationField_.get(); }
    ui::TextField* brightnessField() const { return brightnessField_.get(); }
    ui::TextField* redField() const { return redField_.get(); }
    ui::TextField* greenField() const { return greenField_.get(); }
    ui::TextField* blueField() const { return blueField_.get(); }
    ui::TextField* hexField() const { return hexField_.get(); }
    ui::View* colorView() const { return colorView_.get(); }
    GradientView* brightnessView() const { return brightnessView_.get(); }
    ui::View* hueSaturationArea() const { return hueSaturationArea_.get(); }
    ui::ImageView* hueSaturationView() const { return hueSaturationView_.get(); }
    ui::ImageView* crosshairSelector() const { return crosshairSelector_.get(); }
    ui::ImageView* horizontalSelector() const { return horizontalSelector_.get(); }
    ui::Toolbar* toolbar() const { return toolbar_.get(); }
    ui::BarButtonItemPtr saveButton() const { return saveButton_; }
    ui::BarButtonItemPtr cancelButton() const { return cancelButton_; }
    ui::TextField* entryField() const { return entryField_; }

private:
    void setColorValues();
    void moveSelectors();
    void hueSaturationStep(ui::Point inRoot);
    void brightnessStep(ui::Point inRoot);
    void step(const ui::Touch& touch);
    void save();
    void cancel();
    std::shared_ptr<ui::TextField> makeField(const ui::Rect& frame, bool hex);

    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidBeginEditing(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    bool shouldChangeCharactersInRange(ui::TextField& field, ui::Range range,
                                       const std::string& text) override;

    ui::Color selectedColor_;
    ui::Weak<ColorPickerDelegate> delegate_; // read as null once the delegate is gone
    ui::TextField* entryField_ = nullptr;
    ui::ImageView* movingView_ = nullptr;
    std::string hexadecimalCharacters_;
    std::string decimalCharacters_;
    ColorValues hsvColor_;

    std::shared_ptr<ui::TextField> hueField_, saturationField_, brightnessField_;
    std::shared_ptr<ui::View> colorView_;
    std::shared_ptr<ui::TextField> redField_, greenField_, blueField_;
    std::shared_ptr<ui::TextField> hexField_;
    std::shared_ptr<GradientView> brightnessView_;
    std::shared_ptr<ui::ImageView> horizontalSelector_;
    std::shared_ptr<ui::View> hueSaturationArea_;
    std::shared_ptr<ui::ImageView> hueSaturationView_;
    std::shared_ptr<ui::ImageView> crosshairSelector_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    ui::BarButtonItemPtr saveButton_, cancelButton_;
};

} // namespace zavrel::whiteboard
