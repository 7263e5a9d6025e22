// View controllers, modal presentation, navigation and tab bar controllers.
#include "platform/ui/ViewController.h"

#include "kit/base/tsk_debug.h"
#include "platform/ui/Control.h"
#include "platform/ui/MoreListPrivate.h"
#include "platform/ui/OverlaysPrivate.h"
#include "platform/ui/SceneHostPrivate.h"
#include "platform/ui/ScreenInFront.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewPrivate.h"
#include "platform/ui/Window.h"

namespace ui {

Responder* controllerResponder(ViewController* vc) {
    return vc;
}

// A view in the tree passes events to its superview. Without one, the controller hands on to its
// presenter and then to its parent, and null ends the chain.
Responder* ViewController::nextResponder() const {
    if (view_ && view_->superview()) return view_->superview();
    if (presenting_) return presenting_;
    return parent_;
}

namespace {
// Heights are in points and kTransition is in seconds.
constexpr double kNavBarHeight = 44;
constexpr double kToolbarHeight = 44;
constexpr double kTabBarHeight = 49;
constexpr double kTransition = 0.3;
} // namespace

// ---- ViewController

ViewController::ViewController() = default;

// The view is shared and may outlive its controller, and its layout hook holds a bare this, so
// both links are cut here. The check on controller leaves the view alone if another controller has
// claimed it since.
ViewController::~ViewController() {
    indicatorFollowsScreen(*this, true);
    if (view_ && view_->d()->controller == this) {
        view_->d()->controller = nullptr;
        view_->d()->layoutHook = nullptr;
    }
    // parent_ is a plain pointer and children may be held elsewhere, so each must forget this
    // parent before it is gone.
    for (auto& c : children_)
        c->parent_ = nullptr;
    if (presented_) {
        // A landscape screen whose presenter goes without dismissing it (a call page torn down)
        // gives the window its upright shape back, unless another landscape screen still shows.
        presented_->presenting_ = nullptr;
        if (presented_->wantsLandscape()) screenShapeFollowsScreens(presented_.get());
    }
}

// Loads the view on first use. While loading_ is set, a call to view() from inside loadView
// returns what is there so far, perhaps null, instead of starting a second load. viewDidLoad runs
// last, with view_ set and loading_ cleared, so it may call view() freely.
View* ViewController::view() {
    if (!view_ && !loading_) {
        loading_ = true;
        loadView();
        // An override of loadView that sets no view still ends up with a plain one.
        if (!view_) setView(std::make_shared<View>(screenBounds()));
        loading_ = false;
        viewDidLoad();
    }
    return view_.get();
}

std::shared_ptr<View> ViewController::viewPtr() {
    view();
    return view_;
}

bool ViewController::isViewLoaded() const {
    return view_ != nullptr;
}

// Ties the view to this controller. The hook captures a bare this, so whoever parts the two must
// clear it, as setView and the destructor do. Child views are placed after viewWillLayoutSubviews,
// so frames can depend on what that callback changed.
void ViewController::attachView(const std::shared_ptr<View>& v) {
    v->d()->controller = this;
    v->d()->layoutHook = [this](bool before) {
        if (before) {
            viewWillLayoutSubviews();
            layoutChildViews();
        } else {
            viewDidLayoutSubviews();
        }
    };
}

// The old view is released only if it still names this controller. Setting null leaves nothing
// loaded, so the next view() loads afresh.
void ViewController::setView(std::shared_ptr<View> v) {
    if (view_ && view_->d()->controller == this) {
        view_->d()->controller = nullptr;
        view_->d()->layoutHook = nullptr;
    }
    view_ = std::move(v);
    if (view_) attachView(view_);
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(screenBounds());
    v->setBackgroundColor(Color::white());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    setView(v);
}

void ViewController::setEditing(bool editing, bool) {
    editing_ = editing;
}

// The navigation item follows each change, but an existing tab item takes the title only while its
// own is empty. With an untitled tab item, setTitle("A") and then setTitle("B") leave the tab at
// "A" and the navigation bar at "B".
void ViewController::setTitle(const std::string& t) {
    title_ = t;
    navigationItem_.setTitle(t);
    if (tabBarItem_ && tabBarItem_->title().empty()) tabBarItem_->setTitle(t);
}

TabBarItem& ViewController::tabBarItem() {
    return *tabBarItemPtr();
}

// Made on first use with the title of that moment. Shared, because the tab bar's item list holds
// it too.
std::shared_ptr<TabBarItem> ViewController::tabBarItemPtr() {
    if (!tabBarItem_) {
        tabBarItem_ = std::make_shared<TabBarItem>();
        tabBarItem_->setTitle(title_);
    }
    return tabBarItem_;
}

// The items reach the toolbar now only if this screen is on top of a loaded stack. Otherwise they
// wait in toolbarItems_ until refreshBars runs with this screen on top. Testing isViewLoaded first
// matters, since toolbar() would force a load.
void ViewController::setToolbarItems(std::vector<BarButtonItemPtr> items, bool) {
    toolbarItems_ = std::move(items);
    if (auto* nav = navigationController(); nav && nav->topViewController() == this && nav->isViewLoaded())
        nav->toolbar()->setItems(toolbarItems_);
}

// The search starts at the parent, so a navigation controller asking for its own gets an enclosing
// one or null, not itself.
NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* n = dynamic_cast<NavigationController*>(p)) return n;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* t = dynamic_cast<TabBarController*>(p)) return t;
    return nullptr;
}

