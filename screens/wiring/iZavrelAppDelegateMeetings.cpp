// The Meetings tab over the engine: its badge on the tab's item; a meeting call that connects puts its
// meeting back in the history, one that ends reloads the list.
#include <algorithm>
#include <cctype>
#include <map>

#include "engine/services/NgnGroupTree.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/sip/NgnAVSession.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/call/CallHost.h"
#include "screens/call/ConferencePageViewManager.h"
#include "screens/contacts/EngineContactsHost.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingPopUp.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/meetings/MeetingSubmission.h"
#include "screens/meetings/Pelvora.h"
#include "screens/meetings/RecentMCU.h"
#include "screens/meetings/SelectorOrder.h"
#include "screens/wiring/EngineStartScreenHost.h"
#include "screens/wiring/iZavrelAppDelegate.h"

namespace zavrel::screens {

// Fills three members the other methods lean on: mMeetingsHost is shared by the creation screens,
// mMeetingRooms places their room calls, and mMeetingPopUp answers onMCUCome. Those methods cope
// with the members being empty, but then work without the list or the pop-up.
std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeMeetingsView() {
    // The tab's navigation controller exists only once the tabs are made: the badge finds it then.
    auto badge = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& value) {
        if (alive.expired() || !mTabBarController) return;
        // The tab is found by its translated title, so the title set on it must come from the same
        // "Meetings" key; with no match the badge is left as it was.
        for (const auto& tab : mTabBarController->viewControllers())
            if (tab->title() == ui::localized("Meetings")) tab->tabBarItem().setBadgeValue(value);
    };
    auto host = std::make_shared<meetings::EngineMeetingsHost>(std::move(badge));
    auto rooms = std::make_shared<meetings::MeetingRoomsController>(host);
    std::weak_ptr<meetings::MeetingRoomsController> weakRooms = rooms;
    mMeetingsHost = host;
    // A new meeting starts with choosing its participants; a meeting of the list opens its screen.
    rooms->openCreateMeeting = [this, weakRooms] {
        auto screen = weakRooms.lock();
        if (!screen || !screen->navigationController()) return;
        auto record = meetings::MCUdata::getInstance();
        // The shared record decides the road. With all three flags off this is a new meeting, and
        // the participant selector comes up modally; with one on, say isUpcoming, the creation
        // screen is pushed on the list's stack.
        if (!record->isHistory && !record->isOngoing && !record->isUpcoming) {
            screen->presentViewController(
                std::make_shared<ui::NavigationController>(makeParticipantSelector()), true);
            return;
        }
        screen->navigationController()->pushViewController(makeCreateMeeting(), true);
    };
    // A past meeting's people again, as a recent meeting over the list.
    rooms->openRecentMeetings = [this, weakRooms,
                                 alive = std::weak_ptr<int>(mAlive)](const std::string& people) {
        auto screen = weakRooms.lock();
        if (!screen || alive.expired() || !screen->navigationController()) return;
        // The recent screen gets a maker and not a finished creation screen, so one is built when
        // it asks. It gets null once the delegate is gone.
        auto recent = std::make_shared<meetings::RecentMCU>(
            [this, alive]() -> std::shared_ptr<meetings::CreateMeeting> {
                return alive.expired() ? nullptr : makeCreateMeeting();
            });
        recent->setStrParticipants(people);
        recent->callRoom = [weakRooms](const std::string& id, const std::string& password) {
            if (auto list = weakRooms.lock()) list->callRoom(id, password);
        };
        screen->navigationController()->pushViewController(recent, true);
    };
    // The controller's address serves as the observer's key, while the block holds it weakly, so
    // being registered does not keep the controller alive.
    foundation::NotificationCenter::defaultCenter().addObserver(
        rooms.get(), engine::kNgnInviteEventArgs_Name, [weakRooms](const foundation::Notification& n) {
            auto e = n.objectAs<engine::NgnInviteEventArgs>();
            auto screen = weakRooms.lock();
            if (!e || !screen) return;
            const int type = e->eventType();
            // Other stages of a call, such as ringing, do not touch the list.
            if (type != engine::INVITE_EVENT_CONNECTED && type != engine::INVITE_EVENT_TERMINATED) return;
            auto* host = call::CallHost::shared();
            auto call = host ? host->callWithId(e->sessionId()) : nullptr;
            const auto meetingId = call ? call->sessionMeetingId() : std::nullopt;
            // The meeting id is what tells a meeting call from an ordinary one: a plain call
            // between two people has none, and its connecting or ending stops here. The same goes
            // for an event whose call is not found.
            if (!meetingId) return;
            if (type == engine::INVITE_EVENT_CONNECTED)
                screen->meetingCallConnected(*meetingId);
            else
                screen->meetingCallEnded();
        });
    mMeetingRooms = rooms;

