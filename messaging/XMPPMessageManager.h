// Reading and building the service's own message stanzas: the receipt and schedule recognisers, the
// classifiers that tell a receipt from a subject change, a medium, a text, an invitation, a
// push-to-talk message, a friend request, a chat state or an offline marker, the field getters, and
// the packing of outgoing chat and media messages. All functions are pure; nodes are borrowed.
#pragma once
#include <string>
#include <vector>

#include "messaging/XMPPStanza.h"

namespace zavrel::messaging {

inline constexpr const char* kXMPPServiceComponent = "service.sip";

class XMPPMessageManager {
public:
    XMPPMessageManager() = delete;

    // Recognisers of the service's extensions.
    static bool isChatGroupMessageWithBody(const pugi::xml_node& message);
    static bool isSentMessage(const pugi::xml_node& message);
    static bool isMessageSchedule(const pugi::xml_node& message);
    static bool isDeliveredMessage(const pugi::xml_node& message);
    static bool isSeenMessage(const pugi::xml_node& message);

    // Classifiers.
    static bool isMediaMessage(const pugi::xml_node& message);
    static bool isPTTMessage(const pugi::xml_node& message);
    static bool isInviteMessage(const pugi::xml_node& message);
    static bool isFriendRequestMessage(const pugi::xml_node& message);
    static bool isComposingState(const pugi::xml_node& message);
    static bool isPausedState(const pugi::xml_node& message);
    static bool isTextMessage(const pugi::xml_node& message);
    static bool isResponseMessage(const pugi::xml_node& message);
    static bool isSubjectMessage(const pugi::xml_node& message);
    static bool isServerMessage(const pugi::xml_node& message);
    static bool isOfflineMessage(const pugi::xml_node& message);

    // Field getters.
    // The invitation's reason; false when there is no reason element.
    static bool getMessageReason(const pugi::xml_node& message, std::string* reason);
    static double getOfflineTime(const pugi::xml_node& message);
    static std::string getMessageTime(const pugi::xml_node& message);
    static std::string getMediaType(const pugi::xml_node& message);
    static std::string getGroupID(const pugi::xml_node& message);
    static std::string getSenderID(const pugi::xml_node& message);
    static std::string getMediaLink(const pugi::xml_node& message);
    static std::string getRoomSubject(const pugi::xml_node& message);
    static std::vector<std::string> getLocation(const pugi::xml_node& message);
    // The jid up to "@sip"; a jid without "@sip" is given whole; empty without a jid.
    static std::string getUserFromRosterItem(const pugi::xml_node& item);
    static std::string getRoomFromRosterItem(const pugi::xml_node& item);
    // The invitation's room: the room a direct invitation names ("jid" of the conference element),
    // else the sender of the mediated one.
    static std::string getInvitationRoom(const pugi::xml_node& message);

    // Packing. schedule is seconds since 1970 (0: not scheduled).
    static XMPPStanzaPtr packedMessage(const std::string& text, const std::string& url,
                                       const std::string& messageType, bool groupChat, const std::string& to,
                                       const std::string& messageID, const std::string& coordinate,
                                       double schedule);
    static XMPPStanzaPtr packedDataMessage(const std::string& url, const std::string& messageType,
                                           bool groupChat, const std::string& to,
                                           const std::string& messageID, const std::string& coordinate);
    // Appends the request for receipts (offline, delivered).
    static void appendReceiptRequest(pugi::xml_node message);
};

} // namespace zavrel::messaging
