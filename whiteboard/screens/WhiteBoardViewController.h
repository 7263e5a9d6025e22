// The whiteboard screen: one page for drawing together with the other members of a group. It owns
// the membership (the session), the page view and its page controller, the tool bar with the
// current-tool button, and the page buttons; the session's effects show through its view host. A
// landscape-only screen, 568 x 320: presented over the window it gives the window the landscape
// shape; held in an upright parent it turns itself a quarter.
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Carousel.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/Picker.h"
#include "platform/ui/ScriptedWebView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"
#include "whiteboard/ColorPickerController.h"
#include "whiteboard/MovingEditTextView.h"
#include "whiteboard/canvas/DrawingDelegate.h"
#include "whiteboard/command/WhiteBoardCommands.h"
#include "whiteboard/screens/BuddyView.h"
#include "whiteboard/screens/DocumentListView.h"
#include "whiteboard/screens/ToolBox.h"
#include "whiteboard/screens/UIFGView.h"
#include "whiteboard/screens/WbPageController.h"
#include "whiteboard/screens/WbScreenReplayTarget.h"
#include "whiteboard/screens/WbSessionViewHost.h"
#include "whiteboard/transport/WhiteBoardSession.h"

namespace zavrel::whiteboard {

class WhiteBoardViewController : public ui::ViewController,
                                 public ToolBoxDelegate,
                                 public DrawingDelegate,
                                 public DocumentChange,
                                 public BuddyViewDelegate,
                                 public ui::TextFieldDelegate,
                                 public ui::ActionSheetDelegate,
                                 public ui::ScrollViewDelegate,
                                 public ui::PickerViewDataSource,
                                 public ui::PickerViewDelegate,
                                 public ColorPickerDelegate,
                                 public ui::ImagePickerControllerDelegate,
                                 public JXTarvickDelegate,
                                 public ui::CarouselDataSource,
                                 public ui::CarouselDelegate {
public:
    // The top row's width (the window is 568 points high) and the screen's height.
    static constexpr double W = 568, kHeight = 320;
    // Tags of the current-tool view's button and label, and of the page widgets.
    static constexpr int kToolButtonTag = 101, kToolLabelTag = 102;
    static constexpr int kHideCoverTag = 347, kNewPageTag = 348, kGotoPageTag = 349, kOkSlideTag = 350;
    // The carousel's place while shown.
    static constexpr double kCoverY = 170, kCoverHeight = 150;

    // `account`: the signed-in user (user, identity) and, in tests, the relay's web service.
    explicit WhiteBoardViewController(WbSessionConfig account = {});
    ~WhiteBoardViewController() override;

    // What the opener sets before showing the screen.
    void setServer(const std::string& s) { config_.server = s; }
    void setPort(int p) { config_.port = p; }
    void setGroup(const std::string& g) { config_.group = g; }
    void setGroupPass(const std::string& p) { config_.groupPass = p; }
    void setExHost(const std::string& h) { config_.exHost = h; }
    bool isPartner = false, isFromCall = false, isFromMessage = false, isPauseOnly = false;
    std::string remoteParty;
    // Closing: the opener dismisses or pops the screen (default: dismissed).
    std::function<void()> onClose;
    // The whiteboard server the call signalling names: the connection panel's server field.
    std::string swsServer;
    // Sends the invitation as a chat message; without one, Invite only logs.
    WbMessenger messenger;
    // Where an exported page goes (the user's pictures folder); empty: ~/Pictures.
    std::string picturesFolder;
    // Which action sheet is open: 5 "Type", 6 "More", 8 "Choice Style", 9 "Group action"; 0 none.
    int chooseAction = 0;
    // A width chosen for the object being edited, not yet applied; 0 none.
    int lineWidthEditChanged = 0;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // End of the call: leaves the group, stops sending and the timers.
    void exit();
    void returnToCall();
    // The Escape key: closes what is open over the page, the topmost first, as its own way out would;
    // with nothing open, closes the screen as the bar's Back does.
    bool escapeKeyPressed() override;
    // The Connect / Disconnect button of the connection panel.
    void connect();

    // Tools.
    void setPaintMode(int mode);
    int getCurrenPaintMode() const { return pad_ ? pad_->getPaintMode() : 0; }
    void setSelectedTool(int mode);
    void setLineColor(const WbColor& color);
    void expandTool();
    void collapseTool();
    bool toolBarShown() const;
    // Pages.
    void nextPage();
    void prevPage();
    // The page navigation view with the document chooser, in front.
    void gotoPage();
    void changeDocument(int row) override;
    void pageNavigation(int page);
    void okSlidePage();
    void showHideCover();
    // Zoom: locked (limits 1 to 1) except in zoom mode (0.3 to 3).
    void lockZoom();
    void unlockZoom();
    void resetZoom();
    void scrollViewDoubleTapped();
    void scrollViewTwoFingerTapped();
    void centerScrollViewContents();
    ui::View* viewForZoomingInScrollView(ui::ScrollView&) override { return pad_.get(); }
    void scrollViewDidZoom(ui::ScrollView&) override { centerScrollViewContents(); }
    void scrollViewDidEndDragging(ui::ScrollView& s, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& s) override;
    // The width picker ("Line width" with the wheel picker and "Done"); in edit mode the chosen width
    // is applied to the object being edited when the picker closes.
    void setLineWidth();
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 1; }
    int numberOfRowsInComponent(ui::PickerView&, int) override;
    std::string titleForRow(ui::PickerView&, int row, int) override;
    void didSelectRow(ui::PickerView&, int row, int) override;
    // The drawing-settings panel: colour, width, style and fill.
    static constexpr int kSwatchTag = 303, kHexTag = 304, kSliderTag = 305, kStyleTag = 306, kFillTag = 307,
                         kSaveTag = 308, kCancelTag = 309, kWidthTextTag = 310, kSettingsBoxTag = 333;
    void chosePaintStyle();
    void settingSave();
    void settingCancel();
    void sliderValueChanged();
    void segmentSwitch(int tag, int index);
    // A single tap on the settings panel at a point of the screen's view: beside the box it closes.
    void handleSingleTap(ui::Point inView);
    ui::View* drawSettingView() const { return drawSettingView_.get(); }
    // The colour picker, and its answer.
    void changedColor();
    void colorPickerSaved(ColorPickerController& picker) override;
    void colorPickerCancelled(ColorPickerController& picker) override;
    void closeColorPicker(ColorPickerController& picker);
    // The edit menu of a touched object ("Type": Line Width, Color, Cancel).
    void wb_edit(int index) override;
    int pickerType = 0;
    // The shape pop-up (line, brush, rectangle, circle, ellipse).
    void choseShapeMode();
    // A tap on the pop-up at a point of the scroll view: outside the box it closes.
    void tapOut(ui::Point inScrollView);
    ui::View* shapeSelectionView() const { return shapeSelectionView_.get(); }
    // The connection panel. While it shows, its participants list is asked of the relay's web
    // service when it opens and every kParticipantsRefresh seconds.
    static constexpr double kParticipantsRefresh = 9;
    void gotoManagerConnection();
    void backToDraw();
    void invite();
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;
    // The style ("Choice Style": Normal, Emboss, Blur) and fill ("Choice mode": Stroke, Fill,
    // Fill & Stroke) menus, reached from the More menu.
    static constexpr int kStyleSheetTag = 101, kFillSheetTag = 105;
    void changedStyle();
    void setFillMode();
    // A tap on the dimmed area above the held sheet closes it, choosing nothing.
    void actionTapOut(ui::Point inSheetWindow);
    ui::ActionSheet* heldSheet() const { return actionSheetChoose_.get(); }
    // The More menu, the group actions and their one handler.
    void moreAction();
    void groupAction() override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    // Writes the page as it shows (its frame size at scale 1) into the pictures folder and says
    // whether it was written. Returns the file, empty when it was not.
    std::string savePhoto();
    void newPage();
    void endNewSlide();
    // The carousel's items: one per page of the document at that index.
    void finishReloadCoverFlow(int documentIndex);
    size_t numberOfItemsInCarousel(ui::Carousel&) override;
    std::shared_ptr<ui::View> viewForItemAtIndex(ui::Carousel&, size_t index,
                                                 std::shared_ptr<ui::View> reusing) override;
    // The items stand a tenth farther apart than the cover flow's own spacing.
    double valueForOption(ui::Carousel&, ui::CarouselOption option, double value) override;