    mMeetingPopUp = std::make_shared<meetings::MeetingPopUp>(host);
    mMeetingPopUp->isBusy = [] {
        // Either one is enough: a call may be active with no conference page up, and the other way
        // round.
        return engine::NgnAVSession::hasActiveSession() ||
               call::ConferencePageViewManager::getActiveConferencePageView() != nullptr;
    };
    // A meeting notice: the list reloads (now when it is on screen), the pop-up shows the running
    // meeting, or else a banner tells of it.
    if (!onMeetingNotice)
        onMeetingNotice = [this, alive = std::weak_ptr<int>(mAlive)](bool) {
            if (alive.expired() || !mMeetingRooms) return;
            // Set whatever tab is showing: away from Meetings the flag is all that is left for the
            // list, while on the tab the job below starts at once.
            mMeetingRooms->setNeedRefresh(true);
            const bool onTab = mTabBarController && mTabBarController->selectedIndex() == 3;
            if (onTab) mMeetingRooms->startTheBackgroundJob();
            // The pop-up answers through this callback, perhaps later, so the delegate and the
            // list are tested again inside it. The value of onTab is the one from when the notice
            // came. An answer of true ends the matter, as the user has already been told.
            onMCUCome([this, alive, onTab](bool shown) {
                if (shown || alive.expired() || !mMeetingRooms) return;
                // The window is tested for null before isKeyWindow is called on it. A list that is
                // loaded but covered by a pushed screen or lying in a window that is not key does
                // not count as shown.
                const bool listShown = mMeetingRooms->isViewLoaded() && mMeetingRooms->view()->window() &&
                                       mMeetingRooms->view()->window()->isKeyWindow();
                if (onTab && listShown) return;
                if (onTab) {
                    // The tab is already selected but its list is not in view, so this banner has
                    // no tap action. From another tab, the one below opens the meetings when
                    // tapped.
                    ui::Banner::show(ui::localized("You have a conference now."), "", 4.8);
                    return;
                }
                ui::Banner::show(ui::localized("You have a conference now."),
                                 ui::localized("Click here to view the details."), 4.8, [this, alive] {
                                     if (!alive.expired()) openMCU();
                                 });
            });
        };
    return rooms;
}

// This and makeParticipantSelector make each other's screens, but just inside callbacks, so
// building one does not build the other. Calling either directly from the other's body would
// recurse without end.
std::shared_ptr<meetings::CreateMeeting> iZavrelAppDelegate::makeCreateMeeting() {
    // The tab's host is shared when there is one; before makeMeetingsView has run, the screen gets
    // a host of its own, made without the badge callback.
    auto host = mMeetingsHost ? mMeetingsHost : std::make_shared<meetings::EngineMeetingsHost>();
    auto create = std::make_shared<meetings::CreateMeeting>(host);
    create->isShowInvitees = true;
    std::weak_ptr<meetings::MeetingRoomsController> weakRooms = mMeetingRooms;
    create->callRoom = [weakRooms](const std::string& id, const std::string& password) {
        if (auto list = weakRooms.lock()) list->callRoom(id, password);
    };
    create->selectMeetingRoomsView = [this, alive = std::weak_ptr<int>(mAlive)] {
        if (!alive.expired()) selectMeetingRoomsView();
    };
    // Its participants are chosen on the selector too (company tree, groups, removal), which starts
    // with its Create off.
    create->showContacts = [this, alive = std::weak_ptr<int>(mAlive)](meetings::CreateMeeting& s) {
        if (alive.expired()) return;
        auto selector = makeParticipantSelector();
        // Overrides the false that makeParticipantSelector sets, and has to be done before the
        // selector is presented.
        selector->showButtonStart = true;
        s.presentViewController(std::make_shared<ui::NavigationController>(selector), true);
    };
    return create;
}

