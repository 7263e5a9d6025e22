// What a person does on the login screen: each field emptied, tapped and typed, then Login tapped.
#pragma once

#include <string>
#include <utility>

#include "platform/ui/testing/UiTesting.h"
#include "screens/shell/LoginViewController.h"

namespace zavrel::test {

inline void typeAccountAndLogIn(screens::LoginViewController& login, const std::string& user,
                                const std::string& password, const std::string& domain) {
    const std::pair<ui::TextField*, std::string> typed[] = {
        {login.userName(), user}, {login.password(), password}, {login.domain(), domain}};
    for (const auto& [field, text] : typed) {
        field->setText("");
        ui::testing::tap(*field);
        ui::testing::typeText(*field, text);
    }
    ui::testing::tap(*login.loginButton());
}

} // namespace zavrel::test