    // Text and pictures on the page: the text panel, the movable box and the photo picker.
    static constexpr int kTextFieldTag = 300, kFontButtonTag = 301, kSizeButtonTag = 302, kTextSaveTag = 306,
                         kTextCancelTag = 307, kTextSizeLabelTag = 310, kTextSliderTag = 311;
    // The fonts the font picker offers, the first one the page's own.
    static const std::vector<std::string>& fonts();
    void textSave();
    void textCancel();
    void fontChange();
    void textSizeChange();
    void textColorChanged();
    void textSliderValueChanged();
    // Hides the text panel, committing a text box that is showing.
    void hideTextInput();
    void chooseImageType() { loadPhoto(4); }
    void loadPhoto(int type);
    void didFinishPickingMediaWithInfo(ui::ImagePickerController& picker,
                                       const ui::ImagePickerMediaInfo& info) override;
    void imagePickerControllerDidCancel(ui::ImagePickerController& picker) override;
    void tarvickDidEndEditing(MovingEditTextView& box) override;
    // The page's report that a text is wanted: the text panel in front, as the Text tool shows it.
    void textInput() override;
    // Completes the box: its text or picture becomes an object of the page (or, for a picture of any
    // type but 4, the page's background) and goes to the group.
    void endImageEdit() override;
    // Sends the box's text, or its picture encoded small enough for the relay.
    void setImageInBackground();
    ui::View* textInputView() const { return textInputView_.get(); }
    MovingEditTextView* currentlyEditingView() const { return currentlyEditingView_.get(); }
    const WbRect& imageFrame() const { return imageFrame_; }
    int imageType = 4;

