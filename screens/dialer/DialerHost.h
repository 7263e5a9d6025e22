// What the dialer and its call history need of the rest of the application: the registration, calls,
// chats, key tones, the call history and the contacts. The application hands in one backed by the
// engine; tests hand in fakes. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "screens/dialer/CallHistory.h"

namespace zavrel::dialer {

class DialerHost {
public:
    virtual ~DialerHost() = default;

    // ---- registration
    virtual bool isRegistered() = 0;
    // The configured own identity ("IDENTITY_IMPI").
    virtual std::string identity() = 0;
    // "AutoLogin" off, no automatic login after going offline, presence offline, un-REGISTER.
    virtual void signOut() = 0;

    // ---- calls and chats
    // False when the call was refused (empty number, a push-to-talk call running).
    virtual bool makeAudioCall(const std::string& party) = 0;
    virtual bool makeAudioVideoCall(const std::string& party) = 0;
    virtual void openChat(const std::string& party) = 0;

    // ---- key tones
    virtual void setKeytoneToSpeaker() = 0;
    virtual void playDtmf(int tone) = 0;

    // ---- call history
    // Every event of the history (the screens filter the calls out of them).
    virtual std::vector<CallRecord> historyEvents() = 0;
    virtual void deleteEvent(int64_t id) = 0;
    // Every audio and video event (mask 3), whatever the filter.
    virtual void deleteAllCalls() = 0;
    // Marks every audio and video event seen.
    virtual void markCallsSeen() = 0;

    // ---- contacts
    virtual std::optional<std::string> contactDisplayName(const std::string& party) = 0;
    // The contact's details when it has a name, else the add-user screen for the party.
    virtual void openContact(const std::string& party) = 0;
};

} // namespace zavrel::dialer
