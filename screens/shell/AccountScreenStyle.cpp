#include "screens/shell/AccountScreenStyle.h"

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
    b->setTitleColor(ui::Color::lightGray(), ui::StateDisabled);
    b->setBackgroundColor(ui::Color(0.2, 0.6, 0.25, 1));
    b->setCornerRadius(8);
    return b;
}

} // namespace zavrel::screens::account_style
