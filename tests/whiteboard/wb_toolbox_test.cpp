// The whiteboard's tool bar pressed as a person would: what each button asks of the screen, which
// button stays highlighted, and a snapshot of the bar at 2x.
#include <algorithm>
#include <gtest/gtest.h>

#include "platform/ui/Ui.h"
#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/snapshot_reference.h"
#include "tests/support/test_home.h"
#include "whiteboard/screens/ToolBox.h"
#include "whiteboard/screens/WbToolImages.h"

using namespace zavrel::whiteboard;

namespace {

// Stands in for the whiteboard screen and writes each request down in the order it arrives, so a
// test can compare both what was asked and in which order. Mode requests keep their number, as in
// "mode 8".
struct Screen : ToolBoxDelegate {
    std::vector<std::string> calls;
    void toolBox_SetPaintMode(int m) override { calls.push_back("mode " + std::to_string(m)); }
    void toolBox_UndoTag(ToolBox&) override { calls.push_back("undo"); }
    void toolBox_RedoTag(ToolBox&) override { calls.push_back("redo"); }
    void toolBox_choseShapeModeTag(ToolBox&) override { calls.push_back("shapes"); }
    void toolBox_InsertPicture(ToolBox&) override { calls.push_back("picture"); }
    void toolBox_SavePicture(ToolBox&) override { calls.push_back("save"); }
    void toolBox_ClearAllTag(ToolBox&) override { calls.push_back("clear"); }
    void toolBox_ConnectionManager(ToolBox&) override { calls.push_back("manager"); }
    void toolBox_ReturnToCall(ToolBox&) override { calls.push_back("back"); }
    void toolBox_hideTextInput(ToolBox&) override { calls.push_back("hide text"); }
    void toolBox_chosePaintStyle(ToolBox&) override { calls.push_back("settings"); }
    void toolBox_More(ToolBox&) override { calls.push_back("more"); }
};

class ToolBoxTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The bar is 320 wide while its content runs to 680, so buttons further along must be
        // scrolled to before they can be tapped.
        bar = add<ToolBox>(ui::Rect(0, 0, 320, 50), ui::Rect(0, 0, 320, 50));
        bar->setToolBoxDelegate(&screen);
        QApplication::processEvents();
    }
    // Gives null both when no view has the tag and when the view found is not a button.
    ui::Button* button(int tag) { return dynamic_cast<ui::Button*>(bar->viewWithTag(tag)); }
    // Scrolls the bar, as a person drags it, until the button shows inside the window; then taps it.
    void press(int tag) {
        ui::Button* b = button(tag);
        ASSERT_NE(b, nullptr) << tag;
        // Puts the button 200 from the left edge of the 320-wide bar: one at x = 500 needs an
        // offset of 300. For buttons nearer than 200 the difference is negative and is held at 0,
        // so the bar is never dragged past its start.
        bar->setContentOffset({std::max(0.0, b->frame().origin.x - 200), 0});
        QApplication::processEvents();
        ut::tap(*b);
    }
    // The highlighted look has an opaque backdrop in its corner; the normal one is clear there.
    bool highlighted(int tag) {
        auto* b = button(tag);
        return b && b->backgroundImageForState(ui::StateNormal).pixel(3, 17).a > 0.5;
    }
    // Declared before the bar, so it is destroyed after it; the bar was given its address as
    // delegate.
    Screen screen;
    std::shared_ptr<ToolBox> bar;
};

} // namespace

TEST_F(ToolBoxTest, EachButtonAsksTheScreenAfterHidingTheTextPanel) {
    // The lists are compared whole, so an extra request, a missing one or "hide text" coming
    // second fails the row. BTN_CLEAR_TAG picks a tool, mode 2, while BTN_CLEARALL_TAG asks for
    // the clearing itself.
    struct {
        int tag;
        std::vector<std::string> calls;
    } rows[] = {
        {ToolBox::BTN_RETURN_TAG, {"hide text", "back"}},
        {ToolBox::BTN_CIRCLE_TAG, {"hide text", "shapes"}},
        {ToolBox::BTN_TEXT_TAG, {"hide text", "mode 8"}},
        {ToolBox::BTN_CLEAR_TAG, {"hide text", "mode 2"}},
        {ToolBox::BTN_MARK_TAG, {"hide text", "mode 13"}},
        {ToolBox::BTN_MOVE_TAG, {"hide text", "mode 7"}},
        {ToolBox::BTN_ZOOM_TAG, {"hide text", "mode 10"}},
        {ToolBox::BTN_PICTURE_TAG, {"hide text", "picture"}},
        {ToolBox::BTN_EXPORT_TAG, {"hide text", "save"}},
        {ToolBox::BTN_CLEARALL_TAG, {"hide text", "clear"}},
        {ToolBox::BTN_UNDO_TAG, {"hide text", "undo"}},
        {ToolBox::BTN_REDO_TAG, {"hide text", "redo"}},
        {ToolBox::BTN_MANAGER_TAG, {"hide text", "manager"}},
        {ToolBox::BTN_MORE_TAG, {"hide text", "more"}},
    };
    for (const auto& r : rows) {
        // Emptied for each row, or the requests of earlier buttons would be compared too.
        screen.calls.clear();
        press(r.tag);
        EXPECT_EQ(screen.calls, r.calls) << r.tag;
    }
    // Tags the bar has no button for, through the dispatch.
    struct {
        // Goes straight to changMode, as there is nothing to tap. BTN_FILL_TAG and the numbers 25
        // and -3 set no mode, yet the text panel is still hidden for them.
        int tag;
        std::vector<std::string> calls;
    } dispatched[] = {{ToolBox::BTN_LINE_TAG, {"hide text", "mode 0"}},
                      {ToolBox::BTN_BRUSH_TAG, {"hide text", "mode 1"}},
                      {ToolBox::BTN_RECT_TAG, {"hide text", "mode 3"}},
                      {ToolBox::BTN_FILL_TAG, {"hide text"}},
                      {ToolBox::BTN_SELECT_TAG, {"hide text", "mode 11"}},
                      {ToolBox::BTN_EDIT_TAG, {"hide text", "mode 12"}},
                      {25, {"hide text"}},
                      {-3, {"hide text"}}};
    for (const auto& r : dispatched) {
        screen.calls.clear();
        bar->changMode(r.tag);
        EXPECT_EQ(screen.calls, r.calls) << r.tag;
    }
    // "Colors" opens the settings panel, never the colour picker.
    screen.calls.clear();
    bar->setPaintColor();
    // The order is turned round here: the settings are asked for first and the text panel is
    // hidden after, unlike the buttons above.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"settings", "hide text"}));
    // The two are absent in different ways: there is no chat group button at all, while the
    // document button exists and is hidden.
    EXPECT_EQ(bar->chatGroupBtn(), nullptr);
    EXPECT_TRUE(bar->addDocBtn()->isHidden());
}

