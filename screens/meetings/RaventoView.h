// A contact field in the manner of a mail recipient field: chosen contacts as rounded bubbles, then
// an entry for typing. Return turns the typed text into a new entry; backspace on an empty entry
// selects the last bubble, and again removes it. It grows to two lines of bubbles and scrolls beyond.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace zavrel::meetings {

struct THBubbleColor {
    ui::Color gradientTop, gradientBottom, border;
};

class THContactBubble : public ui::View {
public:
    explicit THContactBubble(const std::string& name, const THBubbleColor* color = nullptr,
                             const THBubbleColor* selectedColor = nullptr);
    const std::string& name() const { return name_; }
    ui::Label* label() const { return label_.get(); }
    bool isSelected() const { return selected_; }
    void setFont(const ui::Font& font);
    void setColors(const THBubbleColor& color, const THBubbleColor& selectedColor);
    void select();
    void unSelect();
    // Told when a tap selects or deselects the bubble.
    std::function<void(THContactBubble&)> wasSelected, wasUnSelected;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;

private:
    void adjustSize();
    std::string name_;
    std::shared_ptr<ui::Label> label_;
    THBubbleColor color_, selectedColor_;
    bool selected_ = false;
};

class RaventoDelegate : public virtual ui::Object {
public:
    virtual ~RaventoDelegate() = default;
    virtual void contactPickerTextViewDidChange(const std::string& /*text*/) {}
    virtual void contactPickerDidRemoveContact(const std::string& /*key*/) {}
    virtual void contactPickerDidResize(class RaventoView&) {}
    // Return with typed text: the text becomes an entry (key and name) only when this is answered.
    virtual bool contactPickerDidAddListID(const std::string& /*text*/) { return false; }
};

class RaventoView : public ui::View, public ui::TextFieldDelegate {
public:
    explicit RaventoView(const ui::Rect& frame);

    void setDelegate(RaventoDelegate* d) { delegate_ = d; }
    void addContact(const std::string& key, const std::string& name);
    void removeContact(const std::string& key);
    void removeContactBubble(THContactBubble& bubble);
    std::optional<std::string> contactForContactBubble(const THContactBubble& bubble) const;
    void setPlaceholderString(const std::string& text);
    void setLimitToOne(bool on);
    std::string getText() const { return entry_->text(); }
    void resignKeyboard();
    void layoutView();

    const std::vector<std::string>& contactKeys() const { return keys_; }
    THContactBubble* bubble(const std::string& key) const;
    THContactBubble* selectedContactBubble() const { return selected_; }
    ui::TextField* entry() const { return entry_.get(); }
    ui::Label* placeholderLabel() const { return placeholder_.get(); }
    ui::ScrollView* scrollView() const { return scroll_.get(); }
    double lineHeight() const { return lineHeight_; }

    bool shouldChangeCharactersInRange(ui::TextField&, ui::Range, const std::string& text) override;
    bool textFieldShouldReturn(ui::TextField&) override;
    void touchesEnded(const std::vector<ui::Touch>& touches) override;

private:
    void bubbleSelected(THContactBubble& bubble);
    void textChanged();
    void scrollToBottom();

    ui::Weak<RaventoDelegate> delegate_;
    std::map<std::string, std::shared_ptr<THContactBubble>> contacts_;
    std::vector<std::string> keys_;
    THContactBubble* selected_ = nullptr;
    bool limitToOne_ = false;
    double padding_ = 5, lineHeight_ = 0;
    std::shared_ptr<ui::ScrollView> scroll_;
    std::shared_ptr<ui::TextField> entry_;
    std::shared_ptr<ui::Label> placeholder_;
};

} // namespace zavrel::meetings
