// The floor of one room's push-to-talk session: floor requests and releases sent to the floor server
// over XMPP, and the floor, room, connection and presence notices read back into the floor state, the
// members, the chairman and the speaker. Every change is reported to one delegate (the push-to-talk
// screen). Main thread only; a presence posted on another thread is carried to the main thread first.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messaging/XMPPStanza.h"
#include "platform/foundation/NotificationCenter.h"

namespace zavrel::ptt {

// Floor states (`ptt_status`).
enum PTTStatus : int {
    kPTTIdle = 0,
    kPTTChatConnecting = 1,
    kPTTCallConnecting = 2, // written by the screen only
    kPTTRequesting = 3,
    kPTTTalking = 4,
    kPTTListening = 5,
    kPTTChatDisconnected = 6,
    kPTTServerLost = 7,
};

// The floor server's address and its nickname in the rooms.
inline constexpr const char* kFloorServerJid = "pushtt@ptt";
inline constexpr const char* kFloorServerNick = "pushtt";

class PTT_Room;

// Every report receives the room; the delegate reads the room's fields itself.
class PTT_Room_Delegte {
public:
    virtual ~PTT_Room_Delegte() = default;
    virtual void onParticipantJoin(PTT_Room& room, const std::string& participant) = 0;
    virtual void onParticipantLeave(PTT_Room& room, const std::string& participant) = 0;
    virtual void onParticipantsChanged(PTT_Room& room) = 0;
    virtual void onIAmAdmin(PTT_Room& room, bool justCreated) = 0;
    virtual void onAdminChanged(PTT_Room& room) = 0;
    virtual void onSpeakerChanged(PTT_Room& room) = 0;
    virtual void onStatusChanged(PTT_Room& room) = 0;
    virtual void onSpeakerOffline(PTT_Room& room) = 0;
};

// What the room needs of the application: its own identity ("IDENTITY_IMPI", read for every notice)
// and the chat service's one-to-one send, which hands the element on as built when the addressee and
// the id are empty.
class PTTFloorLink {
public:
    virtual ~PTTFloorLink() = default;
    virtual std::string ownIdentity() = 0;
    virtual bool sendPTPMessage(const messaging::XMPPStanza& message, const std::string& user,
                                const std::string& messageId) = 0;
};

class PTT_Room {
public:
    // Observes the centre's "kReceivePTTMessage", "GROUP_CHAT_DISCONNECT" and "XMPP_RECEIVE_PRESENCE"
    // until destroyed. The link is kept.
    PTT_Room(foundation::NotificationCenter& center, std::shared_ptr<PTTFloorLink> link);
    ~PTT_Room();
    PTT_Room(const PTT_Room&) = delete;
    PTT_Room& operator=(const PTT_Room&) = delete;

    // Re-registers the observers and resets the floor (state 0, no chairman, no members or speaker).
    void initPTT_Room();
    // Another room resets the floor; the bound room changes nothing.
    void setRoomId(const std::string& roomId);
    const std::string& roomId() const { return roomId_; }
    // Ends the floor session; the room stays bound and observed.
    void exitPTT_Room();
    // Sends the floor request (PUSH, or PUSHCHAIRMAN for the chairman) and enters state 3.
    void requestSpeak();
    // Sends the floor release; the state stays.
    void releaseSpeak();
    // The members listed, or 1 (the user himself) when none are.
    int getParticipantsCount() const;

    int ptt_status() const { return ptt_status_; }
    void setPtt_status(int status) { ptt_status_ = status; }
    bool isChairman() const { return isChairman_; }
    bool isJustCreated() const { return isJustCreated_; }
    // Not owned: the delegate owns the room and clears this before it goes.
    void setDelegate(PTT_Room_Delegte* delegate) { delegate_ = delegate; }
    PTT_Room_Delegte* delegate() const { return delegate_; }

    // Copies, safe from any thread.
    std::vector<std::string> participants() const;
    std::string adminPTT() const;
    std::string currentSpeaker() const;

    // The handlers of the observed notifications (tests and fuzzers call them directly).
    void onReceivePTTMessage(const pugi::xml_node& message);
    void onDisConnectfromXmpp(const std::string& state);
    // Main thread: handled at once. Another thread: carried to the main thread, dropped if the room
    // is gone by then.
    void chatReceivePresenseNotification(const messaging::XMPPStanzaConstPtr& presence);

    // The floor message for a command word, as it goes to the floor server.
    static messaging::XMPPStanza floorMessage(const std::string& command, const std::string& roomId,
                                              bool chairman);

private:
    void registerObservers();
    void handlePresence(const pugi::xml_node& presence);
    void handleFloorServerNotice(const std::string& body, const std::vector<std::string>& fields);
    void handleRoomNotice(const std::string& body, const std::vector<std::string>& fields);
    void applyPush(const std::vector<std::string>& fields);
    void sendCommand(const char* command);
    void setParticipants(std::vector<std::string> list);
    void setAdmin(std::string admin);
    void setSpeaker(std::string speaker);
    void reportStatus();

    foundation::NotificationCenter& center_;
    std::shared_ptr<PTTFloorLink> link_;
    std::string roomId_;
    int ptt_status_ = kPTTIdle;
    bool isChairman_ = false;
    bool isJustCreated_ = true;
    PTT_Room_Delegte* delegate_ = nullptr;
    // Expires with the room: presences carried to the main thread check it first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    mutable std::mutex listsMutex_; // guards participants_, adminPTT_ and currentSpeaker_
    std::vector<std::string> participants_;
    std::string adminPTT_;
    std::string currentSpeaker_;
};

} // namespace zavrel::ptt
