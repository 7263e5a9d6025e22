/*
 * Builds a hidden menu panel and a hidden note label inside a viewer's root view, then runs the
 * two share flows. Both flows close the menu first; forwarding goes on through a contact picker
 * and ends in the note, while saving runs straight through and ends in an alert. The chat's part
 * comes in as optional callbacks, and the ones that may run later are tied to the owning viewer.
 * build must come before a forward can show its note.
 */
#include "screens/chat/media/MediaShareMenu.h"

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Font.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::chat {

namespace {

// A menu item: its picture above its title.
std::shared_ptr<ui::Button> menuItem(ui::View& menu, double x, const std::string& title,
                                     const std::string& glyph) {
    // The label is 10 wider than the button and starts 5 further left, so both share a centre: at
    // x = 20 the button spans 20 to 90 and the label 15 to 95, both centred on 55.
    auto b = std::make_shared<ui::Button>(ui::Rect(x, 20, 70, 50));
    b->setImage(ui::Image::icon(glyph, 30));
    b->setTintColor(ui::Color::darkGray());
    menu.addSubview(b);
    auto label = std::make_shared<ui::Label>();
    label->setFrame(ui::Rect(x - 5, 72, 80, 20));
    label->setText(title);
    label->setFont(ui::Font::systemFont(12));
    label->setTextAlignment(ui::TextAlignment::Center);
    menu.addSubview(label);
    return b;
}

} // namespace

MediaShareMenu::MediaShareMenu(ui::ViewController& owner, MediaShareActions actions)
    : owner_(owner), actions_(std::move(actions)) {}

void MediaShareMenu::build(ui::View& root, std::function<void()> forward, std::function<void()> save) {
    const ui::Rect bounds = root.bounds();
    menu_ = std::make_shared<ui::View>(ui::Rect(0, bounds.height() - kHeight, bounds.width(), kHeight));
    menu_->setBackgroundColor(ui::Color::white(0.95));
    forwardButton_ = menuItem(*menu_, 20, ui::localized("Forward"), "mail-forward-symbolic");
    forwardButton_->addTarget(owner_, std::move(forward), ui::TouchUpInside);
    saveButton_ = menuItem(*menu_, 110, ui::localized("Save"), "document-save-symbolic");
    saveButton_->addTarget(owner_, std::move(save), ui::TouchUpInside);
    menu_->setHidden(true);
    root.addSubview(menu_);

    toast_ = std::make_shared<ui::Label>();
    toast_->setFrame(ui::Rect(20, bounds.height() / 2 - 20, bounds.width() - 40, 40));
    toast_->setBackgroundColor(ui::Color::rgb(0, 0, 0, 0.75));
    toast_->setTextColor(ui::Color::white());
    toast_->setTextAlignment(ui::TextAlignment::Center);
    toast_->setCornerRadius(8);
    toast_->setHidden(true);
    root.addSubview(toast_);
}

void MediaShareMenu::setShown(bool shown) {
    shown_ = shown;
    // Before build there is no panel, and only the flag changes.
    if (menu_) menu_->setHidden(!shown);
}

void MediaShareMenu::tapped(ui::Point inView) {
    // On a view 800 high the menu starts at 800 - 216 = 584: a tap at y = 583 closes it, one at
    // 584 or below leaves it open.
    if (shown_ && owner_.view() && inView.y < owner_.view()->bounds().height() - kHeight) setShown(false);
}

void MediaShareMenu::forward(Recipient named) {
    if (shown_) setShown(false);
    // Without a picker the menu still closes, but no note appears.
    if (!actions_.pickContact) return;
    actions_.pickContact(ui::tiedTo(owner_, [this, named](const std::string& party, const std::string& name) {
        // Said to have gone only when it did.
        if (actions_.forward && actions_.forward(party))
            showToast(ui::localized("Forward sucessfully to") + " " +
                      (named == Recipient::Name ? name : party));
        else
            showToast(ui::localized("Forward failed"));
    }));
}

void MediaShareMenu::save(const std::function<std::string(const std::string& folder)>& write,
                          const std::string& title, const std::string& succeeded, const std::string& failed) {
    if (shown_) setShown(false);
    auto processing =
        ui::ActionSheet::create(ui::localized("Processing, please wait......"), nullptr, "", "");
    processing->showInView(owner_.view());
    // With no album callback the folder stays empty, so write is not called and the failure alert
    // shows.
    const std::string folder = actions_.albumFolder ? actions_.albumFolder() : std::string();
    std::string path;
    if (!folder.empty() && foundation::ensureDirectory(folder)) path = write(folder);
    // A failed save keeps the path of the last successful one.
    if (!path.empty()) savedFile_ = path;
    processing->dismissWithClickedButtonIndex(0, true);
    // The title and messages arrive as untranslated keys and are localized here.
    ui::AlertView::create(ui::localized(title), ui::localized(path.empty() ? failed : succeeded), nullptr,
                          ui::localized("OK"))
        ->show();
}

std::string MediaShareMenu::toastText() const {
    // Hiding the note leaves its text in the label, so visibility has to be checked too.
    return toast_ && !toast_->isHidden() ? toast_->text() : std::string();
}

void MediaShareMenu::showToast(const std::string& text) {
    toast_->setText(text);
    toast_->setHidden(false);
    // Fires once, after two seconds; tied to the owner because toast_ is reached through this
    // menu.
    foundation::Timer::scheduledTimer(
        2.0, false, ui::tiedTo(owner_, [this](foundation::Timer&) { toast_->setHidden(true); }));
}

} // namespace zavrel::screens::chat
