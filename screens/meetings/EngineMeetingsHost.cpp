/*
 * Carries out the meeting screens' requests through the engine: web calls, contact lookups, the
 * notification tone and outgoing calls. Each web call passes its reply through judged, which gives
 * the callers a result code together with the reply. What the engine may not have, such as a
 * contact or the sound service, turns into an empty text or no action, so the screens need no
 * checks of their own.
 */
#include "screens/meetings/EngineMeetingsHost.h"

#include "engine/services/NgnContact.h"
#include "engine/services/NgnEngine.h"
#include "engine/services/NgnSoundService.h"
#include "engine/services/NgnWebServiceUtils.h"
#include "screens/call/CallViewController.h"

namespace zavrel::meetings {

namespace {

using engine::NgnWebServiceUtils;

// The code is set whether or not a reply came. Without one, result.reply keeps its default value,
// so callers should look at the code first.
WebResult judged(const engine::NgnWebReply& reply) {
    WebResult result;
    result.code = NgnWebServiceUtils::checkResult(reply);
    if (reply) result.reply = *reply;
    return result;
}

} // namespace

EngineMeetingsHost::EngineMeetingsHost(std::function<void(const std::string&)> badge)
    : badge_(std::move(badge)) {}

WebResult EngineMeetingsHost::getMeetings() {
    return judged(NgnWebServiceUtils::getMeetings());
}

WebResult EngineMeetingsHost::getMCUID(const std::string& meetingId) {
    return judged(NgnWebServiceUtils::getMCUID(meetingId));
}

WebResult EngineMeetingsHost::getMeetingInfo(const std::string& meetingId) {
    return judged(NgnWebServiceUtils::getMeetingInfo(meetingId));
}

WebResult EngineMeetingsHost::createMeeting(const CreateRequest& r) {
    // The arguments are matched by position, so a change in their order here has to follow the web
    // service's signature.
    return judged(NgnWebServiceUtils::createMeeting(r.topic, r.description, r.chairman, r.password,
                                                    r.duration, r.timezone, r.startNow, r.startTime,
                                                    r.sendSMS, r.participants));
}

WebResult EngineMeetingsHost::cancelMeeting(const std::string& meetingId) {
    return judged(NgnWebServiceUtils::cancelMeeting(meetingId));
}

WebResult EngineMeetingsHost::inviteParticipants(const std::vector<std::string>& ids,
                                                 const std::string& meetingId, int role) {
    // One id uses the call for a single participant; several ids, and also an empty list, use the
    // call that takes a list.
    if (ids.size() == 1) return judged(NgnWebServiceUtils::inviteParticipant(ids[0], meetingId, role));
    return judged(NgnWebServiceUtils::inviteParticipants(ids, meetingId, role));
}

std::string EngineMeetingsHost::ownId() {
    return engine::NgnEngine::getInstance()->xtarnID();
}

std::string EngineMeetingsHost::ownName() {
    const auto me = engine::NgnEngine::getInstance()->myContact();
    return me ? me->displayName() : std::string();
}

std::string EngineMeetingsHost::profile() {
    return engine::NgnEngine::getInstance()->profile();
}

// Empty when the number belongs to no known contact, as well as when the contact itself gives an
// empty path.
std::string EngineMeetingsHost::localAvatarFile(const std::string& number) {
    const auto contact = engine::NgnEngine::getInstance()->getContactByPhoneNumber(number);
    return contact ? contact->getLocalAvatarFile() : std::string();
}

std::string EngineMeetingsHost::displayNameOf(const std::string& number) {
    const auto contact = engine::NgnEngine::getInstance()->getContactByPhoneNumber(number);
    return contact ? contact->displayName() : std::string();
}

void EngineMeetingsHost::meetingTone(bool play) {
    auto sound = engine::NgnEngine::getInstance()->getSoundService();
    if (!sound) return;
    if (play)
        sound->playMeetingNotifyTone();
    else
        sound->stopMeetingNotifyTone();
}

bool EngineMeetingsHost::callMeeting(const std::string& party) {
    return call::CallViewController::makeAudioVideoCallWithRemoteParty(party);
}

void EngineMeetingsHost::setMeetingBadge(const std::string& badge) {
    // The function given to the constructor may be empty; the badge is then ignored.
    if (badge_) badge_(badge);
}

} // namespace zavrel::meetings