// Adding a child again to the same parent does nothing, which setViewControllers relies on for
// screens that stay in the stack. A child of another parent leaves that one first, so it is in one
// children_ list at a time. willMoveToParentViewController runs while parent_ is still unset.
void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this || child->parent_ == this) return;
    if (child->parent_) child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* p = parent_;
    if (!p) return;
    // children_ may hold the last reference, so without this the erase could destroy the
    // controller in the middle of its own method. It needs the controller to be owned by a
    // shared_ptr.
    auto keep = shared_from_this();
    auto& c = p->children_;
    c.erase(std::remove_if(c.begin(), c.end(), [&](auto& x) { return x.get() == this; }), c.end());
    parent_ = nullptr;
    didMoveToParentViewController(nullptr);
}

ViewController* ViewController::rootAncestor() {
    ViewController* v = this;
    while (v->parent_)
        v = v->parent_;
    return v;
}

// Starts appearing or disappearing; endAppearanceTransition finishes it. A second begin in the
// same direction is ignored. One in the opposite direction takes over midway: begin(true),
// begin(false) and two ends give viewWillAppear, viewWillDisappear and a single viewDidDisappear,
// as the second end finds nothing under way.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // The view is loaded before any callback, and loading may also put a child's view in place,
    // which the loop below then finds.
    view();
    if (appearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        appearance_ = Appearance::Appearing;
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
    }
    lastAnimated_ = animated;
    // A callback may drop the last reference to this screen. lock() on the weak pointer gives
    // null, where shared_from_this would throw, if no shared_ptr owns it.
    auto keep = weak_from_this().lock();
    if (appearing) {
        viewWillAppear(animated);
    } else {
        screenInterrupted();
        viewWillDisappear(animated);
    }
    // Iterates over a copy because callbacks may add or remove children. Only children whose
    // loaded view lies inside this one are told, so the covered screens of a navigation stack hear
    // nothing.
    auto children = children_;
    for (auto& c : children)
        if (c->view_ && c->view_->isDescendantOf(view_.get()))
            c->beginAppearanceTransition(appearing, animated);
}

// Goes through children whether or not they are on screen, and then through the presented screen.
// Lists and pointers are copied first, since screenInterrupted may change them.
void ViewController::interruptScreens() {
    if (!view_) return; // never loaded: nothing of it runs
    auto keep = weak_from_this().lock();
    screenInterrupted();
    auto children = children_;
    for (auto& c : children)
        c->interruptScreens();
    if (auto presented = presented_) presented->interruptScreens();
}

// Finishes what beginAppearanceTransition started, reporting the animated flag saved there. With
// nothing under way it returns early, so an unpaired call is harmless.
void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        viewDidAppear(lastAnimated_);
        takeKeyboardForTyping();
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(lastAnimated_);
    } else {
        return;
    }
    indicatorFollowsScreen(*this, false);
    auto children = children_;
    // Children are chosen by state and not by where their views are, because a view may have left
    // the tree since the begin and its controller still has to get its end.
    for (auto& c : children)
        if (c->appearance_ == Appearance::Appearing || c->appearance_ == Appearance::Disappearing)
            c->endAppearanceTransition();
}

namespace {
// True just while takeKeyboardForTyping makes a field first responder, so code run by that call
// can tell a handed-over keyboard from a field the person chose.
bool g_handingKeyboard = false;
} // namespace

bool ViewController::isHandingKeyboard() {
    return g_handingKeyboard;
}

void ViewController::takeKeyboardForTyping() {
    View* field = fieldForTyping();
    // The state is tested again because viewDidAppear has just run and may already have started to
    // take this screen away.
    if (!field || appearance_ != Appearance::Appeared || !field->window() || field->isHidden()) return;
    // A field of this screen that already types (one the person clicked) keeps the keyboard.
    if (View* typing = View::firstResponder(); typing && view_ && typing->isDescendantOf(view_.get())) return;
    g_handingKeyboard = true;
    field->becomeFirstResponder();
    g_handingKeyboard = false;
}

// One child that wants landscape, at any depth, is enough, whether or not it is the one showing.
bool ViewController::wantsLandscape() const {
    if (landscapeOnly_) return true;
    for (const auto& c : children_)
        if (c->wantsLandscape()) return true;
    return false;
}