std::shared_ptr<meetings::Pelvora> iZavrelAppDelegate::makeParticipantSelector() {
    // The private groups by name, each ordered by presence (service contacts only).
    auto groups = [] {
        meetings::Pelvora::Groups out;
        // A host is made each time the groups are asked for, so the selector does not hold on to
        // one.
        contacts::EngineContactsHost host;
        for (const auto& [group, people] : host.privateGroups()) {
            std::vector<meetings::OrderedPerson> ordered;
            // Points into people, which stays put for this turn of the loop. The ordering works on
            // OrderedPerson, which is given no number here, so the map leads back from an id to
            // the full person.
            std::map<std::string, const contacts::Person*> byId;
            for (const auto& p : people) {
                meetings::OrderedPerson o;
                o.displayName = p.displayName;
                o.namePin = p.namePin;
                o.xtarnId = p.xtarnId;
                o.isXTARNContact = p.isXTARNContact;
                // Unknown presence counts as 0, in the ordering and in the row alike.
                o.presence = p.presenceKnown ? p.presence : 0;
                ordered.push_back(o);
                byId[p.xtarnId] = &p;
            }
            std::vector<meetings::SelectorContact> list;
            for (const auto& o : meetings::privateGroupOrder(ordered)) {
                // Relies on privateGroupOrder giving back just ids it was handed: operator[] on a
                // strange id would add a null pointer. It may drop people, and a group left empty
                // by that is not listed.
                const contacts::Person& p = *byId[o.xtarnId];
                list.push_back({p.displayName, p.mainNumber, p.xtarnId, p.isXTARNContact, o.presence});
            }
            if (!list.empty()) out.emplace_back(group, std::move(list));
        }
        auto lower = [](std::string t) {
            // The cast to unsigned char is needed because tolower is undefined for negative
            // values, which bytes of accented letters can be where char is signed.
            for (auto& c : t)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        // Case is ignored: "anna" comes before "Bob", where a plain comparison would put the
        // capital first. Names that differ in case alone, such as "Team" and "team", keep the
        // order the host gave.
        std::stable_sort(out.begin(), out.end(),
                         [&](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
        return out;
    };
    auto selector = std::make_shared<meetings::Pelvora>(
        groups, [this, alive = std::weak_ptr<int>(mAlive)]() -> std::shared_ptr<meetings::CreateMeeting> {
            return alive.expired() ? nullptr : makeCreateMeeting();
        });
    selector->showButtonStart = false;
    // The company directory a level at a time: its groups by name, then its people by name and
    // presence, without the user.
    selector->companyLevel = [](const std::string& levelId) {
        contacts::EngineContactsHost host;
        const contacts::CompanyDirectory directory = host.companyDirectory();
        std::vector<meetings::SelectorContact> rows;
        auto lower = [](std::string t) {
            for (auto& c : t)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            return t;
        };
        // Both directory functions may be unset; a missing one counts as an empty level and is not
        // called.
        auto groups =
            directory.childGroups ? directory.childGroups(levelId) : std::vector<engine::NgnGroupTree>();
        std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
            return lower(a.groupName()) < lower(b.groupName());
        });
        for (const auto& g : groups) {
            meetings::SelectorContact row;
            row.isGroup = true;
            row.displayName = g.groupName();
            // A group without an id goes by its name. The counts below are asked for with this
            // same value, so they agree with what opening the row by its groupId will list.
            row.groupId = g.groupId().empty() ? g.groupName() : g.groupId();
            const size_t subGroups = directory.childGroups ? directory.childGroups(row.groupId).size() : 0;
            const size_t users = directory.users ? directory.users(row.groupId).size() : 0;
            // Direct children only: 2 subgroups and 5 users give 7, whatever lies deeper. The user
            // is still counted here, though left out of the rows on opening the group.
            row.itemsCount = int(subGroups + users);
            rows.push_back(row);
        }
        // The top level shows groups alone, so the people are not even fetched there.
        if (levelId == "Root" || !directory.users) return rows;
        auto people = directory.users(levelId);
        std::stable_sort(people.begin(), people.end(), [&](const auto& a, const auto& b) {
            // namePin decides first, and displayName settles ties, both without regard to case.
            if (lower(a.namePin) != lower(b.namePin)) return lower(a.namePin) < lower(b.namePin);
            return lower(a.displayName) < lower(b.displayName);
        });
        std::vector<meetings::OrderedPerson> ordered;
        std::map<std::string, const contacts::Person*> byId;
        for (const auto& p : people) {
            ordered.push_back({p.displayName, p.namePin, p.xtarnId, p.isXTARNContact, false,
                               p.presenceKnown ? p.presence : 0});
            // The pointers go into people, so it must not be sorted or resized from here on; that
            // is why the sort comes first.
            byId[p.xtarnId] = &p;
        }
        // Without a known own id an empty string is passed in its place.
        for (const auto& o : meetings::companyLevelOrder(ordered, host.ownId().value_or(""))) {
            const contacts::Person& p = *byId[o.xtarnId];
            rows.push_back({p.displayName, p.mainNumber, p.xtarnId, p.isXTARNContact, o.presence});
        }
        return rows;
    };
    selector->searchCompany = [](const std::string& text) {
        std::vector<meetings::SelectorContact> found;
        // Matches stay in the order the search gives them; unlike the company levels, they are not
        // sorted here.
        for (const auto& p : contacts::EngineContactsHost().searchDirectory(text))
            found.push_back(
                {p.displayName, p.mainNumber, p.xtarnId, p.isXTARNContact, p.presenceKnown ? p.presence : 0});
        return found;
    };
    return selector;
}

namespace {

std::vector<meetings::Participant>
participantsOf(const std::vector<std::pair<std::string, std::string>>& people) {
    std::vector<meetings::Participant> list;
    // Everyone starts in the normal role, whatever the caller knows of them.
    for (const auto& [name, id] : people)
        list.push_back(
            meetings::Participant{{"name", name}, {"id", id}, {"rollUser", meetings::kRoleNormal}});
    return list;
}

void freshRecordWith(const std::vector<std::pair<std::string, std::string>>& people) {
    // The reset comes first and getInstance is asked again after it, so the people land in the new
    // record and not in the one just dropped.
    meetings::MCUdata::resetInstance();
    meetings::MCUdata::getInstance()->selectedListID = participantsOf(people);
}

} // namespace

// setMeetingList takes no people: they travel in the shared record, so it must be filled before
// the call. True means the submission was started, not that the meeting was accepted.
bool iZavrelAppDelegate::submitMeetingWith(const std::vector<std::pair<std::string, std::string>>& people) {
    freshRecordWith(people);
    // Unshown: its own submission keeps it until the reply.
    makeCreateMeeting()->setMeetingList();
    return true;
}

bool iZavrelAppDelegate::callMCUWith(const std::vector<std::pair<std::string, std::string>>& people) {
    std::weak_ptr<meetings::MeetingRoomsController> weakRooms = mMeetingRooms;
    // The meetings:: prefix is needed, as the bare name would find this method itself. Unlike its
    // two neighbours, this road hands the people over as an argument and leaves the shared record
    // alone here.
    meetings::callMCUWith(
        participantsOf(people), [this] { return makeCreateMeeting(); },
        [weakRooms](const std::string& id, const std::string& password) {
            if (auto list = weakRooms.lock()) list->callRoom(id, password);
        });
    return true;
}

bool iZavrelAppDelegate::showParticipantSelectorWith(
    const std::vector<std::pair<std::string, std::string>>& people, ui::ViewController& over) {
    // The record is replaced before the selector is made, so choices from an earlier meeting do
    // not carry over.
    freshRecordWith(people);
    over.presentViewController(std::make_shared<ui::NavigationController>(makeParticipantSelector()), true);
    return true;
}

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeStartView() {
    auto host = std::make_shared<EngineStartScreenHost>();
    auto alive = std::weak_ptr<int>(mAlive);
    // The hook returns nothing, so the result of submitMeetingWith is dropped.
    host->submitMeetingHook = [this, alive](const std::vector<std::pair<std::string, std::string>>& people) {
        if (!alive.expired()) submitMeetingWith(people);
    };
    host->openChatHook = [this, alive](const std::string& party) {
        if (!alive.expired()) showChatWindow(party, true);
    };
    noteHooks("EngineStartScreenHost (Start tab)", host->hooks());
    return std::make_shared<ImageConTactViewController>(host);
}

void iZavrelAppDelegate::onMCUCome(std::function<void(bool)> done) {
    if (!mMeetingPopUp) {
        // False means no pop-up was shown, which lets the meeting notice go on to its banner. An
        // empty callback is allowed.
        if (done) done(false);
        return;
    }
    mMeetingPopUp->onMCUCome(std::move(done));
}

void iZavrelAppDelegate::DismissPopUpMCU() {
    // Does nothing before makeMeetingsView has made the pop-up.
    if (mMeetingPopUp) mMeetingPopUp->DismissPopUpMCU();
}

} // namespace zavrel::screens
