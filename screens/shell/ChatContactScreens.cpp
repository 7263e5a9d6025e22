/*
 * Connects a chat's contact actions to the screens that show or add a person.
 * setChatContactScreens installs two hooks; each reduces the chat party to a user id and pushes a
 * screen on the chat's navigation controller. The details hook looks the id up first and falls
 * back to the add screen when no contact is found.
 */
#include "screens/shell/ChatContactScreens.h"

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnUriUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/EngineContactsHost.h"

namespace zavrel::screens {

namespace {

std::string serviceId(const std::string& party) {
    // The party is made a SIP URI first so that its user part can be read; if none can be read,
    // the party text itself serves as the id.
    return engine::NgnUriUtils::getUserName(engine::NgnUriUtils::makeValidSipUri(party)).value_or(party);
}

void pushAddUser(ui::ViewController& screen, const std::string& id) {
    auto* nav = screen.navigationController();
    // Without a navigation controller or an id there is nothing to push, so the request is logged
    // and dropped.
    if (!nav || id.empty()) {
        TSK_DEBUG_INFO("Add Contact %s: the chat has no navigation to show it", id.c_str());
        return;
    }
    auto addUser = std::make_shared<contacts::AddUser>(std::make_shared<contacts::EngineContactsHost>());
    addUser->setUser_id(id);
    nav->pushViewController(addUser, true);
}

} // namespace

ContactLookup engineContactLookup() {
    // The engine is fetched at each lookup, not when the function is created.
    return
        [](const std::string& id) { return engine::NgnEngine::getInstance()->getContactByPhoneNumber(id); };
}

void setChatContactScreens(ChatCallActions::Hooks& hooks, ui::ViewController& screen,
                           ContactLookup contactOf) {
    // The screen is captured by reference, so the hooks must not be called after it is destroyed.
    // The lookup function is copied and may outlive the caller's.
    hooks.showContactDetails = [&screen, contactOf](const std::string& party) {
        const std::string id = serviceId(party);
        // An empty lookup function is allowed and counts as finding no contact.
        auto contact = contactOf && !id.empty() ? contactOf(id) : nullptr;
        // The details need a contact: without one the person can only be added.
        if (!contact) return pushAddUser(screen, id);
        auto* nav = screen.navigationController();
        if (!nav) {
            TSK_DEBUG_INFO("Contact Information of %s: the chat has no navigation to show it", id.c_str());
            return;
        }
        auto details = std::make_shared<contacts::ContactDetailsController>(
            std::make_shared<contacts::EngineContactsHost>());
        details->setContact(contacts::detailsContactOf(*contact));
        nav->pushViewController(details, true);
    };
    hooks.showAddUser = [&screen](const std::string& party) { pushAddUser(screen, serviceId(party)); };
}

} // namespace zavrel::screens
