/*
 * Creates the shared widgets of the account forms and places them in a fixed 320 by 568 view. A
 * screen makes the root, adds the title bar, creates its fields and then calls layoutForm, which
 * adds them to the root and positions them. Actions are left to the screen, which receives the
 * buttons back. During a request, setBusy switches the controls off and on again.
 */
#include "screens/shell/AccountScreenStyle.h"

#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"

namespace zavrel::screens::account_style {

std::shared_ptr<ui::View> screenRoot() {
    auto root = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 568));
    root->setBackgroundColor(ui::Color::groupTableBackground());
    return root;
}

std::shared_ptr<ui::Button> addTitleBar(ui::View& root, const std::string& title) {
    auto bar = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 44));
    bar->setBackgroundColor(ui::Color(0.11, 0.33, 0.55, 1));
    auto label = std::make_shared<ui::Label>(ui::localized(title));
    // The label leaves 70 points free on both sides, so the title is centred in the bar and clears
    // the back button, which ends at x 65.
    label->setFrame(ui::Rect(70, 0, 180, 44));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::white());
    label->setFont(ui::Font::boldSystemFont(18));
    auto back = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    back->setFrame(ui::Rect(5, 7, 60, 30));
    back->setTitle(ui::localized("Back"));
    back->setTitleColor(ui::Color::white());
    bar->addSubview(label);
    bar->addSubview(back);
    root.addSubview(bar);
    return back;
}

std::shared_ptr<ui::TextField> makeField(const std::string& placeholder) {
    auto f = std::make_shared<ui::TextField>();
    f->setPlaceholder(ui::localized(placeholder));
    f->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    f->setBackgroundColor(ui::Color::white());
    return f;
}

std::shared_ptr<ui::Button> makeWideButton(const std::string& title) {
    auto b = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    b->setTitle(ui::localized(title));
    b->setTitleColor(ui::Color::white());
    // The grey title shows while setBusy(true) has the button disabled.
    b->setTitleColor(ui::Color::lightGray(), ui::StateDisabled);
    b->setBackgroundColor(ui::Color(0.2, 0.6, 0.25, 1));
    b->setCornerRadius(8);
    return b;
}

std::shared_ptr<ui::ActivityIndicator> makeIndicator() {
    auto running = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::Gray);
    // Stopping also hides the indicator, so setBusy needs no separate visibility call.
    running->setHidesWhenStopped(true);
    return running;
}

void layoutForm(ui::View& root, const std::vector<std::pair<std::shared_ptr<ui::View>, double>>& rows,
                const std::shared_ptr<ui::Button>& next,
                const std::shared_ptr<ui::ActivityIndicator>& running) {
    // The top margin of 64 is the 44-point title bar plus 20. Three rows of 36 start at 64, 112
    // and 160, the button at 208 and the indicator at 264.
    auto column = ui::layout::column().margins({64, 20, 0, 20}).spacing(12);
    for (const auto& [view, height] : rows) {
        root.addSubview(view);
        column.fixed(view, height);
    }
    root.addSubview(next);
    root.addSubview(running);
    // The flexible space takes up the height left below the indicator, so the fixed rows keep
    // their sizes.
    column.fixed(next, 44).fixed(running, 30, 30).flexibleSpace().apply(root.bounds());
}

void setBusy(bool busy, ui::Button& next, std::initializer_list<ui::Control*> fields,
             ui::ActivityIndicator& running) {
    // Disabling the button stops a second tap from sending another request. Controls not passed
    // in, such as a back button, stay usable, and every setBusy(true) needs a matching
    // setBusy(false).
    next.setEnabled(!busy);
    for (ui::Control* f : fields)
        f->setEnabled(!busy);
    if (busy)
        running.startAnimating();
    else
        running.stopAnimating();
}

} // namespace zavrel::screens::account_style
