// The application's one XMPP client over QXmpp: connection, login, push registration and the
// reconnect check; group rooms with their join chain, invitations, moderation and presences; the
// service's message stanzas (room and one-to-one messages, receipts, schedules, friend commands);
// push-to-talk room flags; and the room records with their server backup.
//
// Call connect/login/logout/disconnect and the room operations on the main thread. The send
// operations may be called from any thread: stanzas are handed to the stream on the main thread, in
// the order of the calls. Notifications go to the centre given at creation, synchronously on the
// main thread (received presences and IQs are handled on the main thread as well).
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/XMPPRoom.h"
#include "messaging/XMPPRoomRecords.h"
#include "messaging/XMPPStanza.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace zavrel::messaging {

// Connection: object XMPPText "CONNECTING", "connected" or "Disconnect".
inline constexpr const char* kGROUP_CHAT_DISCONNECT = "GROUP_CHAT_DISCONNECT";
inline constexpr const char* kXMPP_STREAM_DID_AUTHENTICATED = "XMPP_STREAM_DID_AUTHENTICATED";
// Rooms: object XMPPRoom.
inline constexpr const char* kXMPP_ROOM_DID_CREATE = "XMPP_ROOM_DID_CREATE";
inline constexpr const char* kXMPP_ROOM_DID_NEW_JOIN = "XMPP_ROOM_DID_NEW_JOIN";
inline constexpr const char* kXMPP_ROOM_DID_OLD_JOIN = "XMPP_ROOM_DID_OLD_JOIN";
inline constexpr const char* kXMPP_ROOM_DID_JOIN = "XMPP_ROOM_DID_JOIN";
inline constexpr const char* kXMPP_ROOM_DID_LEAVE = "XMPP_ROOM_DID_LEAVE";
// No object.
inline constexpr const char* kXMPP_ADMIN_UPDATE = "XMPP_ADMIN_UPDATE";
inline constexpr const char* kXMPP_PARTICIPANT_CHANGED = "XMPP_PARTICIPANT_CHANGED";
// Object XMPPStanza (the presence).
inline constexpr const char* kXMPP_RECEIVE_PRESENCE = "XMPP_RECEIVE_PRESENCE";
// Object XMPPText (bare room JID): the user was kicked from the room, or banned from it.
inline constexpr const char* kReceiveKickedPresence = "kReceiveKickedPresence";
inline constexpr const char* kReceiveBanedPresence = "kReceiveBanedPresence";
// Object XMPPStanza (the message).
inline constexpr const char* kGROUP_MESSAGE_IMCOMMING = "GROUP_MESSAGE_IMCOMMING";
// Object XMPPValue (the list, or a null value).
inline constexpr const char* kXMPP_RECEIVE_SCHEDULE_LIST = "XMPP_RECEIVE_SCHEDULE_LIST";
// Object XMPPText (room JID).
inline constexpr const char* kReceivePTTPresence = "kReceivePTTPresence";
// Object XMPPStanza (the message).
inline constexpr const char* kReceivePTTMessage = "kReceivePTTMessage";

// A value carried by a notification (the schedule list).
class XMPPValue : public foundation::Object {
public:
    explicit XMPPValue(foundation::Value value) : value(std::move(value)) {}
    const foundation::Value value;
};

class XMPPService {
public:
    // The centre receives every notification of this service (tests give each service its own).
    explicit XMPPService(
        foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter());
    ~XMPPService();
    XMPPService(const XMPPService&) = delete;
    XMPPService& operator=(const XMPPService&) = delete;

    // ---- connection
    bool login(const std::string& server, int port, const std::string& user, const std::string& password);
    bool connect();
    void disconnect();
    void logout();
    void setUseLogout(bool logout);
    void setNeedRestoreGroup(bool ignored);
    void goOnline();
    void goOffline();
    void setupStream();
    void teardownStream();
    void unRegisterToken();
    // The periodic check; also callable directly.
    void checkForReconnect();

    std::string server() const;
    void setServer(const std::string& server);
    int port() const;
    void setPort(int port);
    std::string myJID() const;
    void setMyJID(const std::string& jid);
    std::string myPassword() const;
    void setMyPassword(const std::string& password);
    bool connected() const;
    bool connecting() const;
    bool isXmppConnected() const;
    // Signed in (a login and no logout since): connected, or connecting and trying again until it is.
    bool signedIn() const;
    bool needRestoreGroup() const;
    std::string deviceToken() const;
    void setDeviceToken(const std::string& token);
    std::string deviceType() const;
    void setDeviceType(const std::string& type);
    std::string appID() const;
    void setAppID(const std::string& appId);
    // The stream's own full JID once bound, else the configured bare JID.
    std::string streamJID() const;

    // A stream without TLS is refused (the password would cross the network in clear) unless this
    // is set; only a configuration that says so explicitly sets it.
    void setAllowPlainStream(bool allow);
    bool allowPlainStream() const;
    // Trust anchors for the server certificate (PEM file); the system store is used besides.
    void setCaCertificatesFile(const std::string& path);
    // Seconds a connect attempt may take before the reconnect check gives it up (20 by default).
    void setConnectTimeout(double seconds);
    // Seconds between reconnect checks (6.0 by default); applies to the next set-up.
    void setReconnectInterval(double seconds);

    static std::string makeValidPTPUri(const std::string& uri);
    static std::string getUserFromUri(const std::string& uri);
    static bool isNullOrEmptyString(const std::string* text);

