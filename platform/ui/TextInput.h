// Text entry: TextField, TextView and SearchBar, and the keyboard's notifications.
//
// The desktop has a real keyboard, so the phone's on-screen keyboard is only announced: when a text
// input becomes first responder, "UIKeyboardWillShowNotification" and "UIKeyboardDidShowNotification"
// are posted with a nominal 216-point keyboard at the bottom of the screen; when the last one resigns,
// "UIKeyboardWillHideNotification" and "UIKeyboardDidHideNotification". Moving focus from one field to
// another posts no hide in between.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Object.h"

namespace ui {

constexpr const char* KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
constexpr const char* KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
constexpr const char* KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
constexpr const char* KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// userInfo keys; frames are dictionaries with "x", "y", "width", "height".
constexpr const char* KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
constexpr const char* KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
constexpr const char* KeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
constexpr const char* KeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

// A frame from a keyboard notification's userInfo (empty when absent).
Rect keyboardFrame(const zavrel::foundation::Dictionary& userInfo,
                   const char* key = KeyboardFrameEndUserInfoKey);
bool isKeyboardVisible();
// The nominal keyboard, in screen coordinates: of height 0 at the bottom of the screen.
Rect nominalKeyboardFrame();

enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    NamePhonePad,
    EmailAddress,
    DecimalPad
};
enum class ReturnKeyType { Default, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class AutocapitalizationType { None, Words, Sentences, AllCharacters };

class TextField;

class TextFieldDelegate : public virtual Object {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    // range in bytes of the current UTF-8 text; false keeps the text as it is.
    virtual bool shouldChangeCharactersInRange(TextField&, Range, const std::string&) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public Control {
public:
    TextField();
    explicit TextField(const Rect& frame);
    ~TextField() override;

    std::string text() const;
    void setText(const std::string& t); // a program change: no delegate call, no EditingChanged
    std::string placeholder() const;
    void setPlaceholder(const std::string& p);
    void setPlaceholderColor(const Color& c);
    Font font() const;
    void setFont(const Font& f);
    Color textColor() const;
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const;
    void setTextAlignment(TextAlignment a);
    bool isSecureTextEntry() const;
    void setSecureTextEntry(bool on);
    KeyboardType keyboardType() const;
    void setKeyboardType(KeyboardType k); // the number kinds refuse other characters
    ReturnKeyType returnKeyType() const;
    void setReturnKeyType(ReturnKeyType r);
    AutocapitalizationType autocapitalizationType() const;
    void setAutocapitalizationType(AutocapitalizationType a);
    TextFieldViewMode clearButtonMode() const;
    void setClearButtonMode(TextFieldViewMode m);
    TextBorderStyle borderStyle() const;
    void setBorderStyle(TextBorderStyle s);
    void setBackgroundImage(const Image& image);
    void setLeftView(std::shared_ptr<View> v, TextFieldViewMode mode = TextFieldViewMode::Always);
    void setRightView(std::shared_ptr<View> v, TextFieldViewMode mode = TextFieldViewMode::Always);
    View* leftView() const;
    View* rightView() const;
    // Longest text in characters a person may type (0: no limit).
    void setMaxLength(size_t n);
    TextFieldDelegate* delegate() const;
    void setDelegate(TextFieldDelegate* d);
    bool isEditing() const;
    // The clear button while it shows, else null.
    View* clearButton() const;

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void setEnabled(bool on) override;
    // The edit menu's actions on the text: cut, copy, paste, delete, select (a word), select all.
    bool canPerformAction(const std::string& name) const override;
    bool performAction(const std::string& name) override;
};

class TextView;

class TextViewDelegate : public virtual Object {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    virtual bool shouldChangeTextInRange(TextView&, Range, const std::string&) { return true; }
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public View {
public:
    TextView();
    explicit TextView(const Rect& frame);
    ~TextView() override;

    std::string text() const;
    void setText(const std::string& t);
    Font font() const;
    void setFont(const Font& f);
    Color textColor() const;
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const;
    void setTextAlignment(TextAlignment a);
    bool isEditable() const;
    void setEditable(bool on);
    KeyboardType keyboardType() const;
    void setKeyboardType(KeyboardType k);
    ReturnKeyType returnKeyType() const;
    void setReturnKeyType(ReturnKeyType r);
    TextViewDelegate* delegate() const;
    void setDelegate(TextViewDelegate* d);
    // Room between the view's edges and its text (none by default).
    EdgeInsets textContainerInset() const;
    void setTextContainerInset(const EdgeInsets& inset);
    // Whether the wheel scrolls text taller than the view (on by default); off, the view shows the
    // top of the text and the wheel goes on to the views behind.
    bool isScrollEnabled() const;
    void setScrollEnabled(bool on);
    // Height of the laid-out text in points, insets included (for views that grow with their text).
    Size contentSize() const;
    Range selectedRange() const;
    void setSelectedRange(Range r);
    void scrollRangeToVisible(Range r);
    bool isEditing() const;

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // The edit menu's actions on the text: cut, copy, paste, delete, select (a word), select all.
    bool canPerformAction(const std::string& name) const override;
    bool performAction(const std::string& name) override;
};

class SearchBar;

class SearchBarDelegate : public virtual Object {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
    virtual void searchBarTextDidBeginEditing(SearchBar&) {}
    virtual void searchBarTextDidEndEditing(SearchBar&) {}
    virtual void textDidChange(SearchBar&, const std::string&) {}
    virtual bool shouldChangeTextInRange(SearchBar&, Range, const std::string&) { return true; }
    virtual void searchButtonClicked(SearchBar&) {}
    virtual void cancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
public:
    SearchBar();
    explicit SearchBar(const Rect& frame);
    ~SearchBar() override;

    std::string text() const;
    void setText(const std::string& t);
    std::string placeholder() const;
    void setPlaceholder(const std::string& p);
    bool showsCancelButton() const;
    void setShowsCancelButton(bool on, bool animated = false);
    void setBarTintColor(const Color& c);
    SearchBarDelegate* delegate() const;
    void setDelegate(SearchBarDelegate* d);
    TextField* textField() const;
    Button* cancelButton() const; // null while hidden

    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void layoutSubviews() override;

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace ui
