/*
 * Connects a chat screen to the engine: stored history events become the messages shown, and the
 * screen's requests become events that are stored, sent or changed. Texts, resends and forwards go
 * through the message manager, while media and locations are only recorded in the history as
 * outgoing messages awaiting an answer. The retry methods find an event by its id, set its status
 * back and store it again. Contacts, the user's own details and room data come from optional
 * hooks; where one is absent the answer is empty or zero, or, for the web address, the engine's.
 */
#include "screens/chat/EngineChatHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnFileUtils.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnStringUtils.h"
#include "engine/services/NgnUriUtils.h"
#include "engine/sip/NgnSMS.h"
#include "messaging/iZavrelMessageManager.h"
#include "platform/av/MediaProbe.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "screens/chat/ChatMediaFiles.h"
#include "screens/chat/EngineMediaTransfers.h"
#include "screens/chat/HistoryChats.h"

namespace zavrel::screens::chat {

EngineChatHost::EngineChatHost(std::shared_ptr<engine::NgnHistoryService> history,
                               messaging::iZavrelMessageManager& manager, Hooks hooks)
    : history_(std::move(history)), manager_(manager), hooks_(std::move(hooks)) {}

// Reads the conversation of party_, whereas the send methods take their party as an argument.
std::vector<ChatMessage> EngineChatHost::chatEvents() {
    return partyChatMessages(*history_, party_);
}

double EngineChatHost::now() {
    using namespace std::chrono;
    // Wall-clock seconds since 1970 with their fraction: 1500 ms after the epoch gives 1.5. The
    // value jumps when the system clock is set, so it suits timestamps and schedules, not
    // measuring intervals.
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::optional<ChatContact> EngineChatHost::contactFor(const std::string& party) {
    return hooks_.contact ? hooks_.contact(party) : std::nullopt;
}

std::string EngineChatHost::ownDisplayName() {
    return hooks_.ownDisplayName ? hooks_.ownDisplayName() : "";
}
std::string EngineChatHost::ownAvatar() {
    return hooks_.ownAvatar ? hooks_.ownAvatar() : std::string();
}

std::string EngineChatHost::ownId() {
    return hooks_.ownId ? hooks_.ownId() : "";
}
std::string EngineChatHost::roomSubject(const std::string& room) {
    return hooks_.roomSubject ? hooks_.roomSubject(room) : "";
}
int EngineChatHost::roomParticipants(const std::string& room) {
    return hooks_.roomParticipants ? hooks_.roomParticipants(room) : 0;
}

std::string EngineChatHost::dayText(double start) {
    return engine::NgnDateTimeUtils::historyEventDate().stringFromDate(start);
}
std::string EngineChatHost::timeText(double start) {
    return engine::NgnDateTimeUtils::historyEventTime().stringFromDate(start);
}
std::string EngineChatHost::fullDateText(double start) {
    // A day's header: the whole date, no time.
    return engine::NgnDateTimeUtils::fullDate().stringFromDate(start);
}

bool EngineChatHost::sendText(const std::string& party, const std::string& text, double schedule) {
    const auto made = engine::NgnHistoryEvent::createSMSEventWithStatus(
        engine::HistoryEventStatus_Outgoing, party, std::vector<uint8_t>(text.begin(), text.end()),
        "text/plain");
    // The schedule and the seen flag are set through the SMS type, so an event of another kind
    // ends the send here, before the manager gets it.
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(made);
    if (!event) return false;
    event->setSchedule(schedule);
    // The user wrote this message, so it starts as seen rather than unread.
    event->setSeen(true);
    // Committed before it goes (no write batch here): a text on the wire whose row waited for the end of
    // the loop's turn was lost with a program killed meanwhile. One that cannot be stored is not sent.
    return manager_.addAndSendMessage(event);
}

std::string EngineChatHost::dataFolder() {
    return foundation::documentsDirectory();
}

void EngineChatHost::sendChatState(const std::string& party, const std::string& state, bool room) {
    if (hooks_.chatState) hooks_.chatState(party, state, room);
}

// The receipt goes out only when the caller asks for it, but the message is stored as seen either
// way. Whether a receipt was sent before is not checked here, so the caller has to ask only once
// per message.
void EngineChatHost::markSeen(const ChatMessage& message, bool sendReceipt) {
    if (sendReceipt && hooks_.displayed) hooks_.displayed(message.msgId, message.remoteParty);
    storeSeen(*history_, message.id);
}

// Sends no receipt. The extra argument makes this a different store from markSeen's, so the two
// calls are not interchangeable.
void EngineChatHost::markRead(const ChatMessage& message) {
    storeSeen(*history_, message.id, true);
}

std::string EngineChatHost::storedText(const std::string& key) {
    return foundation::UserDefaults::standardUserDefaults().stringForKey(key);
}

void EngineChatHost::storeText(const std::string& key, const std::string& value) {
    foundation::UserDefaults::standardUserDefaults().setString(key, value);
}

std::string EngineChatHost::mediaFolder() {
    // The folder is created before its path is returned, so that a caller such as sendLocation can
    // write into it at once.
    engine::NgnFileUtils::createDirectoryAndSubDirectory(engine::NgnEngine::mediaDirectoryName());
    return foundation::documentsDirectory() + "/" + kChatMediaFolder;
}

std::string EngineChatHost::mediaWebBase() {
    // The hook wins over the engine's SIP service; with neither, the base is an empty string.
    if (hooks_.webUrl) return hooks_.webUrl("");
    const auto sip = engine::NgnEngine::getInstance()->getSipService();
    return sip ? sip->getXWebUrl("") : std::string();
}

// Records the message and uploads nothing itself. The type picks the body, and a type other than
// these four gives no body and so false, with nothing stored. The file is neither opened nor
// checked here; only its name goes into the address.
bool EngineChatHost::sendMedia(const std::string& party, const std::string& type, const std::string& fileName,
                               const std::string& caption, double schedule) {
    const std::string address = chatMediaAddress(mediaWebBase(), fileName);
    std::shared_ptr<engine::NgnSMS> body;
    if (type == "image")
        body = engine::NgnSMS::imageSMS(address, caption);
    else if (type == "media")
        body = engine::NgnSMS::videoSMS(address, caption);
    else if (type == "audio")
        body = engine::NgnSMS::audioSMS(address, caption);
    else if (type == "vcard")
        body = engine::NgnSMS::VCardSMS(address, caption);
    if (!body) return false;
    body->setUrlLocal(address);
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(
        engine::NgnHistoryEvent::createSMSEventWithStatus(engine::HistoryEventStatus_Outgoing, party, body));
    if (!event) return false;
    event->getSMSParser()->setUrlLocal(address);
    // retryUpload sets this same status, so a retried message starts again as a new one does.
    event->setMessageStatus(1);
    event->setSender("Me");
    event->setSchedule(schedule);
    event->setSeen(true);
    // Kept as not sent until its upload and the peer's answer say otherwise.
    messaging::iZavrelMessageManager::markAwaitingAnswer(*event);
    // Stored last, once the fields are set, so the history never holds a half-filled message.
    return history_->addEvent(event);
}

// The caller can tell three cases apart: no path (hasLocalPath false), a path whose file is
// missing (hasLocalPath true, present false) and a file that is there. Only the last can bring a
// thumbnail. Though it reads like a query, it can write to disk, since a clip's missing picture is
// made here.
ChatMediaFileInfo EngineChatHost::mediaFileOf(const ChatMessage& message) {
    ChatMediaFileInfo info;
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history_->eventWithId(message.id));
    if (!event) return info;
    const auto path = event->getLocalMediaFile();
    info.hasLocalPath = path.has_value();
    if (!path) return info;
    info.path = *path;
    info.present = engine::NgnFileUtils::isFileExist(*path);
    const int kind = message.kind;
    // The kind is tested as bits and this branch comes first: a kind of 9 (8 + 1) would be handled
    // here and never reach the clip branch.
    if (info.present && (kind & (1 | 2))) {
        // Made once from the picture and kept beside it.
        if (!event->getThumbnailsImage().isNull())
            info.thumbnail = event->getLocalThumbnailsMediaFile().value_or(std::string());
    } else if (info.present && (kind & 8)) {
        // A clip's first picture, made once; a clip without one keeps a placeholder of the
        // thumbnail's height, so it is not probed again and its bubble is never empty.
        const std::string thumb = event->getLocalThumbnailsMediaFile().value_or(std::string());
        if (!thumb.empty() && !engine::NgnFileUtils::isFileExist(thumb)) {
            const av::RgbaPicture frame = av::probeMedia(*path).thumbnail;
            const ui::Image picture =
                frame.empty() ? ui::Image::filled(ui::Size{av::kThumbnailHeight, av::kThumbnailHeight},
                                                  ui::Color::rgb(242, 242, 247))
                              : ui::Image::fromRgba(frame.width, frame.height, frame.pixels);
            picture.save(thumb);
        }
        // Looked up on disk again because the save may have failed: the thumbnail then stays empty
        // and the next call tries anew.
        if (!thumb.empty() && engine::NgnFileUtils::isFileExist(thumb)) info.thumbnail = thumb;
    }
    return info;
}

std::optional<ChatMessage> EngineChatHost::storedMessage(int64_t id) {
    const auto event = history_->eventWithId(id);
    if (!event) return std::nullopt;
    return chatMessageOf(*event);
}

MediaTransfers* EngineChatHost::mediaTransfers() {
    // Made on first use and kept, so later calls return the same object. The host owns it, and the
    // caller must not delete the pointer.
    if (!transfers_) transfers_ = std::make_unique<EngineMediaTransfers>(history_, manager_);
    return transfers_.get();
}

void EngineChatHost::retryUpload(int64_t id, double schedule) {
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history_->eventWithId(id));
    // Only a failed message is tried again: a second "Try Again" (a sheet shown twice) or one that
    // races the first retry finds it on its way and sends nothing more.
    if (!event || event->status() != engine::HistoryEventStatus_Failed) return;
    event->setMessageStatus(1);
    // Moving the status off Failed is what makes the check above turn a second call away.
    event->setStatus(engine::HistoryEventStatus_Outgoing);
    event->setSchedule(schedule);
    messaging::iZavrelMessageManager::markAwaitingAnswer(*event);
    history_->updateEvent(event);
}

