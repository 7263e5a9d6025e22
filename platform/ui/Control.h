// Controls: target-action with control events, and the ready-made ones (Button, Switch, Slider,
// SegmentedControl, PageControl, Stepper-free).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class Label;
class ImageView;

enum ControlEvent : unsigned {
    TouchDown = 1 << 0,
    TouchDownRepeat = 1 << 1,
    TouchDragInside = 1 << 2,
    TouchDragOutside = 1 << 3,
    TouchDragEnter = 1 << 4,
    TouchDragExit = 1 << 5,
    TouchUpInside = 1 << 6,
    TouchUpOutside = 1 << 7,
    TouchCancel = 1 << 8,
    ValueChanged = 1 << 12,
    EditingDidBegin = 1 << 16,
    EditingChanged = 1 << 17,
    EditingDidEnd = 1 << 18,
    EditingDidEndOnExit = 1 << 19,
    AllTouchEvents = 0x0FFF,
    AllEvents = 0xFFFFFFFF,
};

enum ControlState : unsigned { StateNormal = 0, StateHighlighted = 1, StateDisabled = 2, StateSelected = 4 };

class Control : public View {
public:
    using Action = std::function<void()>;
    using SenderAction = std::function<void(Control&)>;

    Control();
    explicit Control(const Rect& frame);

    // Each action runs for any of the events in the mask, in the order added.
    void addTarget(Action action, unsigned events);
    void addTarget(SenderAction action, unsigned events);
    // Runs only while the context (the screen that added it, say) lives; dropped once it is gone.
    void addTarget(const Object& context, Action action, unsigned events);
    void removeAllTargets(unsigned events = AllEvents);
    bool hasTargets(unsigned events) const;
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const;
    virtual void setEnabled(bool on);
    bool isSelected() const;
    virtual void setSelected(bool on);
    bool isHighlighted() const;
    virtual void setHighlighted(bool on);
    unsigned state() const;
    bool isTracking() const;

    void touchesBegan(const std::vector<Touch>& touches) override;
    void touchesMoved(const std::vector<Touch>& touches) override;
    void touchesEnded(const std::vector<Touch>& touches) override;
    void touchesCancelled(const std::vector<Touch>& touches) override;

protected:
    explicit Control(std::unique_ptr<ViewPrivate> d);
    // Tracking hooks for controls that follow the finger (switch, slider, segments).
    virtual bool beginTracking(const Touch& t);
    virtual bool continueTracking(const Touch& t);
    virtual void endTracking(const Touch& t, bool inside);
    virtual void cancelTracking();
};

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, RoundedRect };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::Custom);
    explicit Button(const Rect& frame, ButtonType type = ButtonType::Custom);
    static std::shared_ptr<Button> withType(ButtonType type) { return std::make_shared<Button>(type); }

    ButtonType buttonType() const;
    // Per-state looks fall back to the normal state's when a state has none.
    void setTitle(const std::string& title, unsigned state = StateNormal);
    std::string titleForState(unsigned state) const;
    void setTitleColor(const Color& c, unsigned state = StateNormal);
    Color titleColorForState(unsigned state) const;
    void setImage(const Image& image, unsigned state = StateNormal);
    Image imageForState(unsigned state) const;
    void setBackgroundImage(const Image& image, unsigned state = StateNormal);
    Image backgroundImageForState(unsigned state) const;
    // What is shown now.
    std::string currentTitle() const;
    Color currentTitleColor() const;
    Image currentImage() const;
    Image currentBackgroundImage() const;

    Font titleFont() const;
    void setTitleFont(const Font& f);
    EdgeInsets contentEdgeInsets() const;
    void setContentEdgeInsets(const EdgeInsets& e);
    EdgeInsets titleEdgeInsets() const;
    void setTitleEdgeInsets(const EdgeInsets& e);
    EdgeInsets imageEdgeInsets() const;
    void setImageEdgeInsets(const EdgeInsets& e);
    TextAlignment contentHorizontalAlignment() const;
    void setContentHorizontalAlignment(TextAlignment a);
    bool adjustsImageWhenHighlighted() const;
    void setAdjustsImageWhenHighlighted(bool on);
    void setTintColor(const Color& c);

    // Where title and image are drawn, in the button's coordinates.
    Rect titleRect() const;
    Rect imageRect() const;
    Size sizeThatFits(Size size) const override;
};

class Switch : public Control {
public:
    Switch();
    explicit Switch(const Rect& frame);
    bool isOn() const;
    void setOn(bool on, bool animated = false);
    void setOnTintColor(const Color& c);
    void setThumbTintColor(const Color& c);
    Size sizeThatFits(Size size) const override;
    // A switch keeps its own size; only the origin is taken.
    void setFrame(const Rect& frame) override;

protected:
    bool beginTracking(const Touch& t) override;
    bool continueTracking(const Touch& t) override;
    void endTracking(const Touch& t, bool inside) override;
};

class Slider : public Control {
public:
    Slider();
    explicit Slider(const Rect& frame);
    double value() const;
    void setValue(double v, bool animated = false);
    double minimumValue() const;
    void setMinimumValue(double v);
    double maximumValue() const;
    void setMaximumValue(double v);
    bool isContinuous() const;
    void setContinuous(bool on); // false: ValueChanged only when the finger lifts
    void setMinimumTrackTintColor(const Color& c);
    void setMaximumTrackTintColor(const Color& c);
    void setThumbImage(const Image& image, unsigned state = StateNormal);
    // The thumb's rectangle in the slider's coordinates.
    Rect thumbRect() const;

protected:
    bool beginTracking(const Touch& t) override;
    bool continueTracking(const Touch& t) override;
    void endTracking(const Touch& t, bool inside) override;
};

class SegmentedControl : public Control {
public:
    SegmentedControl();
    explicit SegmentedControl(const std::vector<std::string>& titles);
    static constexpr int NoSegment = -1;

    size_t numberOfSegments() const;
    void insertSegment(const std::string& title, size_t index, bool animated = false);
    void insertSegment(const Image& image, size_t index, bool animated = false);
    void removeSegment(size_t index, bool animated = false);
    void removeAllSegments();
    std::string titleForSegment(size_t index) const;
    void setTitle(const std::string& title, size_t index);
    Image imageForSegment(size_t index) const;
    void setImage(const Image& image, size_t index);
    bool isEnabledForSegment(size_t index) const;
    void setEnabled(bool on, size_t index);
    using Control::setEnabled;
    int selectedSegmentIndex() const;
    void setSelectedSegmentIndex(int index); // no ValueChanged, like a program change
    bool isMomentary() const;
    void setMomentary(bool on);
    void setTintColor(const Color& c);
    void setFont(const Font& f);
    // The segment's rectangle in the control's coordinates.
    Rect segmentRect(size_t index) const;

protected:
    void endTracking(const Touch& t, bool inside) override;
};

class PageControl : public Control {
public:
    PageControl();
    int numberOfPages() const;
    void setNumberOfPages(int n);
    int currentPage() const;
    void setCurrentPage(int page);
    bool hidesForSinglePage() const;
    void setHidesForSinglePage(bool on);
    void setPageIndicatorTintColor(const Color& c);
    void setCurrentPageIndicatorTintColor(const Color& c);
    Size sizeForNumberOfPages(int n) const;

protected:
    // A tap right of the current dot goes one page on, left of it one back.
    void endTracking(const Touch& t, bool inside) override;
};

} // namespace ui
