// View controllers: the life cycle of a screen, modal presentation, navigation and tab bar controllers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/Object.h"
#include "platform/ui/View.h"

namespace ui {

class NavigationController;
class TabBarController;

enum class ModalTransitionStyle { CoverVertical, FlipHorizontal, CrossDissolve };

class ViewController : public Responder,
                       public virtual Object,
                       public std::enable_shared_from_this<ViewController> {
public:
    // After its view: the view's superview, else the presenting or parent controller.
    Responder* nextResponder() const override;
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first use: loadView() then viewDidLoad().
    View* view();
    std::shared_ptr<View> viewPtr();
    bool isViewLoaded() const;
    // The view when loaded, else null (never loads it).
    View* viewIfLoaded() const { return view_.get(); }
    void setView(std::shared_ptr<View> view);

    virtual void loadView(); // default: a plain view filling the screen
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    // The screen is interrupted: it leaves the person's sight by any road (it disappears, or a window of
    // the application's screens comes over it), or a call starts. One rule whatever the road: what must
    // not outlive the sight of it ends here (its sounds stop, its menus go, a recording it runs ends
    // and what was recorded is kept). Called before viewWillDisappear when the screen goes.
    virtual void screenInterrupted() {}
    // Interrupts this screen and every loaded screen it holds or presents.
    void interruptScreens();
    virtual void setEditing(bool editing, bool animated);
    bool isEditing() const { return editing_; }
    // The field of a screen whose main job is typing (a search, a number to add, a composer): it takes
    // the keyboard each time the screen has appeared, as the phone raises its keyboard there, so that
    // a person types without clicking it first. Null (the default) for other screens.
    virtual View* fieldForTyping() { return nullptr; }
    // True while a screen that appeared hands its field the keyboard (nobody clicked the field): a
    // search then waits for the first key before it covers the list.
    static bool isHandingKeyboard();
    // The Escape key, with this screen in front and no alert or sheet over it: true when the screen
    // closed something of its own (a player over it); otherwise its Cancel or Back item is tapped.
    virtual bool escapeKeyPressed() { return false; }

    std::string title() const { return title_; }
    void setTitle(const std::string& t);
    NavigationItem& navigationItem() { return navigationItem_; }
    TabBarItem& tabBarItem();
    std::shared_ptr<TabBarItem> tabBarItemPtr();
    std::vector<BarButtonItemPtr> toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool on) { hidesBottomBar_ = on; }
    ModalTransitionStyle modalTransitionStyle() const { return transition_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { transition_ = s; }

    // Containment.
    ViewController* parentViewController() const { return parent_; }
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController*) {}
    virtual void didMoveToParentViewController(ViewController*) {}

    // A landscape-only screen: presented over a window, it turns the screen to its landscape shape
    // until it is dismissed (so does a screen holding one as a child).
    void setLandscapeOnly(bool on) { landscapeOnly_ = on; }
    bool wantsLandscape() const;

    // Modal presentation over the whole window. Completion runs once the new screen is up (at once in
    // test mode). A controller that already presents one presents nothing more, as on the phone.
    void presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or this controller when it is presented.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }

    // Appearance calls, forwarded to child controllers whose views are inside this view.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // True between viewWillAppear and viewWillDisappear.
    bool isVisible() const {
        return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
    }

protected:
    // The top controller whose view covers the window: presentations go over it.
    ViewController* rootAncestor();
    // Containers place their children's views here, in their own view's layout pass, so a child
    // follows the container whatever size it was loaded at.
    virtual void layoutChildViews() {}

private:
    friend class NavigationController;
    friend class TabBarController;
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    bool landscapeOnly_ = false;

    void attachView(const std::shared_ptr<View>& v);
    void takeKeyboardForTyping();
    void setParent(ViewController* p) { parent_ = p; }

    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    std::shared_ptr<TabBarItem> tabBarItem_;
    std::vector<BarButtonItemPtr> toolbarItems_;
    bool hidesBottomBar_ = false;
    bool editing_ = false;
    ModalTransitionStyle transition_ = ModalTransitionStyle::CoverVertical;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    bool beingPresented_ = false, beingDismissed_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    bool lastAnimated_ = false;
    bool loading_ = false;
};

