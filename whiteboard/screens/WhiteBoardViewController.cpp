#include "whiteboard/screens/WhiteBoardViewController.h"

#include <cmath>

#include "kit/base/tsk_debug.h"
#include "platform/ui/Font.h"
#include "platform/ui/Ui.h"
#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/screens/WBData.h"
#include "whiteboard/screens/WbToolImages.h"

namespace zavrel::whiteboard {

namespace {

struct ToolLook {
    int mode;
    const char* image;
    const char* label;
};
// The current-tool button's picture and caption for each tool that has one.
constexpr ToolLook kToolLooks[] = {
    {0, "line_s3", "Line"},           {1, "brush_s3", "Brush"},   {2, "easer_s3", "Eraser"},
    {3, "rectangle_s3", "Rectangle"}, {4, "circle_s3", "Circle"}, {5, "ellipse_s3", "Ellipse"},
    {7, "hand_s3", "Move"},           {10, "zoom_in_s3", "Zoom"}, {13, "mark_s3", "Mark"}};

constexpr double kToolBarHeight = 50, kToolBarContent = 460;

std::shared_ptr<ui::Button> imageButton(const ui::Rect& frame, const std::string& image) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setBackgroundImage(wbToolImage(image));
    return b;
}

} // namespace

WhiteBoardViewController::WhiteBoardViewController(WbSessionConfig account) : config_(std::move(account)) {}

WhiteBoardViewController::~WhiteBoardViewController() {
    if (markTimer_) markTimer_->invalidate();
    if (session_) session_->detachHost();
    // The session's threads end before what they reach goes.
    commands_.reset();
    session_.reset();
    if (pad_) pad_->setDrawwingDelegate(nullptr);
    if (mToolBox_) mToolBox_->setToolBoxDelegate(nullptr);
}

void WhiteBoardViewController::loadView() {
    auto v = std::make_shared<ui::View>(ui::Rect(0, 0, W, kHeight));
    v->setBackgroundColor(ui::Color::white());
    setView(v);
}

void WhiteBoardViewController::viewDidLoad() {
    ui::View& root = *view();
    scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, W, kHeight));
    scrollView_->setContentSize({900, 750});
    scrollView_->setScrollEnabled(false);
    root.addSubview(scrollView_);
    pad_ = std::make_shared<UIFGView>(ui::Rect(0, 0, 900, 750));
    pad_->setDrawwingDelegate(this);
    scrollView_->addSubview(pad_);
    pages_ = std::make_unique<WbPageController>(*pad_);
    target_ = std::make_unique<WbScreenReplayTarget>(*pages_);
    pages_->navigated = [this] { navigated(); };

    mToolBox_ = std::make_shared<ToolBox>(ui::Rect(0, 0, W - 48, kToolBarHeight));
    mToolBox_->setController(this);
    mToolBox_->setToolBoxDelegate(this);
    root.addSubview(mToolBox_);

    WBData::resetInstance();
    markTimer_ = foundation::Timer::scheduledTimer(1.0, true, ui::tiedTo(*this, [this](foundation::Timer&) {
                                                       if (pad_) pad_->mainPad().markBlind();
                                                   }));
    buildPageWidgets();
    buildCurrentTool();
    // Starts slid out: only the current-tool button shows.
    mToolBox_->setContentSize({std::max(kToolBarContent, mToolBox_->contentEnd()), kToolBarHeight});
    mToolBox_->setFrame(ui::Rect(560, 0, W - 48, kToolBarHeight));
    setPaintMode(7);
    host_ = std::make_unique<WbSessionViewHost>(root);
    host_->onReturnToCall = [this] { returnToCall(); };
}

void WhiteBoardViewController::buildCurrentTool() {
    ui::View& root = *view();
    const ui::Rect at(W - 48, 0, 48, kToolBarHeight);
    auto backdrop = std::make_shared<ui::ImageView>(wbToolImage("wb_tool_bg.png"));
    backdrop->setFrame(at);
    backdrop->setAlpha(0.8);
    root.addSubview(backdrop);
    collapseBtn_ = imageButton(ui::Rect(W - 48, 3, 44, 44), "collapse_tool");
    collapseBtn_->addTarget(
        *this, [this] { collapseTool(); }, ui::TouchUpInside);
    root.addSubview(collapseBtn_);

    toolSeletedView_ = std::make_shared<ui::View>(at);
    toolSeletedView_->setBackgroundColor(ui::Color::clear());
    auto bg = std::make_shared<ui::ImageView>(wbToolImage("wb_tool_bg.png"));
    bg->setFrame(ui::Rect(0, 0, 48, kToolBarHeight));
    bg->setAlpha(0.8);
    toolSeletedView_->addSubview(bg);
    auto button = imageButton(ui::Rect(5, 3, 35, 35), "hand_s3");
    button->setTag(kToolButtonTag);
    button->addTarget(
        *this, [this] { expandTool(); }, ui::TouchUpInside);
    toolSeletedView_->addSubview(button);
    auto label = std::make_shared<ui::Label>(ui::Rect(3, 38, 39, 12));
    label->setTag(kToolLabelTag);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::lightGray());
    label->setFont(ui::Font::boldSystemFont(8));
    label->setBackgroundColor(ui::Color::clear());
    label->setText(ui::localized("Move"));
    toolSeletedView_->addSubview(label);
    root.addSubview(toolSeletedView_);
}

