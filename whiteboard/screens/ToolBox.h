// The whiteboard's tool bar: a horizontally scrolling strip of tagged tool buttons, each with a caption.
// One dispatch turns the pressed button's tag into a call of the delegate (the screen) and keeps the
// last chosen among the tools that stay active highlighted. Main thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Object.h"
#include "platform/ui/ScrollView.h"

namespace zavrel::whiteboard {

class ToolBox;

// What the bar asks of the screen. Every operation has an empty default.
class ToolBoxDelegate : public virtual ui::Object {
public:
    virtual void toolBox_SetPaintMode(int /*mode*/) {}
    virtual void toolBox_UndoTag(ToolBox&) {}
    virtual void toolBox_RedoTag(ToolBox&) {}
    virtual void toolBox_choseShapeModeTag(ToolBox&) {}
    virtual void toolBox_FillTag(ToolBox&) {}
    virtual void toolBox_WidthTag(ToolBox&) {}
    virtual void toolBox_InsertPicture(ToolBox&) {}
    virtual void toolBox_SavePicture(ToolBox&) {}
    virtual void toolBox_ClearAllTag(ToolBox&) {}
    virtual void toolBox_GotoPage(ToolBox&) {}
    virtual void toolBox_NewPage(ToolBox&) {}
    virtual void toolBox_NewDoc(ToolBox&) {}
    virtual void toolBox_ChatGroup(ToolBox&) {}
    virtual void toolBox_ConnectionManager(ToolBox&) {}
    virtual void toolBox_ReturnToCall(ToolBox&) {}
    virtual void toolBox_webView(ToolBox&) {}
    virtual void toolBox_hideTextInput(ToolBox&) {}
    virtual void toolBox_chosePaintStyle(ToolBox&) {}
    // The "More" button placed after the tools.
    virtual void toolBox_More(ToolBox&) {}
};

class ToolBox : public ui::ScrollView {
public:
    enum Tag {
        BTN_LINE_TAG = 0,
        BTN_BRUSH_TAG = 1,
        BTN_RECT_TAG = 2,
        BTN_CLEAR_TAG = 3,
        BTN_CIRCLE_TAG = 4,
        BTN_UNDO_TAG = 5,
        BTN_REDO_TAG = 6,
        BTN_FILL_TAG = 7,
        BTN_MOVE_TAG = 8,
        BTN_TEXT_TAG = 9,
        BTN_WIDTH_TAG = 10,
        BTN_PICTURE_TAG = 11,
        BTN_EXPORT_TAG = 12,
        BTN_CLEARALL_TAG = 13,
        BTN_GOTOPAGE_TAG = 14,
        BTN_NEWPAGE_TAG = 15,
        BTN_NEWDOC_TAG = 16,
        BTN_CHATGROUP_TAG = 17,
        BTN_MANAGER_TAG = 18,
        BTN_RETURN_TAG = 19,
        BTN_ZOOM_TAG = 20,
        BTN_SELECT_TAG = 21,
        BTN_EDIT_TAG = 22,
        BTN_MARK_TAG = 23,
        BTN_COBROWSE_TAG = 24,
        // The "More" button: no tag of the dispatch.
        BTN_MORE_TAG = 30,
    };
    // Base image name of the button with tag i.
    static const std::array<const char*, 24> imageName;

    explicit ToolBox(const ui::Rect& frame);

    void setToolBoxDelegate(ToolBoxDelegate* d) { toolBoxDelegate_ = d; }
    void setController(ui::Object* c) { mViewControler_ = c; }

    // The dispatch: what the button with that tag does.
    void changMode(int tag);
    // The "Colors" button: the drawing-settings panel, then the text panel hidden.
    void setPaintColor();
    int previousMode() const { return previousMode_; }
    // Where the placed buttons end: the bar's content width.
    double contentEnd() const { return contentEnd_; }

    ui::Button* returnToCallBtn() const { return returnToCallBtn_.get(); }
    ui::Button* mPhotoBtn() const { return mPhotoBtn_.get(); }
    ui::Button* addDocBtn() const { return addDocBtn_.get(); }
    ui::Button* addPageBtn() const { return addPageBtn_.get(); }
    ui::Button* mUndoBtn() const { return mUndoBtn_.get(); }
    ui::Button* mRedoBtn() const { return mRedoBtn_.get(); }
    ui::Button* managerBtn() const { return managerBtn_.get(); }
    ui::Button* moreBtn() const { return moreBtn_.get(); }
    // Never made: the group chat has no button.
    ui::Button* chatGroupBtn() const { return nullptr; }

private:
    std::shared_ptr<ui::Button> place(int tag, const std::string& image, const std::string& caption);

    ui::Weak<ToolBoxDelegate> toolBoxDelegate_;
    ui::Object* mViewControler_ = nullptr;
    int previousMode_ = BTN_CIRCLE_TAG;
    double nextX_ = 5;
    double contentEnd_ = 0;
    std::shared_ptr<ui::Button> returnToCallBtn_, mPhotoBtn_, addDocBtn_, addPageBtn_, mUndoBtn_, mRedoBtn_,
        managerBtn_, moreBtn_;
};

} // namespace zavrel::whiteboard