namespace {
// Where a presented screen goes: the window of the presenter, else the top of its view tree.
View* presentationContainer(View* v) {
    if (Window* w = v->window()) return w;
    while (v->superview())
        v = v->superview();
    return v;
}
} // namespace

// The whole controller tree presents, not the single screen: if A sits in a stack inside tabs T, A
// presenting B sets T's presented_ to B. A host presents one screen at a time, so a further screen
// C has to be presented from B, which is its own root. A refused call does not run completion.
void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc || vc.get() == this) return;
    ViewController* host = rootAncestor();
    if (host->presented_ || vc->presenting_) {
        TSK_DEBUG_WARN("ViewController: already presenting; the new screen is not shown");
        return;
    }
    View* container = presentationContainer(host->view());
    // Both links are set before viewPtr() loads the view, so viewDidLoad already finds the
    // presenter.
    host->presented_ = vc;
    vc->presenting_ = host;
    vc->beingPresented_ = true;
    auto v = vc->viewPtr();
    // Comes before the bounds are read, so that the start and end frames below use the container
    // as it is after the turn.
    if (vc->wantsLandscape() && dynamic_cast<Window*>(container)) setScreenLandscape(true);
    const Rect b = container->bounds();
    // Read once, before the begin calls change the state, and carried into the completion so that
    // begins and ends stay paired.
    const bool visible = host->isVisible();
    if (visible) {
        vc->beginAppearanceTransition(true, animated);
        host->beginAppearanceTransition(false, animated);
    }
    // Sets the starting look, which must not animate itself. In a container 480 high, a covering
    // screen starts at y = 480 and slides to 0; the other styles start in place at alpha 0.
    View::performWithoutAnimation([&] {
        v->setFrame(animated && vc->transition_ == ModalTransitionStyle::CoverVertical
                        ? b.offsetBy(0, b.height())
                        : b);
        if (animated && vc->transition_ != ModalTransitionStyle::CoverVertical) v->setAlpha(0);
    });
    container->addSubview(v);
    // Touches still down began on the screen that is now being covered.
    touch::cancelAll();
    // Weak, so a pending animation does not keep either controller alive. One that is gone by then
    // just misses its callbacks, and completion still runs.
    std::weak_ptr<ViewController> weakVc = vc;
    std::weak_ptr<ViewController> weakHost = host->weak_from_this();
    View::animate(
        animated ? kTransition : 0,
        [v, b] {
            v->setFrame(b);
            v->setAlpha(1);
        },
        [weakVc, weakHost, completion, visible](bool) {
            auto vc = weakVc.lock();
            if (vc) vc->beingPresented_ = false;
            if (visible) {
                // The host's viewDidDisappear comes before the new screen's viewDidAppear, and
                // completion runs after both.
                if (auto h = weakHost.lock()) h->endAppearanceTransition();
                if (vc) vc->endAppearanceTransition();
            }
            if (completion) completion();
        });
}

// Finds the presenter in three steps: this controller, then its root ancestor, then whoever
// presented that root. A screen B in a presented stack N, with nothing presented by either, thus
// ends at N's presenter and dismisses N with B in it. If nothing is presented, completion still
// runs.
void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    ViewController* p = this;
    if (!p->presented_) {
        p = rootAncestor();
        if (!p->presented_) p = p->presenting_;
    }
    if (!p || !p->presented_) {
        if (completion) completion();
        return;
    }
    // A strong copy that the completion holds too, because clearing presented_ there may drop the
    // presenter's reference while vc is still needed.
    auto vc = p->presented_;
    if (vc->presented_) vc->dismissViewController(false); // what it presents goes first
    vc->beingDismissed_ = true;
    // Read after the nested dismissal, which may have given vc its appearing callbacks again.
    const bool visible = vc->isVisible();
    if (visible) {
        vc->beginAppearanceTransition(false, animated);
        p->beginAppearanceTransition(true, animated);
    }
    auto v = vc->viewPtr();
    touch::cancelAll();
    if (View* fr = View::firstResponder(); fr && fr->isDescendantOf(v.get())) fr->resignFirstResponder();
    // The resting frame is kept for the completion. The slide moves the view down by its own
    // height, and the view has to be back in place and opaque if it is presented again.
    const Rect f = v->frame();
    const bool slide = vc->transition_ == ModalTransitionStyle::CoverVertical;
    std::weak_ptr<ViewController> weakP = p->weak_from_this();
    View::animate(
        animated ? kTransition : 0,
        [v, f, slide] {
            if (slide)
                v->setFrame(f.offsetBy(0, f.height()));
            else
                v->setAlpha(0);
        },
        [vc, v, weakP, completion, visible, f](bool) {
            v->removeFromSuperview();
            if (vc->wantsLandscape()) screenShapeFollowsScreens(vc.get());
            View::performWithoutAnimation([&] {
                v->setFrame(f);
                v->setAlpha(1);
            });
            vc->beingDismissed_ = false;
            vc->presenting_ = nullptr;
            auto p = weakP.lock();
            // By now the presenter may hold a different screen, which must not be cleared by this
            // one's late completion.
            if (p && p->presented_ == vc) p->presented_.reset();
            if (visible) {
                vc->endAppearanceTransition();
                if (p) p->endAppearanceTransition();
            }
            if (completion) completion();
        });
}