void WhiteBoardViewController::buildPageWidgets() {
    ui::View& root = *view();
    docNameLabel_ = std::make_shared<ui::Label>(ui::Rect(68, 172, 200, 40));
    docNameLabel_->setTextColor(ui::Color::white());
    docNameLabel_->setFont(ui::Font::italicSystemFont(20));
    docNameLabel_->setBackgroundColor(ui::Color::clear());
    docNameLabel_->setText("base");
    docNameLabel_->setHidden(true);
    root.addSubview(docNameLabel_);
    nextPageBtn_ = imageButton(ui::Rect(W - 45, 100, 40, 40), "next_page");
    nextPageBtn_->addTarget(
        *this, [this] { nextPage(); }, ui::TouchUpInside);
    root.addSubview(nextPageBtn_);
    prevPageBtn_ = imageButton(ui::Rect(5, 100, 40, 40), "prev_page");
    prevPageBtn_->addTarget(
        *this, [this] { prevPage(); }, ui::TouchUpInside);
    root.addSubview(prevPageBtn_);
    pageIndexLabel_ = std::make_shared<ui::Label>(ui::Rect(0, 0, 40, 20));
    pageIndexLabel_->setText("1");
    pageIndexLabel_->setBackgroundColor(ui::Color::clear());
    pageIndexLabel_->setTextAlignment(ui::TextAlignment::Center);
    pageIndexLabel_->setFont(ui::Font::systemFont(20));
    root.addSubview(pageIndexLabel_);
}

void WhiteBoardViewController::turnIntoLandscape() {
    ui::View* v = view();
    ui::View* parent = v->superview();
    if (!parent) return;
    const ui::Rect b = parent->bounds();
    if (b.width() >= b.height()) return;
    ui::View::performWithoutAnimation([&] {
        v->setTransform({});
        v->setAutoresizingMask(ui::AutoresizingNone);
        v->setFrame(ui::Rect((b.width() - W) / 2, (b.height() - kHeight) / 2, W, kHeight));
        v->setTransform(ui::AffineTransform::makeRotation(M_PI / 2));
    });
}

void WhiteBoardViewController::viewWillAppear(bool) {
    if (!session_) {
        session_ = std::make_unique<WhiteBoardSession>(config_, *target_, host_.get());
        commands_ = std::make_unique<WhiteBoardCommands>(*session_, [this] { return currentPageRef(); });
        pages_->doFrameProcess = [s = session_.get()](const std::string& text) { s->replayText(text); };
        pages_->documentsSynchronised = [s = session_.get()] { s->documentsSynchronised(); };
    }
    turnIntoLandscape();
    if (navigationController() && WBData::getInstance().isLogOut) {
        if (session_->isConnected()) connect();
        pages_->documents().clear();
        WBData::resetInstance();
        WBData::getInstance().isLogOut = false;
    }
}

void WhiteBoardViewController::viewDidAppear(bool) {
    // The presentation has placed the view by now: it turns if it stands upright.
    turnIntoLandscape();
    session_->appear();
}

void WhiteBoardViewController::viewWillDisappear(bool) {
    if (session_ && session_->isConnected() && isFromMessage && !isPauseOnly) {
        connect();
        isFromMessage = false;
    }
    isPauseOnly = false;
}

void WhiteBoardViewController::exit() {
    if (session_) session_->exit();
    if (markTimer_) markTimer_->invalidate();
    markTimer_.reset();
}

void WhiteBoardViewController::returnToCall() {
    if (onClose) return onClose();
    if (presentingViewController())
        dismissViewController(true);
    else if (navigationController())
        navigationController()->popViewController(true);
}

void WhiteBoardViewController::connect() {
    if (!session_) return;
    if (session_->isConnected()) {
        session_->disconnectButton();
        if (markTimer_) markTimer_->invalidate();
        markTimer_.reset();
    } else {
        TSK_DEBUG_INFO("whiteboard: a new group is asked for from the connection panel");
    }
}

WbPageRef WhiteBoardViewController::currentPageRef() const {
    const DocumentObj* d = pages_->documents().document(pages_->documents().currDocument());
    return WbPageRef{d ? d->documentId : "base", pages_->documents().currPage() + 1};
}

void WhiteBoardViewController::navigated() {
    WbDocuments& docs = pages_->documents();
    const DocumentObj* d = docs.currentDocument();
    pageIndexLabel_->setText(std::to_string(docs.currPage() + 1));
    docNameLabel_->setText(d ? d->documentName : "");
    prevPageBtn_->setHidden(docs.currPage() == 0);
    nextPageBtn_->setHidden(!d || d->numberOfPage() <= docs.currPage() + 1);
}