    // ---- rooms
    static std::string genRandGroupId(const std::string& userId);
    static std::string makeValidMUCUri(const std::string& uri);
    static bool isMUCChat(const std::string& uri);
    void xmppCreateOrJoinRoom(const std::string& roomJid);
    std::shared_ptr<XMPPRoom> searchRoomFromId(const std::string& roomJid) const;
    std::vector<std::shared_ptr<XMPPRoom>> joinedRooms() const;
    bool isRoomInQueue(const std::shared_ptr<XMPPRoom>& room) const;
    size_t queuedRoomCount() const;
    void addWillInviteList(const std::string& roomJid, const std::vector<std::string>& members,
                           const std::string& participantsName);
    void inviteUsersInWillList(const std::string& roomJid);
    void leaveRoom(const std::shared_ptr<XMPPRoom>& room);
    void setLeaveRoomToServer(const std::string& roomJid);
    // After the leave presence: the owner's server-side leave, or a member's records dropped.
    void finishLeave(const std::string& roomJid);
    void setGroupSubject(const std::shared_ptr<XMPPRoom>& room, const std::string& subject);
    void getUserInRoom(const std::shared_ptr<XMPPRoom>& room);
    void getAdmin(const std::shared_ptr<XMPPRoom>& room);
    void kickUser(const std::shared_ptr<XMPPRoom>& room, const std::string& user);
    void banUser(const std::shared_ptr<XMPPRoom>& room, const std::string& user);
    void grantAdminStatus(const std::shared_ptr<XMPPRoom>& room, const std::string& userJid);
    void setOfflinePoint(double microseconds);
    double offlinePoint() const;
    // The "seconds" of the history asked for on join.
    std::string historySeconds() const;

    // ---- messages
    bool sendRoomTextMessage(const std::string& text, const std::string& roomJid,
                             const std::string& messageId);
    // False when the room is not joined (nothing is sent).
    bool sendRoomMessage(const XMPPStanza& message, const std::string& roomJid, const std::string& messageId);
    // False when the stream is not connected (nothing is sent).
    bool sendPTPMessage(const XMPPStanza& message, const std::string& user, const std::string& messageId);
    bool sendPTPTextMessage(const std::string& text, const std::string& user, const std::string& messageId);
    bool sendAddContactSMS(const std::string& from, const std::string& to, const std::string& messageId,
                           const std::string& value);
    void getScheduleList();
    void deleteScheduleSms(const std::string& scheduleId);
    bool sendResponseMessage(const std::string& messageId, const std::string& user, const std::string& type);
    foundation::Value ListSchedule() const;
    void setListSchedule(foundation::Value list);
    // Hands a stanza to the stream; false when the stream is not connected.
    bool sendElement(const XMPPStanza& stanza);

    // ---- push-to-talk
    void setRoomPTTFlag(const std::string& roomJid, bool flag);
    bool getRoomPTTFlag(const std::string& roomJid) const;
    bool isInPushToTalkSession(const std::shared_ptr<XMPPRoom>& room) const;
    static bool isPTTNode(const std::string& text);
    static bool isPTTMCU(const std::string& jid);

    // ---- room records and backup
    void saveRoomSubject(const std::string& roomJid, const std::string& subject) {
        XMPPRoomRecords::saveRoomSubject(roomJid, subject);
    }
    // The joined room's live subject first, else the stored one.
    std::string getRoomSubject(const std::string& roomJid) const;
    XMPPRoomRecords::JoinedRooms& joinedRoomList();
    void loadSavedRooms();
    bool addJoinedRoomToBackup(const std::string& roomJid);
    void removeJoinedRoomFromBackup(const std::string& roomJid);
    // The first saved room that is neither joined nor refused in this connection nor marked kicked.
    std::string searchRoomNotJoin() const;
    void storeGroupDataToServer(const std::string& listText);
    void getGroupDataFromServer();
    void rejoinRoomsFromBackup();
    void keepOldSavedRoomsToBackup(const std::string& listText);

    // ---- input
    // Received presences and IQs from any thread: queued in arrival order and handled on the
    // service's thread (the main thread) by presenceThread and iqThread, at once when the caller is
    // on it (the stream's tap is), else in a call posted to it.
    void receivePresence(const XMPPStanzaConstPtr& presence);
    void receiveIq(const XMPPStanzaConstPtr& iq);
    // Handle every queued presence (IQ) in order; main thread.
    void presenceThread();
    void iqThread();
    // The handlers themselves (the QXmpp adapter reaches them through the calls above; tests may
    // call them on the main thread).
    void handleMessage(const XMPPStanzaConstPtr& message);
    void handlePresence(const XMPPStanzaConstPtr& presence);
    void handleIq(const XMPPStanzaConstPtr& iq);
    // The room and own-presence steps of a received presence (not the session's first-presence
    // ones); our own presence rejoins every saved room at once.
    void updatePresence(const XMPPStanzaConstPtr& presence);

    struct Private;

private:
    void post(const char* name, foundation::ObjectPtr object = nullptr);
    // Starts the stream with the configured account and the trust anchors (once they are read).
    void connectToServer();
    void applyTlsSettings(const std::string& domain);
    void postState(const char* state);
    void sendPushMessage(const char* elementName);
    void joinNextSavedRoom();
    struct RoomPresence;
    void presenceSteps(const XMPPStanzaConstPtr& presence, bool rejoinAll);
    void handleRoomPresence(const XMPPStanzaConstPtr& presence, const std::string& roomJid,
                            const std::string& nick);
    void refuseJoin(const std::string& roomJid);
    void finishJoin(const std::shared_ptr<XMPPRoom>& room, const RoomPresence& presence);
    // The stored participant text (and the push-to-talk flag) after a member's presence.
    void updateParticipants(const std::string& roomJid, const std::string& nick,
                            const RoomPresence& presence);
    std::string nextStanzaId();
    XMPPStanza moderationIq(const std::string& roomJid, const char* type, const char* ns);

    foundation::NotificationCenter& center_;
    std::unique_ptr<Private> d;
};

} // namespace zavrel::messaging