// ---- NavigationController

namespace {
// A container controller's view: white, filling the screen, with the view its children go into.
std::shared_ptr<View> containerView(std::shared_ptr<View>& container) {
    // The container goes in first, so bars that the caller adds afterwards lie over the content.
    // It is returned through the reference parameter, and the outer view is the result.
    auto v = std::make_shared<View>(screenBounds());
    v->setBackgroundColor(Color::white());
    v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    container = std::make_shared<View>(v->bounds());
    container->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->addSubview(container);
    return v;
}
} // namespace

NavigationController::NavigationController() = default;

NavigationController::NavigationController(ViewControllerPtr root) {
    // With no view loaded, setViewControllers just records the stack and returns before the
    // transition, which needs the shared owner that does not exist during construction.
    if (root) setViewControllers({std::move(root)});
}

// Builds the content container first and the bars over it. Hidden flags set before loading take
// effect here.
void NavigationController::loadView() {
    auto v = containerView(container_);
    bar_ = std::make_shared<NavigationBar>();
    bar_->setFrame(Rect(0, 0, v->bounds().width(), kNavBarHeight));
    bar_->setHidden(barHidden_);
    bar_->onBack = [this] { goBack(true); };
    v->addSubview(bar_);
    toolbar_ = std::make_shared<Toolbar>(
        Rect(0, v->bounds().height() - kToolbarHeight, v->bounds().width(), kToolbarHeight));
    toolbar_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    toolbar_->setHidden(toolbarHidden_);
    v->addSubview(toolbar_);
    // Must come before the top screen loads: if its viewDidLoad calls setToolbarItems, that call
    // checks that this controller's view is loaded.
    setView(v);
    // Screens stacked before loading get their view placed here without a transition. Their
    // appearance callbacks come from beginAppearanceTransition on this controller, which loads the
    // view first and then passes the call on to children inside it.
    if (ViewController* top = topViewController()) {
        container_->addSubview(top->viewPtr());
        refreshBars();
    }
}

ViewController* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

// A screen presented by this controller wins, then one presented by the top screen, then the top
// screen itself, which is null for an empty stack.
ViewController* NavigationController::visibleViewController() const {
    if (presentedViewController()) return presentedViewController();
    ViewController* top = topViewController();
    return top && top->presentedViewController() ? top->presentedViewController() : top;
}

NavigationBar* NavigationController::navigationBar() {
    view();
    return bar_.get();
}

Toolbar* NavigationController::toolbar() {
    view();
    return toolbar_.get();
}

// The room between the bars. In a 320 by 480 container with the navigation bar shown, the result
// starts at y = 44 and is 436 high, or 392 with the toolbar as well. The height stops at zero if
// the bars need more than there is. Before loading, it is the screen's bounds.
Rect NavigationController::contentFrame() const {
    if (!container_) return screenBounds();
    const Rect b = container_->bounds();
    const double top = barHidden_ ? 0 : kNavBarHeight;
    const double bottom = toolbarHidden_ ? 0 : kToolbarHeight;
    return Rect(0, top, b.width(), std::max(0.0, b.height() - top - bottom));
}

// Title and action count only together: if either is missing, both are cleared, and select() uses
// that to remove the button. The title line must come first, because the next one moves back away.
void NavigationController::setRootBack(const std::string& title, std::function<void()> back) {
    rootBackTitle_ = back ? title : std::string();
    rootBack_ = title.empty() ? nullptr : std::move(back);
    refreshBars();
}

// Pops if there is something to pop; on the root it runs the action from setRootBack. The result
// tells whether either happened.
bool NavigationController::goBack(bool animated) {
    if (stack_.size() > 1) return popViewController(animated) != nullptr;
    if (!rootBack_) return false;
    // The call may take this stack off the screen: keep what it needs.
    auto back = rootBack_;
    back();
    return true;
}

// Ends by asking an enclosing tab bar controller to lay out, since the top screen decides whether
// the tab bar shows and so how tall this view is. layoutChildViews leaves that step out, so a
// layout pass started by the tabs does not call back up to them.
void NavigationController::layoutContent() {
    if (!container_) return;
    if (ViewController* top = topViewController(); top && top->isViewLoaded())
        top->view()->setFrame(contentFrame());
    if (TabBarController* tabs = tabBarController()) tabs->layoutContent();
}