using ViewControllerPtr = std::shared_ptr<ViewController>;

class NavigationControllerDelegate : public virtual Object {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool) {}
};

class NavigationController : public ViewController {
public:
    NavigationController();
    explicit NavigationController(ViewControllerPtr root);

    void pushViewController(ViewControllerPtr vc, bool animated);
    // Returns the controller taken off, or null at the root.
    ViewControllerPtr popViewController(bool animated);
    std::vector<ViewControllerPtr> popToRootViewController(bool animated);
    std::vector<ViewControllerPtr> popToViewController(const ViewController* vc, bool animated);
    void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated = false);
    const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
    ViewController* topViewController() const;
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;

    NavigationBar* navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar* toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);
    NavigationControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(NavigationControllerDelegate* d) { delegate_ = d; }
    // The area the top controller's view fills.
    Rect contentFrame() const;
    // A stack shown from a list outside it (a tab chosen from the More list): its root shows a back
    // button with that title, which calls `back`. An empty title takes it away.
    void setRootBack(const std::string& title, std::function<void()> back);
    const std::string& rootBackTitle() const { return rootBackTitle_; }
    // What the back button does: pops, or at the root goes back where the stack was shown from.
    // False when there is nowhere to go back to.
    bool goBack(bool animated);

    void loadView() override;

protected:
    void layoutChildViews() override;

private:
    void transition(ViewController* from, ViewController* to, bool animated, bool forward,
                    std::vector<ViewControllerPtr> keepAlive);
    // While screens slide the stack takes no taps; counted, since a transition may start during another.
    void holdTaps();
    void releaseTaps();
    void refreshBars();
    void layoutContent();
    std::vector<ViewControllerPtr> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::shared_ptr<View> container_;
    bool barHidden_ = false;
    bool toolbarHidden_ = true;
    Weak<NavigationControllerDelegate> delegate_;
    std::string rootBackTitle_;
    std::function<void()> rootBack_;
    int transitionsUnderWay_ = 0;
};

class TabBarControllerDelegate : public virtual Object {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
public:
    // The bar holds five items at most; with more tabs it shows four and "More", whose list offers
    // the rest, as the phone does.
    static constexpr size_t kMaxBarItems = 5;

    TabBarController();
    void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated = false);
    const std::vector<ViewControllerPtr>& viewControllers() const { return tabs_; }
    // The tab shown (one chosen from the More list included); -1 while the More list shows.
    int selectedIndex() const { return moreShown_ ? -1 : selected_; }
    // A program change: no delegate calls.
    void setSelectedIndex(int index);
    // The tab shown, or the More navigation controller while its list shows.
    ViewController* selectedViewController() const;
    void setSelectedViewController(const ViewController* vc);
    TabBar* tabBar();
    TabBarControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(TabBarControllerDelegate* d) { delegate_ = d; }
    // Hides the bar and lets the selected view take its place.
    void setTabBarHidden(bool hidden);
    bool isTabBarHidden() const;
    Rect contentFrame() const;
    // Re-reads whether the selected navigation stack wants the bar hidden.
    void layoutContent();
    // The screen behind "More" (made on first use): a list of the tabs the bar has no room for.
    NavigationController* moreNavigationController();
    // Shows the More list (a tap on "More").
    void showMoreList();
    // A row of the More list chosen: as a tap on that tab's item would.
    void chooseFromMoreList(int tab);

    void loadView() override;

protected:
    void layoutChildViews() override;

private:
    bool hasMore() const { return tabs_.size() > kMaxBarItems; }
    int barIndexOf(int tab) const;
    void tapped(int barIndex);
    void refreshItems();
    void display(ViewController* to);
    void select(int index);
    std::vector<ViewControllerPtr> tabs_;
    std::shared_ptr<TabBar> bar_;
    std::shared_ptr<View> container_;
    std::shared_ptr<NavigationController> more_;
    std::shared_ptr<TabBarItem> moreItem_;
    ViewController* displayed_ = nullptr;
    int selected_ = -1;
    bool moreShown_ = false;
    int moreTab_ = -1; // the tab last chosen from the More list, shown again by "More"
    bool barHidden_ = false;
    Weak<TabBarControllerDelegate> delegate_;
};

} // namespace ui
