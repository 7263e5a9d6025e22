/*
 * Gives the start screen its contacts, the user's own entry, the profile and the past meetings,
 * reading the engine or the meeting database again at each request and keeping no copy. In the
 * other direction, meetings and chats go out through hooks, while calls go straight to the call
 * screen.
 */
#include "screens/wiring/EngineStartScreenHost.h"

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "screens/call/CallViewController.h"
#include "screens/contacts/EngineContactsHost.h"
#include "screens/meetings/MeetingDatabase.h"

namespace zavrel::screens {

namespace {

StartContact startContactOf(const contacts::Person& p) {
    StartContact c;
    c.displayName = p.displayName;
    c.xtarnId = p.xtarnId;
    c.mainNumber = p.mainNumber;
    c.isXTARNContact = p.isXTARNContact;
    // While the presence is not known, 0 is given whatever p.presence holds.
    c.presence = p.presenceKnown ? p.presence : 0;
    if (p.source) c.avatarFile = p.source->getLocalAvatarFile();
    return c;
}

} // namespace

// Flattens the private groups into one list in group order. Duplicates are kept: a person in two
// groups appears twice, so groups of 3 and 2 people give 5 entries.
std::vector<StartContact> EngineStartScreenHost::contacts() {
    std::vector<StartContact> out;
    contacts::EngineContactsHost host;
    for (const auto& [group, people] : host.privateGroups())
        for (const auto& person : people)
            out.push_back(startContactOf(person));
    return out;
}

StartContact EngineStartScreenHost::ownContact() {
    auto engine = engine::NgnEngine::getInstance();
    StartContact c;
    c.xtarnId = engine->xtarnID();
    if (const auto me = engine->myContact()) {
        c.displayName = me->displayName();
        c.avatarFile = me->getLocalAvatarFile();
    }
    // The id stands in for the name both when there is no own contact and when that contact's name
    // is empty.
    if (c.displayName.empty()) c.displayName = c.xtarnId;
    return c;
}

std::string EngineStartScreenHost::profile() {
    return engine::NgnEngine::getInstance()->profile();
}

std::vector<meetings::MeetingInfo> EngineStartScreenHost::meetingHistory() {
    return meetings::MeetingDatabase().loadHistoryDataBuddy(engine::NgnEngine::getInstance()->xtarnID());
}

// Without a hook the request is dropped silently, as it is in openChat.
void EngineStartScreenHost::submitMeeting(const std::vector<std::pair<std::string, std::string>>& people) {
    if (submitMeetingHook) submitMeetingHook(people);
}

void EngineStartScreenHost::openChat(const std::string& xtarnId) {
    if (openChatHook) openChatHook(xtarnId);
}

void EngineStartScreenHost::call(const std::string& number, bool video) {
    if (video)
        call::CallViewController::makeAudioVideoCallWithRemoteParty(number);
    else
        call::CallViewController::makeAudioCallWithRemoteParty(number);
}

} // namespace zavrel::screens
