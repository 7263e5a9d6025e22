// The look shared by the account screens: a title bar with a back button, labelled fields and a
// wide "Next" button, laid out for the 320 x 568 window.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/View.h"

namespace zavrel::screens::account_style {

std::shared_ptr<ui::View> screenRoot();
// A 44-point bar with the title centred; the back button is returned for its action.
std::shared_ptr<ui::Button> addTitleBar(ui::View& root, const std::string& title);
std::shared_ptr<ui::TextField> makeField(const std::string& placeholder);
std::shared_ptr<ui::Button> makeWideButton(const std::string& title);
std::shared_ptr<ui::ActivityIndicator> makeIndicator();
// The rows (view, height) in one column under the title bar, then the wide button and the indicator.
void layoutForm(ui::View& root, const std::vector<std::pair<std::shared_ptr<ui::View>, double>>& rows,
                const std::shared_ptr<ui::Button>& next,
                const std::shared_ptr<ui::ActivityIndicator>& running);
// While a request runs: the button and the fields off, the indicator turning.
void setBusy(bool busy, ui::Button& next, std::initializer_list<ui::Control*> fields,
             ui::ActivityIndicator& running);

} // namespace zavrel::screens::account_style
