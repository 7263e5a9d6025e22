// What the details screen offers for a contact, by kind: the navigation bar's actions and whether
// the four footer buttons (message, video call, voice call, favourite) act.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zavrel::contacts {

enum class DetailsBarButton { Edit, Add, Action, Trash };

struct DetailsContactFacts {
    std::string xtarnId;
    std::optional<std::string> ownId; // none when not configured
    bool isXTARNContact = false;
    bool engineKnowsContact = false; // the engine finds a contact for the id
    bool isPersonalFriend = false;   // the friend service has it in the personal table
};

struct DetailsButtons {
    std::vector<DetailsBarButton> right; // left to right; the last is the rightmost
    bool footerEnabled = false;
};

// Own contact: nothing and the footer off. A service contact: Action and Trash when the engine knows it,
// else Add, footer on. An address-book person: Edit, footer off. Then a contact outside the personal
// table loses every bar button.
DetailsButtons detailsButtons(const DetailsContactFacts& facts);

// The name line: the display name, then " (account)" when there is an account name.
std::string detailsNameText(const std::string& displayName, const std::string& accountName);

} // namespace zavrel::contacts
