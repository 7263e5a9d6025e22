// Hands arbitrary bytes, read as a stanza, to the XMPP service as a received message, presence or IQ
// (whatever its name says), and a message to the message manager as the shell does: nothing may
// crash, whatever the sender, the room codes, the receipts, schedules or backups claim.
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/base/tsk_debug.h"
#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPService.h"
#include "messaging/iZavrelMessageManager.h"

using namespace zavrel;
using namespace zavrel::messaging;

namespace {

struct Harness {
    Harness() {
        // Room records go to preferences: a home of the run's own.
        char home[] = "/tmp/zavrel-fuzz-xmpp-XXXXXX";
        if (!mkdtemp(home)) std::abort();
        setenv("ZAVREL_HOME", home, 1);
        tsk_system_log_set_sink([](const std::string&) {});
        static int argc = 1;
        static char name[] = "fuzz_xmpp_stanza";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        service = new XMPPService(center);
        service->setMyJID("1001");
        iZavrelMessageManager::Context c;
        c.xmpp = service;
        c.ownServiceId = [] { return std::string("1001"); };
        c.isMyPrivateFriend = [](const std::string&) { return true; };
        c.postChatEvent = [](std::shared_ptr<engine::NgnMessagingEventArgs>) {};
        c.postNotification = [](const std::string&, foundation::ObjectPtr) {};
        manager = new iZavrelMessageManager(c);
    }
    QCoreApplication* app;
    foundation::NotificationCenter center;
    XMPPService* service;
    iZavrelMessageManager* manager;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness();
    auto stanza = XMPPStanza::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!stanza) return 0;
    const std::string name(xmlLocalName(stanza->element()));
    if (name == "message") {
        harness->service->handleMessage(stanza);
        harness->manager->xmppChatMessageIncoming(stanza);
        const pugi::xml_node m = stanza->element();
        (void)XMPPMessageManager::getSenderID(m);
        (void)XMPPMessageManager::getMediaLink(m);
        (void)XMPPMessageManager::getLocation(m);
        (void)XMPPMessageManager::getInvitationRoom(m);
        (void)XMPPMessageManager::getOfflineTime(m);
    } else if (name == "presence") {
        harness->service->handlePresence(stanza);
    } else if (name == "iq") {
        harness->service->handleIq(stanza);
    }
    // Whatever was queued (delayed joins, backup writes) runs now, on nothing connected.
    QCoreApplication::processEvents();
    return 0;
}
