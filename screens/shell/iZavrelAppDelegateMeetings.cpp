// The Meetings tab over the engine: its badge on the tab's item; a meeting call that connects puts its
// meeting back in the history, one that ends reloads the list.
#include "engine/services/NgnNotificationCenter.h"
#include "engine/sip/NgnInviteEventArgs.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Ui.h"
#include "platform/ui/ViewController.h"
#include "screens/call/CallHost.h"
#include "screens/meetings/CreateMeeting.h"
#include "screens/meetings/EngineMeetingsHost.h"
#include "screens/meetings/MeetingRoomsController.h"
#include "screens/meetings/ParticipantPicker.h"
#include "screens/shell/iZavrelAppDelegate.h"

namespace zavrel::screens {

std::shared_ptr<ui::ViewController> iZavrelAppDelegate::makeMeetingsView() {
    // The tab's navigation controller exists only once the tabs are made: the badge finds it then.
    auto badge = [this, alive = std::weak_ptr<int>(mAlive)](const std::string& value) {
        if (alive.expired() || !mTabBarController) return;
        for (const auto& tab : mTabBarController->viewControllers())
            if (tab->title() == ui::localized("Meetings")) tab->tabBarItem().setBadgeValue(value);
    };
    auto host = std::make_shared<meetings::EngineMeetingsHost>(std::move(badge));
    auto rooms = std::make_shared<meetings::MeetingRoomsController>(host);
    std::weak_ptr<meetings::MeetingRoomsController> weakRooms = rooms;
    // "+" and the list's rows open the creation screen over the list. Participants come from the
    // address book until the participant selector exists.
    rooms->openCreateMeeting = [this, host, weakRooms, alive = std::weak_ptr<int>(mAlive)] {
        auto screen = weakRooms.lock();
        if (!screen || !screen->navigationController()) return;
        auto create = std::make_shared<meetings::CreateMeeting>(host);
        create->isShowInvitees = true;
        create->callRoom = [weakRooms](const std::string& id, const std::string& password) {
            if (auto list = weakRooms.lock()) list->callRoom(id, password);
        };
        create->selectMeetingRoomsView = [this, alive] {
            if (!alive.expired()) selectMeetingRoomsView();
        };
        create->showContacts = [picker = std::make_shared<meetings::ParticipantPicker>()](
                                   meetings::CreateMeeting& s) { picker->open(s); };
        screen->navigationController()->pushViewController(create, true);
    };
    foundation::NotificationCenter::defaultCenter().addObserver(
        rooms.get(), engine::kNgnInviteEventArgs_Name, [weakRooms](const foundation::Notification& n) {
            auto e = n.objectAs<engine::NgnInviteEventArgs>();
            auto screen = weakRooms.lock();
            if (!e || !screen) return;
            const int type = e->eventType();
            if (type != engine::INVITE_EVENT_CONNECTED && type != engine::INVITE_EVENT_TERMINATED) return;
            auto* host = call::CallHost::shared();
            auto call = host ? host->callWithId(e->sessionId()) : nullptr;
            const auto meetingId = call ? call->sessionMeetingId() : std::nullopt;
            if (!meetingId) return;
            if (type == engine::INVITE_EVENT_CONNECTED)
                screen->meetingCallConnected(*meetingId);
            else
                screen->meetingCallEnded();
        });
    mMeetingRooms = rooms;
    return rooms;
}

} // namespace zavrel::screens