void NavigationController::layoutChildViews() {
    if (!container_) return;
    // A running push or pop moves the views itself; only a stale model frame is mended.
    if (ViewController* top = topViewController();
        top && top->isViewLoaded() && top->view()->frame() != contentFrame())
        top->view()->setFrame(contentFrame());
}

// Brings both bars in line with the top of the stack, so it has to follow each change of stack_.
// Before loading it does nothing, and loadView calls it later.
void NavigationController::refreshBars() {
    if (!bar_) return;
    // Stacked screens lose their observers first, so one that a push has just covered no longer
    // redraws the bar.
    for (auto& vc : stack_)
        vc->navigationItem().setObserver({});
    ViewController* top = topViewController();
    if (!top) {
        bar_->showItem(nullptr, {}, nullptr);
        return;
    }
    // The back button is named after the screen below, or "Back" if that has no title. On the root
    // it takes the title from setRootBack, which is empty if none was set.
    ViewController* below = stack_.size() > 1 ? stack_[stack_.size() - 2].get() : nullptr;
    std::string backTitle;
    BarButtonItemPtr backItem;
    if (below) {
        backTitle =
            below->navigationItem().title().empty() ? localized("Back") : below->navigationItem().title();
        backItem = below->navigationItem().backBarButtonItem();
    } else {
        backTitle = rootBackTitle_;
    }
    bar_->showItem(&top->navigationItem(), backTitle, backItem);
    // The item belongs to a screen that may outlive this controller, so the bare this is used only
    // after the weak pointer shows that it still exists.
    std::weak_ptr<ViewController> weak = weak_from_this();
    top->navigationItem().setObserver([this, weak] {
        if (weak.lock()) refreshBars();
    });
    toolbar_->setItems(top->toolbarItems());
    layoutContent();
}

// Slides between two screens after the caller has updated stack_, the container and the bars. With
// a width of 300, a push brings the new screen from x = 300 to 0 while the old one goes to -100. A
// pop brings the lower one from -100 to 0 while the top one leaves to 300. Either screen may be
// null.
void NavigationController::transition(ViewController* from, ViewController* to, bool animated, bool forward,
                                      std::vector<ViewControllerPtr> keepAlive) {
    const bool visible = isVisible();
    if (to && delegate_) delegate_->willShowViewController(*this, *to, animated);
    if (visible) {
        if (to) to->beginAppearanceTransition(true, animated);
        if (from) from->beginAppearanceTransition(false, animated);
    }
    touch::cancelAll();
    // A second tap on Back, or one on a screen as it slides away, would act on a screen that is going.
    if (animated) holdTaps();
    const Rect c = contentFrame();
    const double w = c.width();
    std::shared_ptr<View> toView = to ? to->viewPtr() : nullptr;
    std::shared_ptr<View> fromView = from && from->isViewLoaded() ? from->viewPtr() : nullptr;
    // An animated slide needs its starting place set outside the animation. Without animation the
    // view goes straight to its final frame.
    if (animated && toView)
        View::performWithoutAnimation([&] { toView->setFrame(c.offsetBy(forward ? w : -w / 3, 0)); });
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // A popped screen has left stack_ and will leave children_, so these references, with
    // keepAlive for the others popped along with it, hold the screens until the completion has
    // run.
    auto fromKeep = from ? from->shared_from_this() : nullptr;
    auto toKeep = to ? to->shared_from_this() : nullptr;
    View::animate(
        animated ? kTransition : 0,
        [&] {
            if (toView) toView->setFrame(c);
            if (fromView) fromView->setFrame(c.offsetBy(forward ? -w / 3 : w, 0));
        },
        [weakSelf, fromKeep, toKeep, fromView, c, visible, animated, keepAlive](bool) {
            auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
            // The leaving view stays if its screen has become the top again while the slide ran.
            // Otherwise it is taken out and its frame put back, so it does not start off to one
            // side next time.
            if (fromView && (!self || self->topViewController() != fromKeep.get())) {
                fromView->removeFromSuperview();
                View::performWithoutAnimation([&] { fromView->setFrame(c); });
            }
            if (visible) {
                if (fromKeep) fromKeep->endAppearanceTransition();
                if (toKeep) toKeep->endAppearanceTransition();
            }
            // Under the same animated condition as holdTaps, so the count returns to zero.
            if (self && animated) self->releaseTaps();
            if (self && toKeep && self->delegate_)
                self->delegate_->didShowViewController(*self, *toKeep, animated);
        });
}

// Counts overlapping transitions: the first switches touches off, and two begun together switch
// them on again only when the second one ends.
void NavigationController::holdTaps() {
    if (transitionsUnderWay_++ == 0) view()->setUserInteractionEnabled(false);
}

void NavigationController::releaseTaps() {
    if (transitionsUnderWay_ > 0 && --transitionsUnderWay_ == 0) view()->setUserInteractionEnabled(true);
}

