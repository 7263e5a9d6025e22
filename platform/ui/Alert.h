// Alerts, action sheets and pop-overs. Shown ones stay alive until dismissed; every one shown is also
// written to a log that tests read (ui::testing::alertLog()).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"

namespace ui {

class AlertView;
class ActionSheet;
class BarButtonItem;
class TextField;
class View;
class ViewController;

enum class AlertViewStyle { Default, SecureTextInput, PlainTextInput, LoginAndPasswordInput };

class AlertViewDelegate : public virtual Object {
public:
    virtual ~AlertViewDelegate() = default;
    // A person tapped the button (not called for dismissWithClickedButtonIndex).
    virtual void clickedButtonAtIndex(AlertView&, int) {}
    virtual void alertViewCancel(AlertView&) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void willDismissWithButtonIndex(AlertView&, int) {}
    virtual void didDismissWithButtonIndex(AlertView&, int) {}
    virtual bool shouldEnableFirstOtherButton(AlertView&) { return true; }
};

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    // Buttons get indexes in order: the cancel button (when given) is 0, the others follow.
    AlertView(const std::string& title, const std::string& message, AlertViewDelegate* delegate = nullptr,
              const std::string& cancelButtonTitle = {},
              const std::vector<std::string>& otherButtonTitles = {});
    static std::shared_ptr<AlertView> create(const std::string& title, const std::string& message,
                                             AlertViewDelegate* delegate = nullptr,
                                             const std::string& cancelButtonTitle = {},
                                             const std::vector<std::string>& otherButtonTitles = {});
    ~AlertView();
    AlertView(const AlertView&) = delete;
    AlertView& operator=(const AlertView&) = delete;

    std::string title() const { return title_; }
    void setTitle(const std::string& t);
    std::string message() const { return message_; }
    void setMessage(const std::string& m);
    AlertViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AlertViewDelegate* d) { delegate_ = d; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    AlertViewStyle alertViewStyle() const { return style_; }
    void setAlertViewStyle(AlertViewStyle s);
    // The text fields of the input styles (null beyond them).
    TextField* textFieldAtIndex(size_t index) const;
    // Custom content under the message (a picker, a spinner, a toolbar): shown at its own height,
    // as wide as the alert's text.
    void setContentView(std::shared_ptr<View> content);
    View* contentView() const { return content_.get(); }

    int addButtonWithTitle(const std::string& title);
    std::string buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(buttons_.size()); }
    int cancelButtonIndex() const { return cancel_; }
    void setCancelButtonIndex(int i) { cancel_ = i; }
    int firstOtherButtonIndex() const;

    // Called after the delegate's clickedButtonAtIndex, for screens that prefer a closure (tie it to
    // its screen with ui::tiedTo).
    std::function<void(int)> onClick;

    // The alert ends, calling nobody, when the presenter (its screen, say) goes.
    void setPresenter(const Object& presenter);

    void show();
    // The person cancels (the Escape key): the cancel button, clicked as a tap would. False when the
    // alert is not shown or has no cancel button.
    bool cancelByUser();
    // The Return key: an alert with one button (a notice's OK) is answered with it, as a tap would;
    // false when it has more (the person chooses) or is not shown.
    bool returnByUser();
    // Dismisses as if the button had been chosen, without clickedButtonAtIndex (as on the phone).
    void dismissWithClickedButtonIndex(int index, bool animated);
    bool isVisible() const { return visible_; }
    // The view of a button while shown (for a test to tap), else null.
    View* buttonView(int index) const;
    View* boxView() const;

    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

private:
    void build();
    void click(int index);
    void returnInField(size_t index);
    void refreshFirstOther();
    std::string title_, message_;
    Weak<AlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancel_ = -1;
    int tag_ = 0;
    AlertViewStyle style_ = AlertViewStyle::Default;
    bool visible_ = false;
    std::shared_ptr<View> overlay_;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::vector<std::shared_ptr<View>> buttonViews_;
    std::shared_ptr<View> box_;
    std::shared_ptr<View> content_;
    std::shared_ptr<void> presenterTie_;
};

class ActionSheetDelegate : public virtual Object {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, int) {}
    virtual void actionSheetCancel(ActionSheet&) {}
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, int) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, int) {}
};

class ActionSheet : public std::enable_shared_from_this<ActionSheet> {
public:
    // Indexes: the destructive button first, then the others, the cancel button last.
    ActionSheet(const std::string& title, ActionSheetDelegate* delegate, const std::string& cancelButtonTitle,
                const std::string& destructiveButtonTitle,
                const std::vector<std::string>& otherButtonTitles = {});
    static std::shared_ptr<ActionSheet> create(const std::string& title, ActionSheetDelegate* delegate,
                                               const std::string& cancelButtonTitle,
                                               const std::string& destructiveButtonTitle,
                                               const std::vector<std::string>& otherButtonTitles = {});
    ~ActionSheet();
    ActionSheet(const ActionSheet&) = delete;
    ActionSheet& operator=(const ActionSheet&) = delete;

