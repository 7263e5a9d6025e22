// The Contacts tab: the buddy list over the engine, its details, add-contact, scanner and meeting roads.
#include "engine/services/NgnContact.h"
#include "platform/addressbook/UnreadableContactFiles.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Ui.h"
#include "screens/call/CallViewController.h"
#include "screens/contacts/AddContactViewController.h"
#include "screens/contacts/AddUser.h"
#include "screens/contacts/BuddyListContact.h"
#include "screens/contacts/ContactDetailsController.h"
#include "screens/contacts/ContactsViewController.h"
#include "screens/contacts/EngineContactsHost.h"
#include "screens/dialer/EngineFavoritesHost.h"
#include "screens/dialer/FavoritesViewController.h"
#include "screens/sharing/EngineQRCodeScannerHost.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

// Run by makeContactsView and makeDialerView on a host of their own, so a change here reaches both
// tabs. It sets just the chat and call callbacks; makeContactsView adds the rest itself.
void iZavrelAppDelegate::setContactActions(contacts::EngineContactsHost& host) {
    // The same roads as the Keypad's message key and call keys.
    host.showChat = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& number) {
        // The order matters: the delegate must still be there before showChatWindow is called on
        // it, and an empty number stops short of that call. A null window comes back as false, so
        // the caller learns that no chat opened.
        return !alive.expired() && !number.empty() && showChatWindow(number, true) != nullptr;
    };
    // The road is there whatever the call's fate: a refusal the call road knows of (push-to-talk going
    // on) it tells itself, and "not available" over it would be a second, wrong alert.
    host.makeCall = [](const std::string& number, bool video) {
        if (video)
            call::CallViewController::makeAudioVideoCallWithRemoteParty(number);
        else
            call::CallViewController::makeAudioCallWithRemoteParty(number);
        return !number.empty();
    };
}

void iZavrelAppDelegate::tellUnreadableContactFiles() {
    // The teller can be called long after this method returns, so it holds a weak token and not
    // the delegate. File name and reason are copied into the main-thread block, because the
    // references passed in may be gone when it runs.
    addressbook::setUnreadableContactFileTeller(
        [alive = std::weak_ptr<int>(mAlive)](const std::string& file, const std::string& reason) {
            // Read on the engine's or the watcher's thread; told on the main one.
            foundation::dispatchMain([alive, file, reason] {
                // Tested here and not when the teller is called: the delegate may go away while
                // the block waits its turn.
                if (alive.expired()) return;
                // File "a.xml" with reason "no access" reads "Cannot read the contact file a.xml:
                // no access." The name and the reason go in untranslated.
                ui::AlertView::create(ui::localized("Contacts"),
                                      ui::localized("Cannot read the contact file") + " " + file + ": " +
                                          reason + ".",
                                      nullptr, ui::localized("OK"))
                    ->show();
            });
        });
}