// Marks the message as incoming again and stores it; the method itself fetches nothing. Unlike
// retryUpload and resendText, it accepts a message in any status.
void EngineChatHost::retryDownload(int64_t id) {
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history_->eventWithId(id));
    if (!event) return;
    event->setStatus(engine::HistoryEventStatus_Incoming);
    history_->updateEvent(event);
}

void EngineChatHost::resendText(int64_t id) {
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history_->eventWithId(id));
    // The same guard as in retryUpload: a repeated call that finds the message outgoing sends
    // nothing.
    if (!event || event->status() != engine::HistoryEventStatus_Failed) return;
    // Both statuses have to change before the send, which stores the event as it then stands.
    event->setMessageStatus(4);
    event->setStatus(engine::HistoryEventStatus_Outgoing);
    manager_.sendMessage(event); // stores the message as it goes
}

std::string EngineChatHost::photoAlbumFolder() {
    return chatPhotoAlbumFolder();
}

std::string chatPhotoAlbumFolder() {
    // The desktop's pictures folder, or the data folder's when one is set (tests, second windows).
    return foundation::picturesDirectory() + "/zavrel";
}

void EngineChatHost::pickContact(std::function<void(const std::string&, const std::string&)> done) {
    // Without the hook, done is dropped uncalled, so a caller must not depend on an answer.
    if (hooks_.pickContact) hooks_.pickContact(std::move(done));
}