    // A page the group shares ("web_open"): shown over the page in a browser view (scripts run), with
    // a bar whose "Done" closes it. The browser is made the first time a page comes.
    void openWebPage(const std::string& url);
    void closeWebPage();
    ui::ScriptedWebView* webView() const { return webView_.get(); }
    ui::View* webPageView() const { return webPage_.get(); }

    // Parts, for the layer and tests.
    UIFGView* getCurrenPad() const { return pad_.get(); }
    ToolBox* mToolBox() const { return mToolBox_.get(); }
    ui::View* toolSeletedView() const { return toolSeletedView_.get(); }
    ui::Button* collapseBtn() const { return collapseBtn_.get(); }
    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    ui::Button* nextPageBtn() const { return nextPageBtn_.get(); }
    ui::Button* prevPageBtn() const { return prevPageBtn_.get(); }
    ui::Label* pageIndexLabel() const { return pageIndexLabel_.get(); }
    ui::Label* docNameLabel() const { return docNameLabel_.get(); }
    WbPageController* pages() const { return pages_.get(); }
    WhiteBoardSession* session() const { return session_.get(); }
    ui::View* pageNavigationView() const { return pageNavigationView_.get(); }
    DocumentListView* docList() const { return docList_.get(); }
    ui::Carousel* coverFlowDoc() const { return coverFlowDoc_.get(); }
    ui::Button* btnCover() const { return btnCover_.get(); }
    const std::vector<int>& itemsCoverFlow() const { return itemsCoverFlow_; }
    ui::View* connectionManagerView() const { return connectionManagerView_.get(); }
    ui::TextField* serverTxt() const { return serverTxt_.get(); }
    ui::Button* mBtnConnected() const { return mBtnConnected_.get(); }
    ui::Button* btnInvite() const { return btnInvite_.get(); }
    BuddyView* buddyListView() const { return buddyListView_.get(); }
    WbSessionViewHost* sessionHost() const { return host_.get(); }
    const WbSessionConfig& config() const { return config_; }

    // ToolBoxDelegate.
    void toolBox_SetPaintMode(int mode) override { setPaintMode(mode); }
    void toolBox_UndoTag(ToolBox&) override;
    void toolBox_RedoTag(ToolBox&) override;
    void toolBox_ClearAllTag(ToolBox&) override;
    void toolBox_NewPage(ToolBox&) override { newPage(); }
    void toolBox_GotoPage(ToolBox&) override { gotoPage(); }
    void toolBox_ConnectionManager(ToolBox&) override { gotoManagerConnection(); }
    void toolBox_More(ToolBox&) override { moreAction(); }
    void toolBox_choseShapeModeTag(ToolBox&) override { choseShapeMode(); }
    void toolBox_chosePaintStyle(ToolBox&) override { chosePaintStyle(); }
    void toolBox_SavePicture(ToolBox&) override { savePhoto(); }
    void toolBox_ReturnToCall(ToolBox&) override { returnToCall(); }
    void toolBox_hideTextInput(ToolBox&) override { hideTextInput(); }
    void toolBox_InsertPicture(ToolBox&) override { chooseImageType(); }