// Null, or a screen already in the stack, is ignored.
void NavigationController::pushViewController(ViewControllerPtr vc, bool animated) {
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    // Loading comes before the stack changes, so loadView places the current top, which then has a
    // view in the container to slide away.
    view();
    ViewController* from = topViewController();
    stack_.push_back(vc);
    addChildViewController(vc);
    vc->view()->setFrame(contentFrame());
    container_->addSubview(vc->viewPtr());
    // Has to precede the transition: through layoutContent it may hide the tab bar and change the
    // room, and transition reads contentFrame again.
    refreshBars();
    transition(from, vc.get(), animated, true, {});
}

// The root stays: with one screen or none the result is null.
ViewControllerPtr NavigationController::popViewController(bool animated) {
    if (stack_.size() <= 1) return nullptr;
    view();
    auto from = stack_.back();
    stack_.pop_back();
    ViewController* to = topViewController();
    to->view()->setFrame(contentFrame());
    // Goes beneath the leaving view, which then slides off over it.
    container_->insertSubviewBelow(to->viewPtr(), from->isViewLoaded() ? from->view() : nullptr);
    refreshBars();
    transition(from.get(), to, animated, false, {from});
    // Done after the transition has started, so in viewWillDisappear the screen can still find its
    // navigation controller.
    from->removeFromParentViewController();
    return from;
}

// Returns the popped screens from the lowest up, or an empty list if vc is not in the stack or is
// already on top. Popping A, B, C, D to B returns C and D: C's view is removed at once and just D
// slides away.
std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewController* vc,
                                                                         bool animated) {
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& x) { return x.get() == vc; });
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    view();
    std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
    auto from = stack_.back();
    stack_.erase(it + 1, stack_.end());
    for (auto& p : popped)
        if (p != from && p->isViewLoaded()) p->view()->removeFromSuperview();
    ViewController* to = topViewController();
    to->view()->setFrame(contentFrame());
    container_->insertSubviewBelow(to->viewPtr(), from->isViewLoaded() ? from->view() : nullptr);
    refreshBars();
    transition(from.get(), to, animated, false, popped);
    for (auto& p : popped)
        p->removeFromParentViewController();
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front().get(), animated);
}

// Replaces the stack. Dropped screens are detached, except that the old top keeps its view in the
// container until the transition takes it out. Screens in both stacks stay children. A new top
// comes in as a push does, even if it was lower in the old stack.
void NavigationController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated) {
    auto old = stack_;
    ViewControllerPtr from = old.empty() ? nullptr : old.back();
    for (auto& o : old)
        if (std::find(vcs.begin(), vcs.end(), o) == vcs.end()) {
            if (o != from && o->isViewLoaded()) o->view()->removeFromSuperview();
            o->removeFromParentViewController();
        }
    stack_ = std::move(vcs);
    for (auto& v : stack_)
        addChildViewController(v);
    // Nothing to show yet; loadView will place the top screen.
    if (!isViewLoaded()) return;
    ViewController* to = topViewController();
    // With the same screen on top just the bars can differ, for instance the back title when the
    // screen below has changed.
    if (to == from.get()) return refreshBars();
    if (to) {
        to->view()->setFrame(contentFrame());
        container_->addSubview(to->viewPtr());
    }
    refreshBars();
    transition(from.get(), to, animated, true, old);
}

// Before loading, the flag is just stored for loadView. Afterwards the top screen gets or gives up
// the bar's room at once, as the animated argument is not used.
void NavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    if (bar_) bar_->setHidden(hidden);
    layoutContent();
}

void NavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    if (toolbar_) toolbar_->setHidden(hidden);
    layoutContent();
}

// ---- TabBarController

TabBarController::TabBarController() = default;

void TabBarController::loadView() {
    auto v = containerView(container_);
    bar_ = std::make_shared<TabBar>();
    bar_->setFrame(Rect(0, v->bounds().height() - kTabBarHeight, v->bounds().width(), kTabBarHeight));
    bar_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
    bar_->onTap = [this](int index) { tapped(index); };
    v->addSubview(bar_);
    setView(v);
    refreshItems();
    // A tab chosen before loading was merely stored in selected_. Now it is really shown.
    if (selected_ >= 0) {
        const int s = selected_;
        selected_ = -1;
        select(s);
    }
}

// Turns an index in tabs_ into a place on the bar. If kMaxBarItems were 5 and there is a More
// item, tabs 0 to 3 keep their places, while 4 and 7 both give 4. Without a More item the index is
// unchanged.
int TabBarController::barIndexOf(int tab) const {
    const int moreAt = int(kMaxBarItems) - 1;
    return hasMore() && tab >= moreAt ? moreAt : tab;
}