// The host comes first because the list's constructor takes it; the callbacks are filled in
// afterwards, since several of them need the list.
std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeContactsView() {
    auto host = std::make_shared<contacts::EngineContactsHost>();
    setContactActions(*host);
    auto list = std::make_shared<contacts::BuddyListContact>(host);
    // Weak on both sides: the list owns the host, the host's callbacks must not own either.
    std::weak_ptr<contacts::EngineContactsHost> weakHost = host;
    std::weak_ptr<contacts::BuddyListContact> weakList = list;
    // False tells the caller that nothing was pushed: the host or list is gone, there is no
    // contact, or the list is not on a navigation stack. The locked pointers keep both alive until
    // the push is done.
    host->showContactDetails = [weakHost, weakList](const std::shared_ptr<engine::NgnContact>& contact) {
        auto h = weakHost.lock();
        auto l = weakList.lock();
        if (!h || !l || !contact || !l->navigationController()) return false;
        auto details = std::make_shared<contacts::ContactDetailsController>(h);
        details->setContact(contacts::detailsContactOf(*contact));
        l->navigationController()->pushViewController(details, true);
        return true;
    };
    // The buddy list's meeting actions: a meeting submitted at once, or its creation screen.
    auto peopleOf = [](const std::vector<contacts::MeetingParticipant>& participants) {
        // Name first, id second: participantsOf unpacks the pairs in this order, and as both are
        // strings a swap would still compile.
        std::vector<std::pair<std::string, std::string>> people;
        for (const auto& p : participants)
            people.emplace_back(p.name, p.id);
        return people;
    };
    host->submitMeetingWith = [this, peopleOf, alive = std::weak_ptr<int>(mAlive)](
                                  const std::vector<contacts::MeetingParticipant>& participants) {
        return !alive.expired() && submitMeetingWith(peopleOf(participants));
    };
    host->callMCUWith = [this, peopleOf, alive = std::weak_ptr<int>(mAlive)](
                            const std::vector<contacts::MeetingParticipant>& participants) {
        return !alive.expired() && callMCUWith(peopleOf(participants));
    };
    // The selector is presented over the list, so this needs the list as well as the delegate;
    // with either gone it gives false.
    host->showParticipantSelector = [this, peopleOf, weakList, alive = std::weak_ptr<int>(mAlive)](
                                        const std::vector<contacts::MeetingParticipant>& participants) {
        auto l = weakList.lock();
        return l && !alive.expired() && showParticipantSelectorWith(peopleOf(participants), *l);
    };
    list->makeAddContactScreen = [weakHost]() -> std::shared_ptr<ui::ViewController> {
        auto h = weakHost.lock();
        if (!h) return nullptr;
        return std::make_shared<contacts::AddContactViewController>(h);
    };
    list->makeAddUserScreen = [weakHost]() -> std::shared_ptr<ui::ViewController> {
        auto h = weakHost.lock();
        if (!h) return nullptr;
        return std::make_shared<contacts::AddUser>(h);
    };
    // Favourites drawn as on the Keypad's Favorites: kind, presence and avatar.
    auto favoritesHost = std::make_shared<dialer::EngineFavoritesHost>(host);
    favoritesHost->openChatHook = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& number,
                                                                             ui::NavigationController*) {
        if (!alive.expired() && !number.empty()) showChatWindow(number, true);
    };
    noteHooks("EngineFavoritesHost (Contacts tab's favourites)", favoritesHost->hooks());
    // The callback's own copy of favoritesHost keeps it alive after this method returns.
    list->makeFavoriteCell = [favoritesHost](ui::TableView& table,
                                             const contacts::FavoriteEntry& f) -> ui::TableViewCellPtr {
        // The cast gives null when the table has no cell to reuse, or one of another type; a new
        // cell is made then.
        auto cell = std::dynamic_pointer_cast<dialer::FavoriteCell>(
            table.dequeueReusableCellWithIdentifier(dialer::FavoriteCell::kReuseIdentifier));
        if (!cell) cell = std::make_shared<dialer::FavoriteCell>();
        // A favourite without a name shows its number: an empty displayName with number "204" is
        // drawn as "204". The row is a local, so its address is good only until this callback
        // returns.
        const dialer::FavoriteRow row{f.id, f.number, f.mediaType,
                                      f.displayName.empty() ? f.number : f.displayName};
        cell->setFavorite(&row, *favoritesHost);
        return cell;
    };
    list->makeListByGroupScreen = [weakHost]() -> std::shared_ptr<ui::ViewController> {
        auto h = weakHost.lock();
        if (!h) return nullptr;
        auto screen = std::make_shared<contacts::ContactsViewController>(h);
        // The screen is handed the host itself, so its callback holds the host weakly and locks it
        // again when the add screen is asked for.
        std::weak_ptr<contacts::EngineContactsHost> again = h;
        screen->makeAddUser = [again]() -> std::shared_ptr<ui::ViewController> {
            auto host = again.lock();
            return host ? std::make_shared<contacts::AddUser>(host) : nullptr;
        };
        return screen;
    };
    // The scanner pushes its results on the list's navigation stack.
    list->makeScannerScreen = [weakHost, weakList]() -> std::shared_ptr<ui::ViewController> {
        auto h = weakHost.lock();
        auto l = weakList.lock();
        if (!h || !l) return nullptr;
        auto scanner = std::make_shared<sharing::QRCodeReaderViewController>(
            std::make_shared<sharing::EngineQRCodeScannerHost>(h));
        scanner->setMParentController(l);
        return scanner;
    };
    noteHooks("EngineContactsHost (Contacts tab)", host->hooks());
    return list;
}

} // namespace zavrel::screens
