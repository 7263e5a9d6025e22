// The Keypad tab: the dialer with its favourites and recents; chats open on Messages, contacts from the
// key pad's recents page on Contacts, from the recents screen over the Keypad.
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "platform/ui/ViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/EngineContactsHost.h"
#include "screens/dialer/EngineDialerHost.h"
#include "screens/dialer/EngineFavoritesHost.h"
#include "screens/dialer/FavoritesViewController.h"
#include "screens/dialer/NumpadViewController.h"
#include "screens/dialer/RecentsViewController.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeDialerView() {
    auto host = std::make_shared<dialer::EngineDialerHost>();
    auto dialer = std::make_shared<dialer::NumpadViewController>(host);
    std::weak_ptr<dialer::NumpadViewController> weakDialer = dialer;
    // Chats open on the Messages tab, where the chat screen has the chat service's hooks.
    const auto openChat = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& party) {
        if (!alive.expired()) showChatWindow(party, true);
    };
    host->openChatHook = openChat;
    // A party's contact: its details when known, else adding it by id.
    auto contactsHost = std::make_shared<contacts::EngineContactsHost>();
    setContactActions(*contactsHost);
    const auto contactScreen =
        [contactsHost](const std::string& party) -> std::shared_ptr<ui::ViewController> {
        auto contact = engine::NgnEngine::getInstance()->getContactByPhoneNumber(party);
        if (contact && !contact->displayName().empty()) {
            auto details = std::make_shared<contacts::ContactDetailsController>(contactsHost);
            details->setContact(contacts::detailsContactOf(*contact));
            return details;
        }
        auto add = std::make_shared<contacts::AddUser>(contactsHost);
        add->setUser_id(party);
        return add;
    };
    // The key pad's recents page opens it in the Contacts tab.
    host->openContactHook = [this, contactScreen,
                             alive = std::weak_ptr<int>(mAlive)](const std::string& party) {
        if (alive.expired() || !mTabBarController) return;
        selectTabContacts();
        if (auto* nav = dynamic_cast<ui::NavigationController*>(mTabBarController->selectedViewController()))
            nav->pushViewController(contactScreen(party), true);
    };
    dialer->makeFavoritesScreen = [this, contactsHost, openChat,
                                   alive =
                                       std::weak_ptr<int>(mAlive)]() -> std::shared_ptr<ui::ViewController> {
        auto favoritesHost = std::make_shared<dialer::EngineFavoritesHost>(contactsHost);
        favoritesHost->openChatHook = [openChat](const std::string& number, ui::NavigationController*) {
            openChat(number);
        };
        if (!alive.expired()) noteHooks("EngineFavoritesHost (Keypad's favourites)", favoritesHost->hooks());
        return std::make_shared<dialer::FavoritesViewController>(favoritesHost);
    };
    dialer->makeRecentsScreen = [this, openChat, contactScreen,
                                 alive =
                                     std::weak_ptr<int>(mAlive)]() -> std::shared_ptr<ui::ViewController> {
        auto recentsHost = std::make_shared<dialer::EngineDialerHost>();
        auto screen = std::make_shared<dialer::RecentsViewController>(recentsHost);
        recentsHost->openChatHook = openChat;
        // The recents screen pushes the contact over itself, on the Keypad's own stack.
        std::weak_ptr<dialer::RecentsViewController> weakScreen = screen;
        recentsHost->openContactHook = [contactScreen, weakScreen](const std::string& party) {
            auto recents = weakScreen.lock();
            if (auto* nav = recents ? recents->navigationController() : nullptr)
                nav->pushViewController(contactScreen(party), true);
        };
        if (!alive.expired()) noteHooks("EngineDialerHost (Keypad's recents)", recentsHost->hooks());
        return screen;
    };
    noteHooks("EngineDialerHost (Keypad)", host->hooks());
    noteHooks("EngineContactsHost (Keypad's contact screens)", contactsHost->hooks());
    return dialer;
}

} // namespace zavrel::screens