// An unknown id, an event of another kind or an empty party gives false with no forward tried.
// True says only that a copy was made and had not failed by then; its delivery is still open.
bool EngineChatHost::forwardMessage(int64_t id, const std::string& party) {
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(history_->eventWithId(id));
    if (!event || party.empty()) return false;
    const auto copy = manager_.forwardMessage(event, party);
    return copy && copy->status() != engine::HistoryEventStatus_Failed;
}

namespace {

std::string setting(const char* key) {
    // Looked up on each call, so a changed setting counts from the next use on; without the
    // configuration service the setting is empty.
    const auto config = engine::NgnEngine::getInstance()->getConfigurationService();
    return config ? config->getStringWithKey(key) : std::string();
}

} // namespace

std::optional<LocationCoordinate> EngineChatHost::currentPosition() {
    // The position is a configured text, so the result depends on whether parseLocationText can
    // read it.
    return parseLocationText(setting("LOCATION_POSITION"));
}

MapSettings EngineChatHost::mapSettings() {
    // The values are matched to the fields of MapSettings by position: swapping two keys would
    // still compile but mix up the addresses.
    return {setting("MAP_TILES_STANDARD"), setting("MAP_TILES_SATELLITE"), setting("MAP_TILES_HYBRID"),
            setting("MAP_GEOCODER_URL"), setting("MAP_DIRECTIONS_URL")};
}

bool EngineChatHost::sendLocation(const std::string& party, const LocationCoordinate& c,
                                  const std::vector<uint8_t>& png) {
    // A new UUID for each call keeps one location's picture from overwriting another's.
    const std::string name = engine::NgnStringUtils::generateUuidString() + ".png";
    // The picture has to be on disk before a message refers to it, so an empty picture or a failed
    // write ends here with no message made.
    if (png.empty() ||
        !foundation::writeFileAtomically(mediaFolder() + name, std::string(png.begin(), png.end())))
        return false;
    const std::string address = chatMediaAddress(mediaWebBase(), name);
    auto body = engine::NgnSMS::locationSMS(locationText(c), address);
    if (!body) return false;
    body->setUrlLocal(address);
    auto event = std::dynamic_pointer_cast<engine::NgnHistorySMSEvent>(
        engine::NgnHistoryEvent::createSMSEventWithStatus(engine::HistoryEventStatus_Outgoing, party, body));
    if (!event) return false;
    event->getSMSParser()->setUrlLocal(address);
    event->setMessageStatus(1);
    event->setSender("Me");
    event->setSchedule(0); // a location ignores schedule mode
    event->setSeen(true);
    messaging::iZavrelMessageManager::markAwaitingAnswer(*event);
    // As in sendMedia, the message is recorded and not sent here; the result is the history's
    // answer to storing it.
    return history_->addEvent(event);
}

void EngineChatHost::openUrl(const std::string& url) {
    if (hooks_.openUrl) hooks_.openUrl(url);
}

} // namespace zavrel::screens::chat
