#include "screens/dialer/EngineDialerHost.h"

#include "engine/services/NgnConfigurationService.h"
#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnHistoryEvent.h"
#include "engine/services/NgnHistoryService.h"
#include "engine/services/NgnPresenceService.h"
#include "engine/services/NgnSipService.h"
#include "engine/services/NgnSoundService.h"
#include "screens/call/CallViewController.h"

namespace zavrel::dialer {

using engine::NgnEngine;

bool EngineDialerHost::isRegistered() {
    return NgnEngine::getInstance()->getSipService()->isRegistered();
}

std::string EngineDialerHost::identity() {
    return NgnEngine::getInstance()->getConfigurationService()->getStringWithKey("IDENTITY_IMPI");
}

void EngineDialerHost::signOut() {
    auto engine = NgnEngine::getInstance();
    engine->getConfigurationService()->setBoolWithKey("AutoLogin", false);
    engine->getSipService()->setAllowAutoLoginAfterOffline(false);
    engine->getPresenceService()->setMyPresence(0);
    engine->getSipService()->unRegisterIdentity();
}

bool EngineDialerHost::makeAudioCall(const std::string& party) {
    return call::CallViewController::makeAudioCallWithRemoteParty(party);
}

bool EngineDialerHost::makeAudioVideoCall(const std::string& party) {
    return call::CallViewController::makeAudioVideoCallWithRemoteParty(party);
}

void EngineDialerHost::openChat(const std::string& party) {
    if (openChatHook) openChatHook(party);
}

void EngineDialerHost::setKeytoneToSpeaker() {
    NgnEngine::getInstance()->getSoundService()->setKeytoneToSpeaker();
}

void EngineDialerHost::playDtmf(int tone) {
    NgnEngine::getInstance()->getSoundService()->playDtmf(tone);
}

std::vector<CallRecord> EngineDialerHost::historyEvents() {
    std::vector<CallRecord> out;
    for (const auto& [id, e] : NgnEngine::getInstance()->getHistoryService()->events()) {
        if (!e) continue;
        CallRecord r;
        r.id = e->id();
        const std::string party = e->remoteParty();
        if (!party.empty()) r.remoteParty = party;
        r.mediaType = e->mediaType();
        r.status = e->status();
        r.start = e->start();
        r.end = e->end();
        r.seen = e->seen();
        out.push_back(std::move(r));
    }
    return out;
}

void EngineDialerHost::deleteEvent(int64_t id) {
    NgnEngine::getInstance()->getHistoryService()->deleteEventWithId(id);
}

void EngineDialerHost::deleteAllCalls() {
    NgnEngine::getInstance()->getHistoryService()->deleteEvents(kCallMediaMask);
}

void EngineDialerHost::markCallsSeen() {
    NgnEngine::getInstance()->getHistoryService()->setSeen(kCallMediaMask, std::nullopt);
}

std::optional<std::string> EngineDialerHost::contactDisplayName(const std::string& party) {
    auto contact = NgnEngine::getInstance()->getContactByPhoneNumber(party);
    if (!contact) return std::nullopt;
    const std::string name = contact->displayName();
    if (name.empty()) return std::nullopt;
    return name;
}

void EngineDialerHost::openContact(const std::string& party) {
    if (openContactHook) openContactHook(party);
}

} // namespace zavrel::dialer
