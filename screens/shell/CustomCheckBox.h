// A check box: a button that flips between the ticked and the unticked picture, telling its
// delegate first.
#pragma once

#include "platform/ui/Control.h"
#include "platform/ui/Object.h"

namespace zavrel::screens {

class CheckBoxDelegate : public virtual ui::Object {
public:
    virtual ~CheckBoxDelegate() = default;
    // Called with the box's tag before the box flips.
    virtual void checkInsite(int tag) = 0;
};

class CustomCheckBox : public ui::Button {
public:
    explicit CustomCheckBox(const ui::Rect& frame);

    bool isChecked() const { return isChecked_; }
    // Sets the state and the picture without telling the delegate.
    void setCheck(bool checked);
    CheckBoxDelegate* checkDelegate() const { return checkDelegate_; }
    void setCheckDelegate(CheckBoxDelegate* d) { checkDelegate_ = d; }
    void checkBoxClick();

private:
    bool isChecked_ = false;
    ui::Weak<CheckBoxDelegate> checkDelegate_; // read as null once the delegate is gone
};

} // namespace zavrel::screens