    std::string title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    ActionSheetDelegate* delegate() const { return delegate_; }
    void setDelegate(ActionSheetDelegate* d) { delegate_ = d; }
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }
    int addButtonWithTitle(const std::string& title);
    std::string buttonTitleAtIndex(int index) const;
    int numberOfButtons() const { return int(buttons_.size()); }
    int cancelButtonIndex() const { return cancel_; }
    void setCancelButtonIndex(int i) { cancel_ = i; }
    int destructiveButtonIndex() const { return destructive_; }
    void setDestructiveButtonIndex(int i) { destructive_ = i; }
    int firstOtherButtonIndex() const;
    // Custom content between the title and the buttons (a picker, a spinner, a toolbar): shown at its
    // own height, as wide as the sheet.
    void setContentView(std::shared_ptr<View> content) { content_ = std::move(content); }
    View* contentView() const { return content_.get(); }

    std::function<void(int)> onClick;
    // A sheet without a cancel button: how a person leaves it without a choice (a tap above it does
    // it; the Escape key too).
    std::function<void()> onLeave;

    // All show the sheet at the bottom of the view's window.
    // The sheet ends, calling nobody, when the presenter goes.
    void setPresenter(const Object& presenter);
    void showInView(View* view);
    void showFromBarButtonItem(BarButtonItem* item, bool animated);
    void showFromRect(const Rect& rect, View* inView, bool animated);
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The person cancels (the Escape key), as a tap on the cancel button, or onLeave without one;
    // false when there is neither.
    bool cancelByUser();
    // The Return key: an alert with one button (a notice's OK) is answered with it, as a tap would;
    // false when it has more (the person chooses) or is not shown.
    bool returnByUser();
    bool isVisible() const { return visible_; }
    View* buttonView(int index) const;
    // The dimmed area around the sheet: a tap there counts as the cancel button.
    View* dimmingView() const { return overlay_.get(); }

    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();

private:
    void click(int index);
    std::string title_;
    Weak<ActionSheetDelegate> delegate_;
    std::vector<std::string> buttons_;
    int cancel_ = -1, destructive_ = -1;
    int tag_ = 0;
    bool visible_ = false;
    std::shared_ptr<View> overlay_;
    std::vector<std::shared_ptr<View>> buttonViews_;
    std::shared_ptr<View> content_;
    std::shared_ptr<void> presenterTie_;
};

enum PopoverArrowDirection : unsigned {
    PopoverArrowUp = 1,
    PopoverArrowDown = 2,
    PopoverArrowLeft = 4,
    PopoverArrowRight = 8,
    PopoverArrowAny = 15
};

class PopoverController;

class PopoverControllerDelegate : public virtual Object {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

// A small panel with a controller's view, pointing at a rectangle; a tap outside closes it.
class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();

    std::shared_ptr<ViewController> contentViewController() const { return content_; }
    void setContentViewController(std::shared_ptr<ViewController> vc);
    Size popoverContentSize() const { return size_; }
    void setPopoverContentSize(Size s, bool animated = false);
    PopoverControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(PopoverControllerDelegate* d) { delegate_ = d; }
    bool isPopoverVisible() const { return visible_; }

    void presentPopoverFromRect(const Rect& rect, View* inView, unsigned arrowDirections, bool animated);
    void presentPopoverFromBarButtonItem(BarButtonItem* item, unsigned arrowDirections, bool animated);
    // A program dismissal: no delegate call, as on the phone.
    void dismissPopoverAnimated(bool animated);
    // As a tap outside it (Escape): the delegate may keep it. False when it was not shown.
    bool cancelByUser();
    // The pop-overs shown now, oldest first.
    static std::vector<std::shared_ptr<PopoverController>> visiblePopovers();
    // The panel (in window coordinates) and the side its arrow points from.
    View* panelView() const { return panel_.get(); }
    View* outsideView() const { return overlay_.get(); }
    PopoverArrowDirection arrowDirection() const { return arrow_; }
    // The pop-over closes, calling nobody, when the presenter goes.
    void setPresenter(const Object& presenter);

private:
    std::shared_ptr<ViewController> content_;
    Size size_{320, 320};
    Weak<PopoverControllerDelegate> delegate_;
    bool visible_ = false;
    std::shared_ptr<View> overlay_, panel_;
    PopoverArrowDirection arrow_ = PopoverArrowUp;
    std::shared_ptr<void> presenterTie_;
};

// What the layer recorded of alerts and sheets shown since the last clearing.
struct AlertRecord {
    std::string kind; // "alert" or "sheet"
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    int tag = 0;
    int dismissedWith = -2; // -2 while still shown
};
std::vector<AlertRecord> alertLog();
void clearAlertLog();

// Something more urgent takes the screen (an arriving call): every alert and action sheet shown ends
// as its cancel button ends it, so that whoever waits for the answer hears one; one without a cancel
// button, or shown by such an answer, just closes.
void cancelShownAlertsAndSheets();

} // namespace ui
