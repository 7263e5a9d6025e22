// The chat screen's contact actions: "Contact Information" pushes the party's contact details, "Add
// Contact" the add-user screen with the party's id filled in, each on the chat screen's navigation, or
// presented over a chat that has none (a call's chat page) with "Back".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "screens/wiring/ChatCallActions.h"

namespace ui {
class ViewController;
}
namespace zavrel::engine {
class NgnContact;
}
namespace zavrel::contacts {
class EngineContactsHost;
}

namespace zavrel::screens {

// The engine's contact of a service id, null when it knows none.
using ContactLookup = std::function<std::shared_ptr<engine::NgnContact>(const std::string& id)>;
ContactLookup engineContactLookup();

// Sets a contacts host's chat and call roads (the application's own).
using ContactActions = std::function<void(contacts::EngineContactsHost&)>;

// Fills the hooks' contact screens for `screen`, which must own the actions holding them (the hooks
// keep a plain reference). A party without a contact gets the add-user screen instead of details;
// the details' Message and calls go through `actions` (none: they say they are not available).
void setChatContactScreens(ChatCallActions::Hooks& hooks, ui::ViewController& screen,
                           ContactLookup contactOf = engineContactLookup(), ContactActions actions = {});

// The contact details of a service id over `screen` (on its navigation, else presented with "Back"):
// the engine's contact, else one made up of the id and the name given, as a room's stranger is shown.
void showContactInfoOver(ui::ViewController& screen, const std::string& id, const std::string& name,
                         ContactLookup contactOf = engineContactLookup(), ContactActions actions = {});

} // namespace zavrel::screens
