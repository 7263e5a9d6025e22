/*
 * Both functions work only from their arguments: one turns the facts about a contact into bar
 * buttons and a footer state, the other builds the name line.
 */
#include "screens/contacts/ContactDetailsModel.h"

namespace zavrel::contacts {

DetailsButtons detailsButtons(const DetailsContactFacts& facts) {
    DetailsButtons out;
    if (facts.ownId && facts.xtarnId == *facts.ownId) {
        out.footerEnabled = false;
    } else if (facts.isXTARNContact) {
        if (facts.engineKnowsContact)
            out.right = {DetailsBarButton::Action, DetailsBarButton::Trash};
        else
            out.right = {DetailsBarButton::Add};
        out.footerEnabled = true;
    } else {
        out.right = {DetailsBarButton::Edit};
        out.footerEnabled = false;
    }
    // Applied after all the branches: an empty id clears the bar too, while footerEnabled keeps
    // the value its branch gave it.
    if (facts.xtarnId.empty() || !facts.isPersonalFriend) out.right.clear();
    return out;
}

std::string detailsNameText(const std::string& displayName, const std::string& accountName) {
    return accountName.empty() ? displayName : displayName + " (" + accountName + ")";
}

} // namespace zavrel::contacts
