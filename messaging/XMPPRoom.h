// A joined (or joining) group-chat room: its address, the nickname it was joined with, the subject
// held locally, the occupants seen, and the service's own additions: sending under a chosen id with
// a request for receipts, and the fixed configuration of a new room. Thread-safe.
#pragma once
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "messaging/XMPPStanza.h"

namespace zavrel::messaging {

class XMPPRoom : public foundation::Object {
public:
    // send hands a finished stanza to the stream; nextId gives a fresh unique stanza id.
    using Sender = std::function<bool(const XMPPStanza&)>;
    using IdMaker = std::function<std::string()>;

    XMPPRoom(std::string roomJid, std::string nickname, Sender send, IdMaker nextId);

    // The bare room JID.
    const std::string& roomJID() const { return roomJid_; }
    const std::string& nickname() const { return nickname_; }
    // roomJID()/nickname().
    std::string myRoomJID() const { return roomJid_ + "/" + nickname_; }

    // Sets "to" (the room), "type" ("groupchat") and "id", appends the request for receipts and sends.
    // The stanza is the caller's and is changed.
    bool sendMessage(XMPPStanza& message, const std::string& messageId);
    // The configuration submitted when the server has created the room for us.
    bool configureRoomAtributes();
    // The configuration form request that precedes it.
    bool fetchConfigurationForm();

    std::string roomSubject() const;
    void setRoomSubject(const std::string& subject);
    // Local only: nothing is sent.
    void changeRoomSubject(const std::string& subject) { setRoomSubject(subject); }

    void addOccupant(const std::string& nickname);
    void removeOccupant(const std::string& nickname);
    bool hasOccupant(const std::string& nickname) const;
    // The occupants' nicknames, in the room's order.
    std::vector<std::string> occupantList() const;

private:
    const std::string roomJid_;
    const std::string nickname_;
    Sender send_;
    IdMaker nextId_;
    mutable std::mutex mutex_; // guards subject_ and occupants_
    std::string subject_;
    std::set<std::string> occupants_;
};

} // namespace zavrel::messaging
