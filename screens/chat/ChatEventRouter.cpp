#include "screens/chat/ChatEventRouter.h"

#include <chrono>

#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryEventArgs.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnNotificationCenter.h"
#include "engine/sip/NgnMessagingEventArgs.h"
#include "engine/sip/NgnSMS.h"
#include "kit/base/tsk_debug.h"
#include "messaging/XMPPService.h"
#include "messaging/XMPPStanza.h"
#include "platform/ui/Overlays.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Window.h"
#include "screens/chat/BubbleLayout.h"
#include "screens/chat/ChatViewController.h"
#include "screens/chat/HistoryChats.h"
#include "screens/chat/IncomingChatRecord.h"
#include "screens/chat/MessagesViewController.h"
#include "screens/chat/XmppChatStates.h"

namespace zavrel::screens {

namespace {

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::string countBadge(unsigned count) {
    return count == 0 ? std::string() : std::to_string(count);
}

bool inKeyWindow(ui::ViewController* screen) {
    if (!screen || !screen->isViewLoaded()) return false;
    const ui::Window* window = screen->view()->window();
    return window && window->isKeyWindow();
}

} // namespace

ChatWhere whereInWindow(chat::MessagesViewController* list, chat::ChatViewController* screen) {
    ChatWhere where;
    where.chatScreenShown = inKeyWindow(screen);
    where.chatsListShown = inKeyWindow(list);
    where.appActive = ui::Application::sharedApplication().applicationState() == ui::ApplicationState::Active;
    const ui::NavigationController* nav = list ? list->navigationController() : nullptr;
    where.chatScreenOnTop = nav && dynamic_cast<const chat::ChatViewController*>(nav->topViewController());
    return where;
}

const std::vector<RoomRemovalNotice>& roomRemovalNotices() {
    static const std::vector<RoomRemovalNotice> notices = {
        {messaging::kReceiveKickedPresence, "You have been kicked from this room."},
        {messaging::kReceiveBanedPresence, "You have been banned from this room."},
    };
    return notices;
}

ChatEventRouter::ChatEventRouter(Hooks hooks) : hooks_(std::move(hooks)) {}

void ChatEventRouter::follow(chat::ChatViewController& screen) {
    // A screen may outlive the router (a call's page).
    screen.setOnScreenObserver(
        [this, alive = std::weak_ptr<int>(alive_)](chat::ChatViewController& s, bool shown) {
            if (!alive.expired()) chatScreenShown(s, shown);
        });
    if (screen.isOnScreen()) chatScreenShown(screen, true);
}

void ChatEventRouter::chatScreenShown(chat::ChatViewController& screen, bool shown) {
    std::erase_if(shown_, [&](const std::weak_ptr<chat::ChatViewController>& w) {
        const auto s = w.lock();
        return !s || s.get() == &screen;
    });
    if (shown)
        if (auto s = std::dynamic_pointer_cast<chat::ChatViewController>(screen.weak_from_this().lock()))
            shown_.push_back(s);
}

void ChatEventRouter::uncountSeen(engine::NgnHistoryService& history) {
    // A message the title counted and a chat then showed (back from the background with the
    // conversation on top), or one deleted unread, is no longer news. A count cleared meanwhile (the
    // Messages tab, a notification) forgets the messages it told of.
    auto& app = ui::Application::sharedApplication();
    if (app.applicationIconBadgeNumber() <= 0) inTitleCount_.clear();
    for (auto it = inTitleCount_.begin(); it != inTitleCount_.end();) {
        const auto event = history.eventWithId(*it);
        if (event && !event->seen()) {
            ++it;
            continue;
        }
        it = inTitleCount_.erase(it);
        app.setApplicationIconBadgeNumber(std::max(0, app.applicationIconBadgeNumber() - 1));
    }
}

std::vector<std::shared_ptr<chat::ChatViewController>> ChatEventRouter::shownScreens() const {
    std::vector<std::shared_ptr<chat::ChatViewController>> out;
    for (const auto& w : shown_)
        if (auto s = w.lock(); s && s->isViewLoaded()) out.push_back(std::move(s));
    return out;
}

std::shared_ptr<chat::ChatViewController> ChatEventRouter::chatScreen() const {
    const auto screens = shownScreens();
    return screens.empty() ? nullptr : screens.back();
}

void ChatEventRouter::onMessagingEvent(const engine::NgnMessagingEventArgs& event) {
    if (event.eventType() != engine::MESSAGING_EVENT_INCOMING) return;
    // Every message is answered here, stored or not: its sender hears "delivered" only for what is kept.
    if (event.payload().empty()) {
        TSK_DEBUG_WARN("ChatEventRouter: an empty message from %s is not kept: not acknowledged",
                       event.getExtraStringWithKey("username").c_str());
        event.answerStored(false);
        return;
    }
    const double now =
        hooks_.now
            ? hooks_.now()
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto record = incomingChatRecord(event, now);
    const std::string username = event.getExtraStringWithKey("username");
    // A person's message sent again because its answer was lost (the sender ended before it came,
    // then tried again) is kept and announced once, and acknowledged again. A room's ids are its
    // members' own, so only a person's are compared.
    if (hooks_.history && !event.getExtraStringWithKey("msgId").empty() &&
        !messaging::XMPPService::isMUCChat(username))
        for (const auto& kept : hooks_.history->eventsWithMsgId(record->msgId()))
            if (kept->status() == engine::HistoryEventStatus_Incoming &&
                kept->remoteParty() == record->remoteParty()) {
                event.answerStored(true);
                // Read while out of sight is not seen: its receipt waits for its row.
                if (kept->seen() && !kept->receiptOwed() && hooks_.displayed)
                    hooks_.displayed(kept->msgId(), kept->remoteParty());
                return;
            }
    IncomingChat m;
    m.username = username;
    m.room = messaging::XMPPService::isMUCChat(username);
    m.sender = trimmed(m.room ? event.getExtraStringWithKey("from") : username);
    m.contentType = event.getExtraStringWithKey("contentType");
    m.chatLike = (record->mediaType() & 0x84) != 0;
    m.contactName = hooks_.contactName ? hooks_.contactName(m.sender) : std::string();
    m.sendTime = sendTimeFromExtra(event.getExtraStringWithKey("time"), now);
    std::shared_ptr<engine::NgnSMS> body;
    if (auto sms = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(record)) body = sms->getSMSParser();
    if (body) {
        m.text = body->text();
        m.bodyKind = static_cast<int>(body->smsKind());
        m.description = body->getDescription();
        // A friend request carries no text: its banner names what came.
        if (m.text.empty() && body->cmdKey() == "friend" && body->cmdValue() == "invite")
            m.text = ui::localized("sent you a friend request");
        // Kept and shown as such; the log says what it was.
        if (chat::showsNothing(m.bodyKind, m.text, body->cmdKey(), body->cmdValue()))
            TSK_DEBUG_WARN(
                "ChatEventRouter: a message from %s has nothing to show (content type \"%s\", command "
                "\"%s\", %zu bytes): shown as \"%s\"",
                m.sender.c_str(), m.contentType.c_str(), body->cmdKey().c_str(), event.payload().size(),
                chat::unsupportedText);
    }
    ChatWhere where = hooks_.where ? hooks_.where() : ChatWhere{};
    where.hasOfflineMessage = hasOfflineMessage_;
    const ChatRouting r = routeChatEvent(m, where);
    // A presentation goes to its viewer (opened by "DL", turned by "GP"); one the viewer refuses is
    // answered as refused, never as taken.
    const bool presentation = (m.bodyKind & engine::SMS_KIND_PRESENTATION) && hooks_.presentation && body;
    if (presentation && !hooks_.presentation(record->remoteParty(), body->fullString(), m.contentType)) {
        event.answerRefused();
        return;
    }
    // What is not kept is neither acknowledged nor announced: its sender sees it fail and can send it
    // again. A message that is not a chat's (a presentation, an invitation) is taken by what it opens.
    if (r.store && !(hooks_.history && hooks_.history->addEvent(record))) {
        TSK_DEBUG_WARN("ChatEventRouter: message %s from %s not stored: not acknowledged",
                       record->msgId().c_str(), m.sender.c_str());
        event.answerStored(false);
        return;
    }
    if (!r.store && m.chatLike && m.contentType.empty()) {
        TSK_DEBUG_WARN(
            "ChatEventRouter: message from %s without a content type is not kept: not acknowledged",
            m.sender.c_str());
        event.answerStored(false);
        return;
    }
    event.answerStored(true);

    if (r.vibrate) {
        // The desktop has nothing that vibrates.
        ++vibrations_;
        if (!vibrationLogged_)
            TSK_DEBUG_INFO("ChatEventRouter: vibration (sound 4095) has no desktop effect");
        vibrationLogged_ = true;
    }
    if (r.banner == BannerPlace::TabBar)
        ui::Banner::show(r.bannerTitle, r.bannerSubtitle);
    else if (r.banner != BannerPlace::None && hooks_.otherBanner)
        hooks_.otherBanner(r.banner, r.bannerTitle, r.bannerSubtitle);

    if (presentation) return;
    // Invitations open where they belong, and are neither badged nor announced further.
    const std::string meetingId = body ? body->meetingId() : std::string();
    if (m.bodyKind & (0x100 | 0x80 | 0x20)) {
        if (hooks_.openWhiteboard) hooks_.openWhiteboard(m.text, meetingId);
        return;
    }
    if ((m.bodyKind & 0x200) && hooks_.openDocument) hooks_.openDocument(m.text, meetingId);

    auto& app = ui::Application::sharedApplication();
    if (r.raiseIconBadge) {
        app.setApplicationIconBadgeNumber(std::max(0, app.applicationIconBadgeNumber()) + 1);
        if (r.store && record->id()) inTitleCount_.insert(record->id());
    }
    if (r.keyedNotification) {
        ui::LocalNotification n;
        n.alertBody = *r.keyedNotification;
        n.soundName = "default";
        n.applicationIconBadgeNumber = app.applicationIconBadgeNumber();
        n.userInfo = {{"key", "imsg"}, {"sid", record->remoteParty()}};
        app.presentLocalNotificationNow(std::move(n));
        if (hooks_.notified) hooks_.notified(*r.keyedNotification, record->remoteParty(), m.contactName);
    }
    if (r.plainNotification) {
        ui::LocalNotification n;
        n.alertBody = *r.plainNotification;
        app.presentLocalNotificationNow(std::move(n));
        if (hooks_.notified) hooks_.notified(*r.plainNotification, {}, m.contactName);
    }
    if (r.clearOfflineFlag) hasOfflineMessage_ = false;
    if (r.tone && hooks_.playMessageTone) hooks_.playMessageTone();
}

void ChatEventRouter::onHistoryEvent(int type, int64_t eventId, int mediaType) {
    auto history = hooks_.history;
    if (!history) return;
    const bool reset = type >= engine::HISTORY_EVENT_RESET;
    if (((mediaType & 0x84) || reset) && hooks_.setChatsBadge)
        hooks_.setChatsBadge(countBadge(history->getUnSeenCount(0x84)));
    uncountSeen(*history);
    if (((mediaType & 3) || reset) && hooks_.setCallsBadge)
        hooks_.setCallsBadge(countBadge(history->getUnSeenCount(3)));

    // A removed event is gone from the history: the screens know it by its id and kind.
    std::optional<chat::ChatEvent> listEvent;
    std::optional<chat::ChatMessage> message;
    if (const auto event = eventId ? history->eventWithId(eventId) : nullptr) {
        listEvent = chat::chatEventOf(*event);
        message = chat::chatMessageOf(*event);
    } else if (type == engine::HISTORY_EVENT_ITEM_REMOVED) {
        listEvent = chat::ChatEvent{};
        listEvent->id = eventId;
        listEvent->mediaType = mediaType;
        message = chat::ChatMessage{};
        message->id = eventId;
        message->mediaType = mediaType;
    } else if (!reset) {
        return;
    }
    if (auto list = list_.lock(); list && list->isViewLoaded()) {
        const uint32_t unseen =
            listEvent ? history->getUnSeenCount(chat::chatMediaMask, listEvent->remoteParty) : 0;
        list->onHistoryEvent(type, listEvent ? &*listEvent : nullptr, unseen);
    }
    for (const auto& screen : shownScreens())
        screen->onHistoryEvent(type, message ? &*message : nullptr);
}

void ChatEventRouter::onChatState(const messaging::XMPPStanza& message) {
    const auto screens = shownScreens();
    if (screens.empty()) return;
    const chat::ReceivedChatState state = chat::receivedChatState(message.element());
    for (const auto& screen : screens)
        screen->chatStateChanged(state.composing, state.room, state.sender);
}

void ChatEventRouter::postSystemNotice(const std::string& room, const std::string& text) {
    auto notice = systemNotice(room, text);
    if (hooks_.postChatEvent) {
        hooks_.postChatEvent(std::move(notice));
        return;
    }
    engine::NgnNotificationCenter::postNotificationOnMainThreadWithName(engine::kNgnMessagingEventArgs_Name,
                                                                        std::move(notice));
}

} // namespace zavrel::screens