    // DrawingDelegate: the page's reports become commands to the group.
    void synDrawLine(const Values& v, const WbColor& c, float w, int s) override;
    void synDrawRect(const Values& v, const WbColor& c, float w, int s, int f) override;
    void synDrawCircle(const Values& v, const WbColor& c, float w, int s, int f) override;
    void synDrawEllipse(const Values& v, const WbColor& c, float w, int s, int f) override;
    void synBrush(const Values& v, const WbColor& c, float w, int s) override;
    void synERASE(const Values& v) override;
    void synUndoControl() override;
    void synRedoControl() override;
    void synMoving(int index, float x, float y) override;
    void synEditProperties(const WbColor& c, float w, int index) override;
    void synMarker(const Values& v) override;
    // The looks of Undo and Redo for `count` objects and the undo cursor `atIndex` (-1 and -2: at the
    // end): grey where there is nothing to undo or redo.
    void updateUndoUI(int count, int atIndex) override;

private:
    void buildPageWidgets();
    void buildNavigation();
    void buildConnectionPanel();
    void buildShapeSelection();
    void buildSettingsPanel();
    void buildTextPanel();
    void boxScrolling();
    void updateOkButton();
    void buildCurrentTool();
    void navigated();
    WbPageRef currentPageRef() const;
    void turnIntoLandscape();
    // "direct" with where the page rests now, to the group.
    void sendScrollPlace(ui::ScrollView& s);

    WbSessionConfig config_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<UIFGView> pad_;
    std::unique_ptr<WbPageController> pages_;
    // A chosen picture as the current page's background: kept in the whiteboard's folder under the
    // page's own name and shown behind the page; false when it could not be kept.
    bool placeBackgroundPicture(const std::string& bytes);
    void showTextPanel();
    std::unique_ptr<WbScreenReplayTarget> target_;
    std::unique_ptr<WbSessionViewHost> host_;
    std::unique_ptr<WhiteBoardSession> session_;
    std::unique_ptr<WhiteBoardCommands> commands_;
    std::shared_ptr<ToolBox> mToolBox_;
    std::shared_ptr<ui::View> toolSeletedView_;
    std::shared_ptr<ui::Button> collapseBtn_, nextPageBtn_, prevPageBtn_;
    std::shared_ptr<ui::Label> pageIndexLabel_, docNameLabel_;
    std::shared_ptr<foundation::Timer> markTimer_, newSlideTimer_, participantsTimer_;
    std::shared_ptr<ui::View> pageNavigationView_;
    std::shared_ptr<DocumentListView> docList_;
    std::shared_ptr<ui::Carousel> coverFlowDoc_;
    std::shared_ptr<ui::Button> btnCover_;
    std::vector<int> itemsCoverFlow_;
    std::string coverFlowDocument_; // whose pages the carousel shows
    std::shared_ptr<ui::View> connectionManagerView_;
    std::shared_ptr<ui::TextField> serverTxt_;
    std::shared_ptr<ui::Button> mBtnConnected_, btnInvite_;
    std::shared_ptr<BuddyView> buddyListView_;
    std::shared_ptr<ui::ActionSheet> actionSheetChoose_;
    std::shared_ptr<ui::View> shapeSelectionView_;
    std::shared_ptr<ui::PickerView> pickerView_;
    std::shared_ptr<ui::View> drawSettingView_;
    std::shared_ptr<ColorPickerController> colorPicker_;
    std::shared_ptr<ui::View> textInputView_;
    std::shared_ptr<MovingEditTextView> currentlyEditingView_;
    ui::Image currentImage_;
    WbRect imageFrame_{50, 50, 200, 200};
    std::shared_ptr<ui::ImagePickerController> imagePicker_;
    std::shared_ptr<ui::View> webPage_; // the bar and the browser
    std::shared_ptr<ui::ScriptedWebView> webView_;
};

} // namespace zavrel::whiteboard