void TabBarController::tapped(int barIndex) {
    const int moreAt = int(kMaxBarItems) - 1;
    // More has no entry in tabs_, so its place is dealt with before barIndex is used to look up a
    // tab.
    if (hasMore() && barIndex == moreAt) {
        NavigationController* more = moreNavigationController();
        if (delegate_ && !delegate_->shouldSelectViewController(*this, *more)) return;
        // From another tab, More shows again what was left there (a tab it showed, with the screens
        // pushed on it); again on More, its list, from its pushed screens or from a tab it showed.
        const bool fromBarTab = !moreShown_ && (selected_ < 0 || barIndexOf(selected_) == selected_);
        if (moreShown_) {
            more->popToRootViewController(true);
        } else if (fromBarTab && moreTab_ >= 0 && size_t(moreTab_) < tabs_.size()) {
            select(moreTab_);
            if (delegate_) delegate_->didSelectViewController(*this, *tabs_[size_t(moreTab_)]);
            return;
        } else {
            showMoreList();
        }
        if (delegate_) delegate_->didSelectViewController(*this, *more);
        return;
    }
    if (barIndex < 0 || size_t(barIndex) >= tabs_.size()) return;
    auto vc = tabs_[size_t(barIndex)];
    if (!vc->tabBarItem().isEnabled()) return;
    // The delegate can refuse before anything changes, and is told afterwards even when the tap
    // just took the selected tab back to its root.
    if (delegate_ && !delegate_->shouldSelectViewController(*this, *vc)) return;
    if (barIndex == selected_ && !moreShown_) {
        // Tapping the selected tab takes its navigation stack back to the root.
        if (auto* nav = dynamic_cast<NavigationController*>(vc.get())) nav->popToRootViewController(true);
    } else {
        select(barIndex);
    }
    if (delegate_) delegate_->didSelectViewController(*this, *vc);
}

// With a More item, the last place is its own: if kMaxBarItems were 5, seven tabs would give four
// items and More. That item is made once and reused.
void TabBarController::refreshItems() {
    if (!bar_) return;
    std::vector<std::shared_ptr<TabBarItem>> items;
    for (auto& t : tabs_) {
        if (hasMore() && items.size() == kMaxBarItems - 1) break;
        items.push_back(t->tabBarItemPtr());
    }
    if (hasMore()) {
        if (!moreItem_)
            moreItem_ = std::make_shared<TabBarItem>(localized("More"),
                                                     Image::icon("view-more-horizontal-symbolic", 28));
        items.push_back(moreItem_);
    }
    bar_->setItems(items);
}

void TabBarController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool) {
    // The outgoing screen is taken down while it is still a child. Its end call is made without a
    // test, since it does nothing if no begin came before.
    if (displayed_ && displayed_->isViewLoaded()) {
        if (isVisible()) displayed_->beginAppearanceTransition(false, false);
        displayed_->view()->removeFromSuperview();
        displayed_->endAppearanceTransition();
    }
    // A plain pointer, cleared before tabs_ is replaced, because that may destroy the screen it
    // points to.
    displayed_ = nullptr;
    moreShown_ = false;
    moreTab_ = -1;
    for (auto& t : tabs_)
        t->removeFromParentViewController();
    tabs_ = std::move(vcs);
    for (auto& t : tabs_)
        addChildViewController(t);
    selected_ = -1;
    if (more_) more_->popToRootViewController(false);
    // Without a view the first tab is just noted, and loadView shows it.
    if (!isViewLoaded()) {
        selected_ = tabs_.empty() ? -1 : 0;
        return;
    }
    refreshItems();
    if (!tabs_.empty()) select(0);
}

ViewController* TabBarController::selectedViewController() const {
    // showMoreList leaves selected_ at the earlier tab, so moreShown_ has to be asked first.
    if (moreShown_) return more_.get();
    return selected_ >= 0 && size_t(selected_) < tabs_.size() ? tabs_[size_t(selected_)].get() : nullptr;
}

// An index out of range is ignored. Unlike a tap, this asks neither the delegate nor whether the
// item is enabled.
void TabBarController::setSelectedIndex(int index) {
    if (index < 0 || size_t(index) >= tabs_.size()) return;
    if (!isViewLoaded()) {
        selected_ = index;
        return;
    }
    select(index);
}

void TabBarController::setSelectedViewController(const ViewController* vc) {
    if (vc && vc == more_.get()) return showMoreList();
    for (size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i].get() == vc) return setSelectedIndex(int(i));
}

TabBar* TabBarController::tabBar() {
    view();
    return bar_.get();
}

