/*
 * Fills a chat's contact hooks with lambdas that turn a party into a service id, look up its
 * contact and show its details or the add-user screen. Both kinds of screen go through showOver,
 * which chooses between pushing and presenting. The lambdas keep the chat screen by reference but
 * own copies of the lookup and the actions, so they may run only while that screen lives. A new
 * contacts host is made for each screen shown.
 */
#include "screens/wiring/ChatContactScreens.h"

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnUriUtils.h"
#include "kit/base/tsk_debug.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/EngineContactsHost.h"

namespace zavrel::screens {

namespace {

// Unlike ChatBubbleActions::requesterId, an address without a readable user name falls back to the
// party itself, so such a party can still be looked up.
std::string serviceId(const std::string& party) {
    return engine::NgnUriUtils::getUserName(engine::NgnUriUtils::makeValidSipUri(party)).value_or(party);
}

// On the chat's navigation; a chat without one (a call's chat page) presents the screen in a navigation
// of its own whose "Back" closes it.
void showOver(ui::ViewController& screen, const std::shared_ptr<ui::ViewController>& shown) {
    if (auto* nav = screen.navigationController()) {
        nav->pushViewController(shown, true);
        return;
    }
    // The button goes on the shown screen, but the dismissal is asked of the chat screen that
    // presented it.
    shown->navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::localized("Back"), ui::BarButtonItemStyle::Plain,
        ui::tiedTo(screen, [&screen] { screen.dismissViewController(true); })));
    screen.presentViewController(std::make_shared<ui::NavigationController>(shown), true);
}

void pushAddUser(ui::ViewController& screen, const std::string& id) {
    if (id.empty()) {
        TSK_DEBUG_INFO("Add Contact: the chat's party has no id");
        return;
    }
    auto addUser = std::make_shared<contacts::AddUser>(std::make_shared<contacts::EngineContactsHost>());
    addUser->setUser_id(id);
    showOver(screen, addUser);
}

} // namespace

ContactLookup engineContactLookup() {
    return
        [](const std::string& id) { return engine::NgnEngine::getInstance()->getContactByPhoneNumber(id); };
}

void setChatContactScreens(ChatCallActions::Hooks& hooks, ui::ViewController& screen, ContactLookup contactOf,
                           ContactActions actions) {
    hooks.showContactDetails = [&screen, contactOf, actions](const std::string& party) {
        const std::string id = serviceId(party);
        // An unset lookup and an empty id both leave contact null. Both then reach pushAddUser,
        // which logs and stops if the id is empty.
        auto contact = contactOf && !id.empty() ? contactOf(id) : nullptr;
        // The details need a contact: without one the person can only be added.
        if (!contact) return pushAddUser(screen, id);
        auto detailsHost = std::make_shared<contacts::EngineContactsHost>();
        // The host gets its chat and call roads before the details controller is built on it.
        if (actions) actions(*detailsHost);
        auto details = std::make_shared<contacts::ContactDetailsController>(detailsHost);
        details->setContact(contacts::detailsContactOf(*contact));
        showOver(screen, details);
    };
    hooks.showAddUser = [&screen](const std::string& party) { pushAddUser(screen, serviceId(party)); };
    hooks.showUserInfo = [&screen, contactOf, actions](const std::string& id) {
        // Only an id is known here, so a person the lookup does not find is shown with an empty
        // name.
        showContactInfoOver(screen, serviceId(id), "", contactOf, actions);
    };
}

void showContactInfoOver(ui::ViewController& screen, const std::string& id, const std::string& name,
                         ContactLookup contactOf, ContactActions actions) {
    if (id.empty()) return;
    auto contact = contactOf ? contactOf(id) : nullptr;
    // The user's own entry is the user's own contact.
    if (auto me = engine::NgnEngine::getInstance()->myContact(); !contact && me && me->xtarnId() == id)
        contact = me;
    // Last resort, a contact made for this screen from the id and name; the other text fields stay
    // empty.
    if (!contact)
        contact =
            engine::NgnContact::createWithXTARNUser(id, std::string(), name, std::string(), std::string());
    if (!contact) return;
    auto detailsHost = std::make_shared<contacts::EngineContactsHost>();
    if (actions) actions(*detailsHost);
    auto details = std::make_shared<contacts::ContactDetailsController>(detailsHost);
    details->setContact(contacts::detailsContactOf(*contact));
    showOver(screen, details);
}

} // namespace zavrel::screens