TEST_F(ToolBoxTest, TheLastStayingToolIsHighlighted) {
    // A new bar already has a tool chosen before anything is pressed, and its button is
    // highlighted to match.
    EXPECT_EQ(bar->previousMode(), ToolBox::BTN_CIRCLE_TAG);
    EXPECT_TRUE(highlighted(ToolBox::BTN_CIRCLE_TAG));
    EXPECT_FALSE(highlighted(ToolBox::BTN_MOVE_TAG));
    press(ToolBox::BTN_MOVE_TAG);
    EXPECT_EQ(bar->previousMode(), ToolBox::BTN_MOVE_TAG);
    EXPECT_FALSE(highlighted(ToolBox::BTN_CIRCLE_TAG));
    EXPECT_TRUE(highlighted(ToolBox::BTN_MOVE_TAG));
    // Pressing the chosen tool again must not switch it off.
    press(ToolBox::BTN_MOVE_TAG);
    EXPECT_TRUE(highlighted(ToolBox::BTN_MOVE_TAG));
    // Back, Image, Export and Clear leave the highlight where it is.
    for (int tag : {ToolBox::BTN_RETURN_TAG, ToolBox::BTN_PICTURE_TAG, ToolBox::BTN_EXPORT_TAG,
                    ToolBox::BTN_CLEARALL_TAG}) {
        // These act once and are not tools to stay in, so both the recorded mode and the picture
        // must remain on Move.
        press(tag);
        EXPECT_EQ(bar->previousMode(), ToolBox::BTN_MOVE_TAG) << tag;
        EXPECT_TRUE(highlighted(ToolBox::BTN_MOVE_TAG)) << tag;
    }
    // Each of these takes the highlight over in turn, starting from Move.
    for (int tag : {ToolBox::BTN_ZOOM_TAG, ToolBox::BTN_MARK_TAG, ToolBox::BTN_CLEAR_TAG}) {
        press(tag);
        EXPECT_EQ(bar->previousMode(), tag);
        EXPECT_TRUE(highlighted(tag));
    }
    EXPECT_FALSE(highlighted(ToolBox::BTN_MOVE_TAG));
}

TEST_F(ToolBoxTest, SnapshotTheBarAndItsScrolledEnd) {
    // The width of the second bar below relies on this number; if buttons are added, both have to
    // change, and the reference picture with them.
    EXPECT_EQ(bar->contentEnd(), 680);
    const std::string dir = zavrel::test::makeTempDir("toolbox");
    // The whole strip at once: a bar as wide as its content.
    auto whole = add<ToolBox>(ui::Rect(0, 100, 680, 50), ui::Rect(0, 100, 680, 50));
    QApplication::processEvents();
    ASSERT_TRUE(ui::snapshot(*whole, dir + "/wb_toolbox@2x.png", 2));
    EXPECT_TRUE(zavrel::test::matchesReference(dir + "/wb_toolbox@2x.png", "wb_toolbox",
                                               "tests/whiteboard/references"));
    // Names are looked up both with and without the ".png" ending, and each must give a picture as
    // written here.
    for (const char* name : {"shape_s2", "shape_s3", "hand_s3", "undo_g.png", "undo_p.png", "select_move_s3",
                             "edit_s3", "wb_tool_bg.png", "collapse_tool"})
        EXPECT_FALSE(wbToolImage(name).isNull()) << name;
    // An unknown name gives a null image, so a misspelt one shows up as a missing picture and not
    // as an error.
    EXPECT_TRUE(wbToolImage("no_such_picture").isNull());
}