// Swaps the shown screen at once, without animation. Callers set selected_ and moreShown_ first,
// because contentFrame depends on them through isTabBarHidden. Both begins come before the old
// view is removed and both ends after it, so callbacks stay paired around the swap.
void TabBarController::display(ViewController* to) {
    ViewController* from = displayed_;
    if (to == from) return;
    displayed_ = to;
    to->view()->setFrame(contentFrame());
    container_->addSubview(to->viewPtr());
    const bool visible = isVisible();
    if (visible) {
        to->beginAppearanceTransition(true, false);
        if (from) from->beginAppearanceTransition(false, false);
    }
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    if (visible) {
        if (from) from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
    layoutContent();
}

// The index must be valid, as it goes straight into tabs_; the callers check it. Choosing the tab
// already on display does nothing, unless the More list is showing.
void TabBarController::select(int index) {
    if (index == selected_ && !moreShown_ && displayed_) return;
    selected_ = index;
    moreShown_ = false;
    if (barIndexOf(index) != index) moreTab_ = index;
    // A tab the bar has no room for shows where the More list was, and More stays lit.
    if (more_) more_->popToRootViewController(false);
    // Its stack's root goes back to the list it was chosen from.
    if (auto* nav = dynamic_cast<NavigationController*>(tabs_[size_t(index)].get())) {
        if (barIndexOf(index) != index)
            nav->setRootBack(localized("More"), [this] { showMoreList(); });
        else
            nav->setRootBack({}, nullptr);
    }
    display(tabs_[size_t(index)].get());
    bar_->setSelectedIndex(barIndexOf(index));
}

// Made on first use and kept. As a child it can find this controller, so its layoutContent reaches
// the tab bar too.
NavigationController* TabBarController::moreNavigationController() {
    if (!more_) {
        more_ = std::make_shared<NavigationController>(makeMoreList(*this));
        more_->setTitle(localized("More"));
        addChildViewController(more_);
    }
    return more_.get();
}

// The list is refreshed before it is displayed, since tabs may have changed. Clearing moreTab_
// makes the next tap on More from a bar tab open the list and not a tab remembered from before.
void TabBarController::showMoreList() {
    if (!hasMore() || !isViewLoaded()) return;
    NavigationController* more = moreNavigationController();
    more->popToRootViewController(false);
    reloadMoreList(*more->viewControllers().front());
    moreShown_ = true;
    moreTab_ = -1;
    display(more);
    bar_->setSelectedIndex(int(kMaxBarItems) - 1);
}

// Follows the same order as a tap on the bar: range, enabled, the delegate's consent, the change,
// then the delegate's notice.
void TabBarController::chooseFromMoreList(int tab) {
    if (tab < 0 || size_t(tab) >= tabs_.size()) return;
    auto vc = tabs_[size_t(tab)];
    if (!vc->tabBarItem().isEnabled()) return;
    if (delegate_ && !delegate_->shouldSelectViewController(*this, *vc)) return;
    select(tab);
    if (delegate_) delegate_->didSelectViewController(*this, *vc);
}

// Hidden by its own flag or by any pushed screen of the selected stack, not just the top one. If B
// in the stack A, B, C asks for it, the bar stays hidden under C and returns on going back to A.
// The root at index 0 is not asked.
bool TabBarController::isTabBarHidden() const {
    if (barHidden_) return true;
    if (auto* nav = dynamic_cast<NavigationController*>(selectedViewController())) {
        const auto& s = nav->viewControllers();
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i]->hidesBottomBarWhenPushed()) return true;
    }
    return false;
}

void TabBarController::setTabBarHidden(bool hidden) {
    barHidden_ = hidden;
    layoutContent();
}

// In a container 480 high, the content gets 431 with the bar shown and 480 with it hidden.
Rect TabBarController::contentFrame() const {
    if (!container_) return screenBounds();
    const Rect b = container_->bounds();
    return Rect(0, 0, b.width(), isTabBarHidden() ? b.height() : std::max(0.0, b.height() - kTabBarHeight));
}

void TabBarController::layoutChildViews() {
    layoutContent();
}

// Runs on each layout pass, so the frame is set only if it differs, which spares needless new
// passes.
void TabBarController::layoutContent() {
    if (!bar_) return;
    bar_->setHidden(isTabBarHidden());
    if (ViewController* s = displayed_; s && s->isViewLoaded() && s->view()->frame() != contentFrame())
        s->view()->setFrame(contentFrame());
}

// Walks down from the window's root to the innermost screen. With tabs T showing a stack whose top
// is A, the answer is A; if T presents B, it is B, or still A when presentations is false or B is
// being dismissed. An empty container is returned itself. Null means no window or no root.
ViewController* screenInFront(const Window* window, bool presentations) {
    ViewController* vc = window ? window->rootViewController().get() : nullptr;
    while (vc) {
        if (ViewController* p = vc->presentedViewController(); presentations && p && !p->isBeingDismissed())
            vc = p;
        else if (auto* tabs = dynamic_cast<TabBarController*>(vc); tabs && tabs->selectedViewController())
            vc = tabs->selectedViewController();
        else if (auto* nav = dynamic_cast<NavigationController*>(vc); nav && nav->topViewController())
            vc = nav->topViewController();
        else
            return vc;
    }
    return nullptr;
}

} // namespace ui
