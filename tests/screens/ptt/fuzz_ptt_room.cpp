// Floor, room, connection and presence notices into a bound push-to-talk room. The first byte picks
// the kind; the rest is the sender and the body (or the whole stanza) as received.
#include <cstddef>
#include <cstdint>
#include <string>

#include "messaging/XMPPService.h"
#include "screens/ptt/PTT_Room.h"

namespace {

using namespace zavrel::ptt;

struct Link : PTTFloorLink {
    std::string ownIdentity() override { return "alice"; }
    bool sendPTPMessage(const zavrel::messaging::XMPPStanza&, const std::string&,
                        const std::string&) override {
        return true;
    }
};

struct Delegate : PTT_Room_Delegte {
    // Reads what a screen reads in every report.
    void read(PTT_Room& r) {
        (void)r.participants();
        (void)r.adminPTT();
        (void)r.currentSpeaker();
        (void)r.getParticipantsCount();
    }
    void onParticipantJoin(PTT_Room& r, const std::string&) override { read(r); }
    void onParticipantLeave(PTT_Room& r, const std::string&) override { read(r); }
    void onParticipantsChanged(PTT_Room& r) override { read(r); }
    void onIAmAdmin(PTT_Room& r, bool) override { read(r); }
    void onAdminChanged(PTT_Room& r) override { read(r); }
    void onSpeakerChanged(PTT_Room& r) override { read(r); }
    void onStatusChanged(PTT_Room& r) override { read(r); }
    void onSpeakerOffline(PTT_Room& r) override { read(r); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static zavrel::foundation::NotificationCenter center;
    static Delegate delegate;
    static PTT_Room room(center, std::make_shared<Link>());
    room.setDelegate(&delegate);
    room.setRoomId("g1");
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
    case 0:   // a floor server notice: the body as sent
    case 1: { // a room notice
        zavrel::messaging::XMPPStanza m("message");
        m.element().append_attribute("from") = data[0] % 5 == 0 ? "pushtt@ptt" : "g1@conference.sip/pushtt";
        zavrel::messaging::xmlAppendText(m.element(), "body", text);
        room.onReceivePTTMessage(m.element());
        break;
    }
    case 2: // a whole message stanza
        if (auto s = zavrel::messaging::XMPPStanza::parse(text)) room.onReceivePTTMessage(s->element());
        break;
    case 3: // a presence stanza
        if (auto s = zavrel::messaging::XMPPStanza::parse(text)) room.chatReceivePresenseNotification(s);
        break;
    default:
        room.onDisConnectfromXmpp(text);
        break;
    }
    room.requestSpeak();
    room.releaseSpeak();
    return 0;
}
