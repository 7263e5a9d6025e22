/*
 * Runs a three-page tour in an IntroView, taking over the window's root for the time. show
 * installs this screen as root, viewWillAppear builds a fresh IntroView, which calls back for the
 * page count and contents, and its button leads through onDoneButtonPressed to hide. Whether a
 * completion was given decides the mode: with one, the tour ends by running it and switching the
 * root at once; without one, it is closable and fades out to the tab bar.
 */
#include "screens/shell/IntroducViewController.h"

#include "platform/ui/Bars.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"

namespace zavrel::screens {

IntroducViewController::IntroducViewController(std::function<void()> completion)
    : completion_(std::move(completion)) {}

std::shared_ptr<IntroducViewController>
IntroducViewController::initWithBlock(std::function<void()> completion) {
    return std::make_shared<IntroducViewController>(std::move(completion));
}

void IntroducViewController::SetUpIntroViewDataSource() {
    // The three lists run in parallel, one entry for a page, and Numofpages returns 3 to match.
    // Titles and subtitles are keys, translated in introLabel.
    if (!images_.empty()) return;
    images_ = {"CreatMeeting1.png", "CreatMeeting2.png", "CreatMeeting3.png"};
    const std::string title = "How to create your meeting";
    titles_ = {title, title, title};
    subtitles_ = {"Step 1: Add new contact to your contact list",
                  "Step 2: Long click on contact to select meeting participant",
                  "Step 3: Click \"Create\" button"};
}

void IntroducViewController::show(const IntroHost& host) {
    if (!window_) {
        window_ = host.window;
        tabBarController_ = host.tabBarController;
    }
    if (!window_ || window_->rootViewController().get() == this) return;
    window_->setRootViewController(std::static_pointer_cast<IntroducViewController>(shared_from_this()));
    // hide may have left the view at alpha 0, so showing the same object again has to bring it
    // back to 1.
    ui::View::animate(
        0.2, [this] { view()->setAlpha(1); },
        ui::tiedTo(*this, [this](bool) { window_->makeKeyAndVisible(); }));
}

void IntroducViewController::viewWillAppear(bool) {
    ui::Application::sharedApplication().setStatusBarHidden(true);
    SetUpIntroViewDataSource();
    // The screen may appear again; the old IntroView goes first, so that two are not stacked.
    if (introDucView_) introDucView_->removeFromSuperview();
    introDucView_ = std::make_shared<IntroView>(view()->frame());
    introDucView_->setDelegate(this);
    // Help interrupts whatever the person was doing: they may leave from any page, and Escape takes
    // the screen's Cancel item although the tour shows no bar.
    const bool help = !completion_;
    introDucView_->setClosable(help);
    navigationItem().setLeftBarButtonItem(
        help ? std::make_shared<ui::BarButtonItem>(ui::BarButtonSystemItem::Cancel,
                                                   ui::tiedTo(*this, [this] { onDoneButtonPressed(); }))
             : nullptr);
    // InitContent asks the delegate for the pages, and introView sizes their contents from the
    // bounds, so the delegate and a frame must be in place by now.
    introDucView_->InitContent();
    view()->addSubview(introDucView_);
    introDucView_->setFrame(ui::screenBounds());
}

namespace {

// White centred text that shrinks to half its size to fit.
std::shared_ptr<ui::Label> introLabel(const std::string& key, const ui::Font& font, const ui::Rect& frame,
                                      int lines) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(ui::localized(key));
    label->setFont(font);
    label->setTextColor(ui::Color::white());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setNumberOfLines(lines);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    return label;
}

} // namespace

void IntroducViewController::introView(IntroView& intro, ui::View& page, int index) {
    SetUpIntroViewDataSource();
    const double W = intro.bounds().width(), H = intro.bounds().height();
    // InitContent passes 0 to Numofpages - 1, here 0 to 2, which stays within the three lists.
    const size_t i = size_t(index);
    // One line shrinking to fit: the label is one line high, so a wrapped second line would be cut.
    auto title = introLabel(titles_[i], ui::Font::boldSystemFont(28), ui::Rect(0, 0, 0.8 * W, 26), 1);
    title->setCenter(ui::Point{W / 2, 30});
    page.addSubview(title);

    auto picture = std::make_shared<ui::ImageView>(ui::Image::named(images_[i]));
    picture->setContentMode(ui::ContentMode::ScaleAspectFit);
    picture->setFrame(ui::Rect(0.1 * W, 0, 0.8 * W, H));
    page.addSubview(picture);

    auto step = introLabel(subtitles_[i], ui::Font::systemFont(15), ui::Rect(0, 0, 0.8 * W, 40), 2);
    step->setCornerRadius(6);
    step->setBackgroundColor(ui::Color::clear());
    const ui::Size fits = step->sizeThatFits(ui::Size{0.8 * W, 60});
    step->setFrame(ui::Rect(0, 0, std::min(fits.width, 0.8 * W), fits.height));
    // The title spans y 17 to 43 around its centre at 30, which puts the centre of the step text
    // at 17 + 26 + 30 = 73.
    step->setCenter(ui::Point{W / 2, title->frame().y() + title->frame().height() + 30});
    page.addSubview(step);
}

void IntroducViewController::onDoneButtonPressed() {
    ui::Application::sharedApplication().setStatusBarHidden(false);
    hide();
}

void IntroducViewController::hide() {
    if (!window_) return;
    auto tabs = tabBarController_ ? tabBarController_() : nullptr;
    if (completion_) {
        completion_();
        window_->setRootViewController(tabs);
        return;
    }
    // Another screen may have taken the root meanwhile; it is left alone.
    if (window_->rootViewController().get() != this) return;
    // The final step uses its own copies of the window and the tab bar, because replacing the root
    // may release this screen.
    auto window = window_;
    ui::View::animate(
        0.2, [this] { view()->setAlpha(0); },
        [window, tabs](bool) {
            window->setRootViewController(tabs);
            window->makeKeyAndVisible();
        });
}

} // namespace zavrel::screens