void WhiteBoardViewController::nextPage() {
    const DocumentObj* d = pages_->documents().currentDocument();
    if (!d || !commands_ || d->numberOfPage() <= pages_->documents().currPage() + 1) return;
    commands_->navigate(d->documentId, pages_->documents().currPage() + 2);
}

void WhiteBoardViewController::prevPage() {
    const DocumentObj* d = pages_->documents().currentDocument();
    if (!d || !commands_ || pages_->documents().currPage() == 0) return;
    commands_->navigate(d->documentId, pages_->documents().currPage());
}

void WhiteBoardViewController::setSelectedTool(int mode) {
    for (const auto& look : kToolLooks) {
        if (look.mode != mode) continue;
        if (auto* b = dynamic_cast<ui::Button*>(toolSeletedView_->viewWithTag(kToolButtonTag)))
            b->setBackgroundImage(wbToolImage(look.image));
        if (auto* l = dynamic_cast<ui::Label*>(toolSeletedView_->viewWithTag(kToolLabelTag)))
            l->setText(ui::localized(look.label));
    }
}

void WhiteBoardViewController::setPaintMode(int mode) {
    setSelectedTool(mode);
    if (mode != kModeZoom) {
        if (mode == kModeMark) {
            if (commands_) commands_->synMarker(nullptr);
            if (!markTimer_)
                markTimer_ = foundation::Timer::scheduledTimer(
                    1.0, true,
                    ui::tiedTo(*this, [this](foundation::Timer&) { pad_->mainPad().markBlind(); }));
        }
        scrollView_->setScrollEnabled(mode == 7);
    }
    if (mode == 8) return; // the text panel
    pad_->mainPad().setPaintMode(mode);
    WBData::getInstance().paintMode = mode;
}

void WhiteBoardViewController::setLineColor(const WbColor& color) {
    pad_->mainPad().setMLineColor(color);
    WBData::getInstance().lineColor = color;
}

void WhiteBoardViewController::expandTool() {
    ui::View::animate(0.2, [this] {
        ui::Rect f = mToolBox_->frame();
        f.origin.x = 0;
        mToolBox_->setFrame(f);
    });
    toolSeletedView_->setHidden(true);
    ui::Rect f = pageIndexLabel_->frame();
    f.origin.y += kToolBarHeight;
    pageIndexLabel_->setFrame(f);
}

void WhiteBoardViewController::collapseTool() {
    ui::View::animate(0.4, [this] {
        ui::Rect f = mToolBox_->frame();
        f.origin.x = 580;
        mToolBox_->setFrame(f);
    });
    toolSeletedView_->setHidden(false);
    ui::Rect f = pageIndexLabel_->frame();
    f.origin.y -= kToolBarHeight;
    pageIndexLabel_->setFrame(f);
}

bool WhiteBoardViewController::toolBarShown() const {
    return mToolBox_->frame().origin.x < W - 48;
}

void WhiteBoardViewController::toolBox_UndoTag(ToolBox&) {
    pad_->mainPad().model().undo();
}

void WhiteBoardViewController::toolBox_RedoTag(ToolBox&) {
    pad_->mainPad().model().redo();
}

void WhiteBoardViewController::toolBox_ClearAllTag(ToolBox&) {
    if (commands_) commands_->clear();
    pad_->mainPad().model().clear();
}

void WhiteBoardViewController::toolBox_NewPage(ToolBox&) {
    if (commands_) commands_->newPage();
}

// The page's reports, as commands to the group.
void WhiteBoardViewController::synDrawLine(const Values& v, const WbColor& c, float w, int s) {
    if (commands_) commands_->synDrawLine(v, c, w, s);
}
void WhiteBoardViewController::synDrawRect(const Values& v, const WbColor& c, float w, int s, int f) {
    if (commands_) commands_->synDrawRect(v, c, w, s, f);
}
void WhiteBoardViewController::synDrawCircle(const Values& v, const WbColor& c, float w, int s, int f) {
    if (commands_) commands_->synDrawCircle(v, c, w, s, f);
}
void WhiteBoardViewController::synDrawEllipse(const Values& v, const WbColor& c, float w, int s, int f) {
    if (commands_) commands_->synDrawEllipse(v, c, w, s, f);
}
void WhiteBoardViewController::synBrush(const Values& v, const WbColor& c, float w, int s) {
    if (commands_) commands_->synBrush(v, c, w, s);
}
void WhiteBoardViewController::synERASE(const Values& v) {
    if (commands_) commands_->synERASE(v);
}
void WhiteBoardViewController::synUndoControl() {
    if (commands_) commands_->synUndoControl();
}
void WhiteBoardViewController::synRedoControl() {
    if (commands_) commands_->synRedoControl();
}
void WhiteBoardViewController::synMoving(int index, float x, float y) {
    if (commands_) commands_->synMoving(index, x, y);
}
void WhiteBoardViewController::synEditProperties(const WbColor& c, float w, int index) {
    if (commands_) commands_->synEditProperties(c, w, index);
}
void WhiteBoardViewController::synMarker(const Values& v) {
    if (commands_) commands_->synMarker(&v);
}

} // namespace zavrel::whiteboard
