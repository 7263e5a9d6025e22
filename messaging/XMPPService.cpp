/*
 * Runs the chat session over a single XMPP stream: it signs in, reconnects on a timer, joins the
 * saved rooms again, and turns arriving stanzas into notifications and room records. login stores
 * the account and connect makes the stream, whose elements come in through tapStanza. The first
 * usable presence marks the session connected, asks for the room backup and starts a chain of
 * joins, in which each finished or refused join schedules the next one a second later. Shared
 * state sits in Private behind several mutexes, each for its own group of fields. The stream
 * belongs to the main thread, so stanzas sent from another thread are queued to it.
 */
#include "messaging/XMPPService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "kit/base/tsk_debug.h"
#include "messaging/XMPPCertificateSSL.h"
#include "messaging/XMPPMessageManager.h"
#include "messaging/XMPPNamespaces.h"
#include "messaging/XMPPStreamAdapter.h"
#include "messaging/XMPPStreamModule.h"
#include "messaging/XMPPTrustAnchors.h"
#include "platform/foundation/Json.h"

namespace zavrel::messaging {

namespace {

// Nickname and local part by which the push-to-talk occupant is recognised. Its presence sets the
// room's flag and is not recorded as a participant, and admin lists skip it too.
constexpr const char* kPTTNick = "pushtt";
// Keys of the stream's TLS settings: the name the peer's certificate must match, and the request
// to decide on the certificate chain ourselves.
constexpr const char* kSslPeerNameKey = "kCFStreamSSLPeerName";
constexpr const char* kManualTrustKey = "manuallyEvaluateTrust";

// Status codes of multi-user chat presences.
namespace muc {
constexpr const char* kSelfPresence = "110";
constexpr const char* kBanned = "301";
constexpr const char* kKicked = "307";
constexpr const char* kRoomCreated = "201";
} // namespace muc

void logInfo(const std::string& text) {
    TSK_DEBUG_INFO("XMPPService///: %s", text.c_str());
}

void logDropped(const XMPPStanza& stanza, const char* what) {
    TSK_DEBUG_WARN("XMPPService///: dropped %s from \"%s\"", what,
                   stanza.element().attribute("from").value());
}

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Without a slash, find gives npos and substr returns the whole text, so "bob@sip/phone" and
// "bob@sip" both yield "bob@sip".
std::string bareOf(const std::string& jid) {
    return jid.substr(0, jid.find('/'));
}
std::string resourceOf(const std::string& jid) {
    const size_t slash = jid.find('/');
    return slash == std::string::npos ? std::string() : jid.substr(slash + 1);
}
// An address without "@" is taken as a bare domain: "sip/x" gives "sip" here and an empty text
// from localOf.
std::string domainOf(const std::string& jid) {
    const std::string bare = bareOf(jid);
    const size_t at = bare.find('@');
    return at == std::string::npos ? bare : bare.substr(at + 1);
}
std::string localOf(const std::string& jid) {
    const std::string bare = bareOf(jid);
    const size_t at = bare.find('@');
    return at == std::string::npos ? std::string() : bare.substr(0, at);
}

} // namespace

// Every received stanza, before the stream library's own managers see it; true when consumed.
static bool tapStanza(XMPPService& service, const QDomElement& element) {
    const QString tag = element.tagName();
    if (tag == QLatin1String("message")) {
        // Messages are handled at once, on the calling thread, while presences and iqs go through
        // an inbox first.
        service.handleMessage(stanzaFromDom(element));
        return true;
    }
    if (tag == QLatin1String("presence")) {
        service.receivePresence(stanzaFromDom(element));
        return false; // the library keeps its own presence book-keeping
    }
    // The service only looks on here: returning false leaves the iq to the library as well, which
    // has its own requests and answers to follow.
    if (tag == QLatin1String("iq")) service.receiveIq(stanzaFromDom(element));
    return false;
}

// Each mutex guards the group of fields named beside it. The timeouts, connectStarted and
// caCertificates have no lock, so change them on the main thread, where connect and the periodic
// check read them.
struct XMPPService::Private {
    mutable std::mutex fieldsMutex; // guards the strings below
    std::string server = "xmpp.example.com";
    int port = 80;
    std::string myJID, myPassword, password, deviceToken, deviceType, appID;
    // Host and port the present client was made for. connect compares them with server and port to
    // find out whether the stream has to be made anew.
    std::string streamHost;
    int streamPort = 0;
    // Holds the address built from myJID while connecting, then the one the stream reports once
    // connected. The nickname used in rooms is taken from it.
    std::string boundJid;
    std::string tlsHost; // the host whose pinned certificates the stream's TLS is judged by

    // streamUp follows the stream's own connect and disconnect signals, while connected waits for
    // the first usable presence after that; connecting covers the time between. isXmppConnected
    // stays true after the first successful connection and merely decides whether a disconnection
    // is logged as a failure to connect.
    std::atomic<bool> connected{false}, connecting{false}, isXmppConnected{false}, userLogout{false},
        needRestoreGroup{true}, streamUp{false}, customCertEvaluation{false}, enableTLS{false},
        allowPlainStream{false};
    bool awaitingAnchors = false; // a connect waits for the system's trust anchors (main thread)
    std::atomic<double> offlinePoint{0};
    std::atomic<uint64_t> idCounter{0};
    double connectTimeout = 20.0;
    double reconnectInterval = 6.0;
    QElapsedTimer connectStarted;
    QList<QSslCertificate> caCertificates;

    // Declared before client and therefore destroyed after it. Timers and queued calls that
    // capture the service use this object as their context, so they are dropped with it and do not
    // run on a destroyed service.
    QObject context;                          // owner of timers and queued sends, lives on the main thread
    std::unique_ptr<XMPPStreamClient> client; // the stream
    QTimer* reconnectTimer = nullptr;         // owned by context

    // Not re-entrant: searchRoomFromId and other room methods take it themselves, so release it
    // before calling them and before posting notifications, whose observers may ask for rooms.
    mutable std::mutex roomsMutex; // guards rooms, pending, unsent, refused, queue
    std::vector<std::shared_ptr<XMPPRoom>> rooms;
    // Joins asked for but not yet answered, by bare room address. An entry moves to rooms in
    // finishJoin or to refused in refuseJoin.
    std::map<std::string, std::shared_ptr<XMPPRoom>> pending;
    // Rooms that answered a join with an error. The chain of joins passes over them until the
    // disconnection clears the set, so the next connection tries them again.
    std::set<std::string> refused;
    // Pending joins whose presence could not go out (the stream was down): tried again once our own
    // presence shows the stream up.
    std::set<std::string> unsent;
    // Joined rooms whose member list is still to be requested; checkForReconnect takes one from
    // the front at each tick.
    std::vector<std::shared_ptr<XMPPRoom>> queue;

    std::mutex inboxMutex; // guards presences, iqs
    std::deque<XMPPStanzaConstPtr> presences, iqs;

    std::mutex inviteMutex; // guards willInvite
    // Members to invite, by room address, kept until finishJoin finds us in the room.
    std::map<std::string, std::vector<std::string>> willInvite;

    mutable std::recursive_mutex pttMutex; // guards pttFlags; re-entrant for the observers
    std::map<std::string, bool> pttFlags;

    mutable std::mutex scheduleMutex; // guards listSchedule
    foundation::Value listSchedule;

    XMPPRoomRecords::JoinedRooms joined;
};

XMPPService::XMPPService(foundation::NotificationCenter& center)
    : center_(center), d(std::make_unique<Private>()) {
    d->needRestoreGroup = true;
    // Whenever the joined-room list asks for its backup to be written, the text goes to the
    // server's private storage through storeGroupDataToServer.
    d->joined.setBackupWriter([this](const std::string& text) { storeGroupDataToServer(text); });
    d->customCertEvaluation = true;
    d->enableTLS = true;
    // The stream itself is made by the first connect: its TLS socket loads and sets up OpenSSL, work
    // that the start-up of a program not yet signed in does not need.
    d->reconnectTimer = new QTimer(&d->context);
    // The same tick drives reconnecting and the member list requests. Before any account is set it
    // does nothing, because connect then returns false without making a stream.
    QObject::connect(d->reconnectTimer, &QTimer::timeout, &d->context, [this] { checkForReconnect(); });
    d->reconnectTimer->start(int(d->reconnectInterval * 1000));
}

// Closes the stream while the private data is still whole, and without the handlers, so no
// "Disconnect" is posted from a service being destroyed.
XMPPService::~XMPPService() {
    teardownStream();
}

// ---- notifications

void XMPPService::post(const char* name, foundation::ObjectPtr object) {
    center_.postNotificationName(name, std::move(object));
}

void XMPPService::postState(const char* state) {
    post(kGROUP_CHAT_DISCONNECT, std::make_shared<XMPPText>(state));
}

// ---- stream

void XMPPService::setupStream() {
    // An existing client keeps its handlers and settings; to change host or port it must be torn
    // down first, as connect does.
    if (d->client) return;
    XMPPStreamClient::Handlers handlers;
    handlers.onElement = [this](const QDomElement& element) { return tapStanza(*this, element); };
    handlers.onConnected = [this] {
        // Set before the notifications go out: sendElement turns down stanzas from other threads
        // while this is false, and an observer may want to send straight away.
        d->streamUp = true;
        d->isXmppConnected = true;
        {
            // The lock ends with this block, before the notifications: an observer that calls a
            // getter such as streamJID on this thread would otherwise lock the same non-recursive
            // mutex twice.
            std::lock_guard lock(d->fieldsMutex);
            d->boundJid = d->client->jid().toStdString();
        }
        // The library sends the initial presence itself right after this signal: one is enough.
        post(kXMPP_STREAM_DID_AUTHENTICATED);
        postState("connected");
    };
    handlers.onDisconnected = [this] {
        d->streamUp = false;
        if (!d->isXmppConnected)
            logInfo("Unable to connect to server. Check xmppStream.hostName " + server());
        logInfo("disconnected");
        d->connected = false;
        d->connecting = false;
        {
            // Room membership ends with the stream, so a new connection joins from scratch. The
            // lock is given up again before "Disconnect" is posted, so that observers can still
            // ask for rooms.
            std::lock_guard lock(d->roomsMutex);
            d->rooms.clear();
            d->pending.clear();
            d->unsent.clear();
            d->refused.clear();
        }
        postState("Disconnect");
        // The queue is emptied after the notification, so isRoomInQueue and queuedRoomCount still
        // report the old entries to anyone who asks during it.
        std::lock_guard lock(d->roomsMutex);
        d->queue.clear();
    };
    handlers.onError = [this](int error, bool notAuthorized) {
        logInfo("stream error " + std::to_string(error));
        // A refused sign-in ends in the disconnection, which says "Disconnect" (once).
        if (notAuthorized) {
            d->connected = false;
            d->connecting = false;
            return;
        }
        // A socket that never connected (the port refused, the host unreachable) has no disconnection
        // to say so: once the stream is at rest, the attempt ends here, not at the connect time-out,
        // and the next check tries again.
        QTimer::singleShot(0, &d->context, [this] {
            // Looked at when the timer fires, not when the error came: by then the client may be
            // gone, the stream may be up, or the disconnection handler may have ended the attempt,
            // and "Disconnect" would be posted twice.
            if (!d->client || d->streamUp || !d->connecting) return;
            if (d->client->state() != XMPPStreamClient::State::Disconnected) return;
            logInfo("Unable to connect to server. Check xmppStream.hostName " + server());
            d->connecting = false;
            postState("Disconnect");
        });
    };
    handlers.onRefused = [](const QString& why) {
        TSK_DEBUG_WARN("XMPPService///: dropped %s", why.toStdString().c_str());
    };
    d->client = createXMPPStreamClient(handlers);
    if (!d->client) return; // the module could not be loaded (said once)
    {
        // Remembers the endpoint this client stands for, so that a later login with another server
        // or port is noticed by connect.
        std::lock_guard lock(d->fieldsMutex);
        d->streamHost = d->server;
        d->streamPort = d->port;
    }
}

void XMPPService::teardownStream() {
    if (!d->client) return;
    // Since the handlers are skipped, nothing is posted from here, and streamUp has to be cleared
    // by hand on the next line.
    d->client.reset(); // disconnects without calling the handlers
    d->streamUp = false;
}

// True means that an attempt is under way or the stream is already in use, not that the session is
// connected. False means that the account is incomplete or no stream could be made.
bool XMPPService::connect() {
    {
        std::unique_lock lock(d->fieldsMutex);
        // A client made for port 80 is of no use once the port is set to 5222: moved becomes true,
        // the client is dropped, and the code below makes a new one.
        const bool moved = d->client && (d->streamHost != d->server || d->streamPort != d->port);
        lock.unlock();
        if (moved) teardownStream();
    }
    const auto hasAccount = [this] {
        std::lock_guard lock(d->fieldsMutex);
        return !d->myJID.empty() && !d->myPassword.empty();
    };
    if (!d->client) {
        // Never signed in: no stream yet, so the periodic check does not load the stream's library.
        if (!hasAccount()) return false;
        setupStream();
        if (!d->client) {
            // No stream can be made: the chat stays disconnected.
            postState("Disconnect");
            return false;
        }
    }
    // A stream that is not at rest, or an attempt still waiting for the anchors, already is the
    // attempt asked for. Returning here leaves connectStarted alone, so repeated calls do not push
    // the time-out back.
    if (d->client->state() != XMPPStreamClient::State::Disconnected || d->awaitingAnchors) return true;
    if (!hasAccount()) return false;
    if (XMPPTrustAnchors::loaded()) {
        connectToServer();
    } else {
        // The system's anchors are still being read (the first sign-in of the run): the stream starts
        // once they are, without the main thread waiting for them.
        d->awaitingAnchors = true;
        // The callback may come after the service has been destroyed. The pointer to context turns
        // null in that case, so it must be tested before anything is reached through this.
        XMPPTrustAnchors::whenLoaded([this, alive = QPointer<QObject>(&d->context)] {
            if (!alive) return;
            d->awaitingAnchors = false;
            if (d->userLogout) {
                // exchange posts "Disconnect" just when the attempt still counted as running; if
                // the time-out or another step ended it before, observers are not told again.
                if (d->connecting.exchange(false)) postState("Disconnect");
                return;
            }
            if (d->client && d->client->state() == XMPPStreamClient::State::Disconnected) connectToServer();
            // The clock starts over, so the time spent reading the anchors is not counted against
            // the connect time-out.
            d->connectStarted.start();
            d->connecting = true;
        });
    }
    // Set for both branches: with the anchors still loading, the attempt counts as connecting
    // already, which keeps the periodic check from starting another.
    d->connectStarted.start();
    postState("CONNECTING");
    d->connecting = true;
    return true;
}

// Needs a client that is present and at rest; both callers in connect check this first.
void XMPPService::connectToServer() {
    std::string jid, host, password;
    int port;
    {
        // Everything is copied under the lock and used after it, because the stream's handlers
        // take the same mutex and could run while the connection is being started.
        std::lock_guard lock(d->fieldsMutex);
        jid = makeValidPTPUri(d->myJID);
        d->password = d->myPassword;
        password = d->password;
        host = d->server;
        port = d->port;
        // A provisional address, so that streamJID has an answer before the server has bound the
        // stream. onConnected replaces it with the address the stream reports.
        d->boundJid = jid;
    }
    XMPPStreamClient::Settings settings;
    settings.jid = QString::fromStdString(jid);
    settings.password = QString::fromStdString(password);
    settings.host = QString::fromStdString(host);
    settings.port = port;
    // Without TLS the stream is given up before any credential goes out.
    settings.security = d->allowPlainStream ? XMPPStreamClient::Security::TLSEnabled
                                            : XMPPStreamClient::Security::TLSRequired;
    // The server's certificate is checked against the trust anchors, never accepted blindly.
    if (const auto system = XMPPTrustAnchors::loaded()) settings.caCertificates = *system;
    // Certificates from the configured file are added to the system's anchors and do not replace
    // them.
    settings.caCertificates += d->caCertificates;
    d->client->connectToServer(settings);
    // The name to check comes from the account, not from the server's host name: user "bob"
    // becomes "bob@sip", so the certificate has to name "sip". Called after connectToServer
    // because it works on the client's socket.
    applyTlsSettings(domainOf(jid));
}

void XMPPService::applyTlsSettings(const std::string& domain) {
    // The server's certificate must name the domain of our own address, whatever host the stream
    // reaches it through. Set before the socket has done anything: STARTTLS comes later.
    foundation::Dictionary settings;
    XMPPCertificateSSL::SSLSettingConfig(settings, domain, kSslPeerNameKey, kManualTrustKey,
                                         d->customCertEvaluation);
    QSslSocket* socket = d->client ? d->client->socket() : nullptr;
    if (!socket) return;
    socket->setPeerVerifyName(QString::fromStdString(settings[kSslPeerNameKey].toString()));
    if (!settings[kManualTrustKey].toBool()) return;
    // Our own evaluation of the chain: a host with pinned certificates accepts exactly those (a
    // self-signed one included) and refuses any other, even one a trusted authority issued.
    {
        // Stored before the early return for a socket already wired: the handlers below read
        // tlsHost when they run, so a later connect with another account domain reaches them
        // through this field.
        std::lock_guard lock(d->fieldsMutex);
        d->tlsHost = domain;
    }
    XMPPCertificateSSL::initWithDefaultCertificates();
    if (socket->property("zavrelPinning").toBool()) return; // one socket per stream: wired once
    socket->setProperty("zavrelPinning", true);
    // Holds a plain pointer to the socket. The two connections that use it have the socket as
    // their context, so they end with it and the pointer is not used afterwards.
    const auto chainOf = [socket] {
        XMPPCertificateSSL::Chain chain;
        for (const QSslCertificate& cert : socket->peerCertificateChain()) {
            const QByteArray der = cert.toDer();
            chain.emplace_back(der.begin(), der.end());
        }
        return chain;
    };
    const auto host = [this] {
        std::lock_guard lock(d->fieldsMutex);
        return d->tlsHost;
    };
    // Runs when the ordinary check found errors, such as a self-signed certificate. Without pinned
    // certificates for the host, or with a chain that does not match them, nothing is ignored here
    // and the errors stand.
    QObject::connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
                     [=](const QList<QSslError>&) {
                         const std::string name = host();
                         if (XMPPCertificateSSL::loadKeychainCertificatesWithHostName(name).empty()) return;
                         if (XMPPCertificateSSL::isValidPinnedTrust(chainOf(), name)) {
                             logInfo("server certificate pinned for " + name + ": accepted");
                             socket->ignoreSslErrors();
                         }
                     });
    // The opposite case: the handshake has succeeded, perhaps through a trusted authority, yet the
    // chain may not be one of the pinned ones. Both handlers are needed, since a chain without
    // errors does not emit sslErrors.
    QObject::connect(socket, &QSslSocket::encrypted, socket, [=] {
        const std::string name = host();
        if (XMPPCertificateSSL::loadKeychainCertificatesWithHostName(name).empty()) return;
        if (!XMPPCertificateSSL::isValidPinnedTrust(chainOf(), name)) {
            logInfo("server certificate not pinned for " + name + ": refused");
            socket->abort();
        }
    });
}

bool XMPPService::login(const std::string& server, int port, const std::string& user,
                        const std::string& password) {
    // Cleared first, because a logout mark left over from the last session would keep the periodic
    // check from reconnecting.
    d->userLogout = false;
    {
        std::lock_guard lock(d->fieldsMutex);
        // The backup is fetched again when the server or user differs from a value set before. An
        // empty old value does not count as a change, so the first sign-in relies on the flag's
        // initial true.
        if ((!d->server.empty() && d->server != server) || (!d->myJID.empty() && d->myJID != user))
            d->needRestoreGroup = true;
        d->server = server;
        d->port = port;
        d->myJID = user;
        d->myPassword = password;
    }
    // The account is set before the saved rooms are loaded, and both before connecting, because
    // the first presence of the new session already starts joins from that list.
    d->joined.setAccount(user, server);
    loadSavedRooms();
    return connect();
}

// Leaves userLogout as it is, so after a plain disconnect the periodic check connects again;
// logout is the call that stays offline.
void XMPPService::disconnect() {
    // Stanzas queued to go out after their callers returned (the room backup) leave before the stream
    // closes, or the server never hears of them.
    QCoreApplication::sendPostedEvents(&d->context, QEvent::MetaCall);
    // The unavailable presence has to go out while the stream is still open, so it comes before
    // the close.
    goOffline();
    if (d->client) d->client->disconnectFromServer();
}

void XMPPService::logout() {
    // Marked before the stream closes: both the periodic check and a connect waiting for the
    // anchors look at this flag and would otherwise bring the session back.
    d->userLogout = true;
    disconnect();
}

void XMPPService::setUseLogout(bool logout) {
    d->userLogout = logout;
}
void XMPPService::setNeedRestoreGroup(bool) {
    d->needRestoreGroup = true;
}

void XMPPService::goOnline() {
    sendElement(XMPPStanza("presence"));
    post(kXMPP_STREAM_DID_AUTHENTICATED);
}

void XMPPService::goOffline() {
    XMPPStanza presence("presence");
    presence.element().append_attribute("type") = "unavailable";
    sendElement(presence);
}

// Ends an attempt that takes too long, starts a new one when idle, and requests one queued member
// list. With the default 20 s time-out and 6 s interval, an attempt begun at a tick passes the
// checks at 6, 12 and 18 s and is given up at 24 s.
void XMPPService::checkForReconnect() {
    if (d->connecting && d->connectStarted.isValid() &&
        d->connectStarted.elapsed() > qint64(d->connectTimeout * 1000)) {
        // A connect that never reached its first presence (hung socket, or authenticated with no
        // presence back) is given up so that the next check starts afresh.
        logInfo("connect attempt timed out");
        if (d->client) d->client->disconnectFromServer();
        d->connecting = false;
        d->connected = false;
    }
    if (!d->connected && !d->connecting && !d->userLogout) connect();
    std::shared_ptr<XMPPRoom> next;
    {
        std::lock_guard lock(d->roomsMutex);
        if (!d->queue.empty()) {
            // One room per tick spreads the requests out: three rooms joined together take three
            // ticks. finishJoin inserts at the front, so the room joined last is asked about
            // first.
            next = d->queue.front();
            d->queue.erase(d->queue.begin());
        }
    }
    if (next) getUserInRoom(next);
}

// The element name is the command: "register" goes out with the first presence of a connection,
// "unregister" from unRegisterToken. Application, token and device type travel as its children,
// and the message body stays empty.
void XMPPService::sendPushMessage(const char* elementName) {
    XMPPStanza message("message");
    pugi::xml_node m = message.element();
    m.append_attribute("type") = "chat";
    m.append_attribute("to") = kXMPPServiceComponent;
    m.append_child("body");
    pugi::xml_node e = m.append_child(elementName);
    const std::string app = appID(), token = deviceToken(), type = deviceType();
    xmlAppendText(e, "app-id", app);
    // An empty token is sent as a single space, so the token element is not left without text.
    xmlAppendText(e, "token", token.empty() ? " " : token);
    xmlAppendText(e, "type", type);
    sendElement(message);
}

void XMPPService::unRegisterToken() {
    sendPushMessage("unregister");
}

// On the main thread the result is the stream's own answer. From another thread true means that
// the stanza was queued; it can still be lost if the stream closes before the queued call runs.
bool XMPPService::sendElement(const XMPPStanza& stanza) {
    if (!d->client) return false;
    if (QThread::currentThread() == d->context.thread()) {
        return d->client->send([&stanza](QXmlStreamWriter* writer) { writeStanza(stanza, writer); });
    }
    // Another thread: the stream lives on the main thread; queued calls keep the caller's order.
    if (!d->streamUp) return false;
    // The queued call runs after this method has returned, when the caller's stanza may be gone,
    // so it carries its own copy. It tests the client again, since the stream may have been torn
    // down in between.
    auto copy = stanza.copy();
    QMetaObject::invokeMethod(
        &d->context,
        [this, copy] {
            if (d->client) d->client->send([&copy](QXmlStreamWriter* writer) { writeStanza(*copy, writer); });
        },
        Qt::QueuedConnection);
    return true;
}

// Joins the low 16 bits of the service's address with a running number: an address ending in
// 0x1a2b gives "zv6699-3" for the third id. The counter is atomic, so threads asking at the same
// time get different numbers.
std::string XMPPService::nextStanzaId() {
    return "zv" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xffff) + "-" +
           std::to_string(++d->idCounter);
}

// ---- fields

#define ZV_STRING_FIELD(getter, setter, field)                                                               \
    std::string XMPPService::getter() const {                                                                \
        std::lock_guard lock(d->fieldsMutex);                                                                \
        return d->field;                                                                                     \
    }                                                                                                        \
    void XMPPService::setter(const std::string& value) {                                                     \
        std::lock_guard lock(d->fieldsMutex);                                                                \
        d->field = value;                                                                                    \
    }
// The getters return copies taken under the lock. A setter changes the stored value alone: a
// running stream keeps its account and endpoint until connect is called and reads them anew.
ZV_STRING_FIELD(server, setServer, server)
ZV_STRING_FIELD(myJID, setMyJID, myJID)
ZV_STRING_FIELD(myPassword, setMyPassword, myPassword)
ZV_STRING_FIELD(deviceToken, setDeviceToken, deviceToken)
ZV_STRING_FIELD(deviceType, setDeviceType, deviceType)
ZV_STRING_FIELD(appID, setAppID, appID)
#undef ZV_STRING_FIELD

int XMPPService::port() const {
    std::lock_guard lock(d->fieldsMutex);
    return d->port;
}
void XMPPService::setPort(int port) {
    std::lock_guard lock(d->fieldsMutex);
    d->port = port;
}
bool XMPPService::connected() const {
    return d->connected;
}
bool XMPPService::connecting() const {
    return d->connecting;
}
bool XMPPService::isXmppConnected() const {
    return d->isXmppConnected;
}
// Tells whether an account is set and not logged out, which can be true while the stream is down;
// connected answers for the session itself.
bool XMPPService::signedIn() const {
    std::lock_guard lock(d->fieldsMutex);
    return !d->userLogout && !d->myJID.empty();
}
bool XMPPService::needRestoreGroup() const {
    return d->needRestoreGroup;
}
std::string XMPPService::streamJID() const {
    std::lock_guard lock(d->fieldsMutex);
    return d->boundJid;
}

void XMPPService::setAllowPlainStream(bool allow) {
    // Read when a connection is started, so a stream already open keeps the security it was given.
    d->allowPlainStream = allow;
}
bool XMPPService::allowPlainStream() const {
    return d->allowPlainStream;
}

void XMPPService::setCaCertificatesFile(const std::string& path) {
    // Replaces the certificates of an earlier call and takes effect at the next connect. A path
    // that matches no file leaves the list empty, and the system's anchors then stand alone.
    d->caCertificates = QSslCertificate::fromPath(QString::fromStdString(path), QSsl::Pem);
}
void XMPPService::setConnectTimeout(double seconds) {
    d->connectTimeout = seconds;
}
void XMPPService::setReconnectInterval(double seconds) {
    d->reconnectInterval = seconds;
    // Starting a running timer restarts it, so the next check comes a full new interval from now.
    if (d->reconnectTimer) d->reconnectTimer->start(int(seconds * 1000));
}

std::string XMPPService::makeValidPTPUri(const std::string& uri) {
    // Addresses that already carry one of the two domains pass unchanged, with their resource:
    // "bob@sip/phone" stays as it is, while "bob" becomes "bob@sip".
    if (uri.find("@sip") != std::string::npos || uri.find("@conference.sip") != std::string::npos) return uri;
    return uri + "@sip";
}

std::string XMPPService::getUserFromUri(const std::string& uri) {
    // localOf gives an empty text for a plain user id, which is then returned as it came:
    // "bob@sip/phone" and "bob" both give "bob".
    const std::string user = localOf(uri);
    return user.empty() ? uri : user;
}

bool XMPPService::isNullOrEmptyString(const std::string* text) {
    return !text || text->empty();
}

// ---- rooms

std::string XMPPService::genRandGroupId(const std::string& userId) {
    char time[64];
    std::snprintf(time, sizeof time, "%.2f", nowSeconds());
    return "group_" + userId + "_" + time + "@conference.sip";
}

std::string XMPPService::makeValidMUCUri(const std::string& uri) {
    return uri.find("@conference.sip") != std::string::npos ? uri : uri + "@conference.sip";
}

bool XMPPService::isMUCChat(const std::string& uri) {
    return uri.find("@conference.sip") != std::string::npos;
}

// Seconds gone by since the offline point, which is kept in microseconds. With the clock at
// 1700000100 s and the point at 1700000000000000, the result is "100". An offline point of 0
// reaches back to 1970, which in effect asks for the whole history.
std::string XMPPService::historySeconds() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", (nowSeconds() * 1000000.0 - d->offlinePoint) / 1000000.0);
    return text;
}

// Sends the join and returns; the outcome arrives later as a room presence. The same stanza
// creates a room that does not exist yet, which the status code 201 in the answer reveals to
// finishJoin.
void XMPPService::xmppCreateOrJoinRoom(const std::string& roomJidText) {
    if (roomJidText.empty()) return;
    const std::string roomJid = bareOf(roomJidText);
    const std::string nick = getUserFromUri(streamJID());
    // The room sends and numbers its stanzas through these callbacks, which hold a plain pointer
    // to the service, so a room must not be used for sending once the service is gone.
    auto room = std::make_shared<XMPPRoom>(
        roomJid, nick, [this](const XMPPStanza& s) { return sendElement(s); },
        [this] { return nextStanzaId(); });
    {
        // Entered before the presence is sent, so that the answer finds its pending join. Joining
        // the same room again replaces the waiting object.
        std::lock_guard lock(d->roomsMutex);
        d->pending[roomJid] = room;
    }
    XMPPStanza presence("presence");
    presence.element().append_attribute("to") = room->myRoomJID().c_str();
    pugi::xml_node x = xmlAppend(presence.element(), "x", ns::kMuc);
    x.append_child("history").append_attribute("seconds") = historySeconds().c_str();
    const bool sent = sendElement(presence);
    // The pending entry stays even when nothing went out, and by itself it would keep the chain of
    // joins away from this room. The mark in unsent lets presenceSteps remove it later.
    std::lock_guard lock(d->roomsMutex);
    if (sent)
        d->unsent.erase(roomJid);
    else
        d->unsent.insert(roomJid);
}

// Finds joined rooms by their exact bare address; a join still pending gives null. It locks
// roomsMutex, so callers must not hold it.
std::shared_ptr<XMPPRoom> XMPPService::searchRoomFromId(const std::string& roomJid) const {
    std::lock_guard lock(d->roomsMutex);
    for (const auto& room : d->rooms)
        if (room->roomJID() == roomJid) return room;
    return nullptr;
}

std::vector<std::shared_ptr<XMPPRoom>> XMPPService::joinedRooms() const {
    std::lock_guard lock(d->roomsMutex);
    return d->rooms;
}

bool XMPPService::isRoomInQueue(const std::shared_ptr<XMPPRoom>& room) const {
    // room is dereferenced without a test, so it must not be null. The comparison uses our full
    // address in the room, nickname included.
    std::lock_guard lock(d->roomsMutex);
    for (const auto& queued : d->queue)
        if (queued->myRoomJID() == room->myRoomJID()) return true;
    return false;
}

size_t XMPPService::queuedRoomCount() const {
    std::lock_guard lock(d->roomsMutex);
    return d->queue.size();
}

void XMPPService::addWillInviteList(const std::string& roomJid, const std::vector<std::string>& members,
                                    const std::string& participantsName) {
    {
        std::lock_guard lock(d->inviteMutex);
        auto& list = d->willInvite[roomJid];
        // Repeated calls add to the list and duplicates are kept, so a member named twice is
        // invited twice.
        list.insert(list.end(), members.begin(), members.end());
    }
    XMPPRoomRecords::addParticipantsName(roomJid, participantsName);
}

void XMPPService::inviteUsersInWillList(const std::string& roomJid) {
    auto room = searchRoomFromId(roomJid);
    // Not in the room yet: the list is left in place for finishJoin, which calls this again once
    // the room is joined.
    if (!room) return;
    std::vector<std::string> members;
    {
        std::lock_guard lock(d->inviteMutex);
        auto it = d->willInvite.find(roomJid);
        if (it == d->willInvite.end()) return;
        // Taken out under the lock and erased, so two calls cannot invite the same entries twice
        // and the sends run without the mutex.
        members = std::move(it->second);
        d->willInvite.erase(it);
    }
    for (const std::string& member : members) {
        XMPPStanza message("message");
        message.element().append_attribute("to") = roomJid.c_str();
        pugi::xml_node invite = xmlAppend(message.element(), "x", ns::kMucUser).append_child("invite");
        invite.append_attribute("to") = member.c_str();
        invite.append_child("reason");
        sendElement(message);
        // Invited members are made admins of the room at once, which is why getUserInRoom can ask
        // for the admin list to learn the members.
        grantAdminStatus(room, member);
    }
}

void XMPPService::leaveRoom(const std::shared_ptr<XMPPRoom>& room) {
    if (!room) return;
    XMPPStanza presence("presence");
    presence.element().append_attribute("to") = room->myRoomJID().c_str();
    presence.element().append_attribute("type") = "unavailable";
    xmlAppendText(presence.element(), "status", "leaving room");
    sendElement(presence);
    const std::string roomJid = room->roomJID();
    // The leave is reported to the room's admin, who may not be known yet. getAdmin then asks for
    // the owners, handleIq stores the answer, and two seconds are allowed for it before
    // finishLeave reads the record.
    if (XMPPRoomRecords::getRoomAdmin(roomJid).empty()) {
        getAdmin(room);
        QTimer::singleShot(2000, &d->context, [this, roomJid] { finishLeave(roomJid); });
    } else {
        finishLeave(roomJid);
    }
    // Done at once, even while finishLeave waits, so that the chain of joins does not bring the
    // room back. The room object itself leaves the joined list when our unavailable presence
    // returns.
    removeJoinedRoomFromBackup(roomJid);
}

void XMPPService::finishLeave(const std::string& roomJid) {
    // The server hears of the leave through the room's admin: an unavailable presence alone leaves
    // the user on the room's member list, where every admin-list answer names it as a participant
    // again. The owner keeps its records; a member then drops what it kept of the room.
    const std::string admin = XMPPRoomRecords::getRoomAdmin(roomJid);
    if (admin == myJID() || (admin.empty() && XMPPRoomRecords::isRoomCreatedByMe(roomJid, myJID()))) {
        setLeaveRoomToServer(roomJid);
        return;
    }
    if (admin.empty())
        logInfo("left " + roomJid + " without telling the server: the room's admin is not known");
    else
        setLeaveRoomToServer(roomJid);
    {
        std::lock_guard lock(d->inviteMutex);
        // Invitations that were never sent go too; otherwise a later join of the same room would
        // still send them.
        d->willInvite.erase(roomJid);
    }
    XMPPRoomRecords::removeRoomRecords(roomJid);
}

// Goes to the admin's own address, not to the room: an admin stored as "alice" is reached at
// "alice@sip", and the room is named in the item. It reads the admin from the records, so it must
// run before removeRoomRecords.
void XMPPService::setLeaveRoomToServer(const std::string& roomJid) {
    XMPPStanza iq("iq");
    pugi::xml_node e = iq.element();
    e.append_attribute("type") = "set";
    e.append_attribute("id") = nextStanzaId().c_str();
    e.append_attribute("to") = (XMPPRoomRecords::getRoomAdmin(roomJid) + "@sip").c_str();
    pugi::xml_node item = xmlAppend(e, "query", ns::kRoomLeave).append_child("item");
    item.append_attribute("affiliation") = "none";
    item.append_attribute("jid") = roomJid.c_str();
    sendElement(iq);
}

void XMPPService::setGroupSubject(const std::shared_ptr<XMPPRoom>& room, const std::string& subject) {
    if (!room) return;
    // Set locally without waiting for the server; when the room announces the subject,
    // handleMessage sets it again.
    room->setRoomSubject(subject);
    XMPPStanza message("message");
    message.element().append_attribute("type") = "groupchat";
    message.element().append_attribute("to") = room->roomJID().c_str();
    xmlAppendText(message.element(), "subject", subject);
    sendElement(message);
}

// Common frame of the member requests: an iq to the room with a query holding one empty item. The
// callers add the attributes that make it a question, a kick, a ban or a grant.
XMPPStanza XMPPService::moderationIq(const std::string& roomJid, const char* type, const char* ns) {
    XMPPStanza iq("iq");
    pugi::xml_node e = iq.element();
    e.append_attribute("type") = type;
    e.append_attribute("id") = nextStanzaId().c_str();
    e.append_attribute("to") = roomJid.c_str();
    xmlAppend(e, "query", ns).append_child("item");
    return iq;
}

namespace {
// Relies on the shape built by moderationIq, with the query as first child of the iq and the item
// as first child of the query. Anything put before them there would break this.
pugi::xml_node itemOf(const XMPPStanza& iq) {
    return iq.element().first_child().first_child();
}
} // namespace

// The answer comes back through handleIq, which adds the listed users to the participants and
// posts the change.
void XMPPService::getUserInRoom(const std::shared_ptr<XMPPRoom>& room) {
    if (!room) return;
    XMPPStanza iq = moderationIq(room->roomJID(), "get", ns::kMucAdmin);
    itemOf(iq).append_attribute("affiliation") = "admin";
    sendElement(iq);
}

// What the records call a room's admin is the holder of the "owner" affiliation, so that is what
// is asked for; handleIq saves it from the answer.
void XMPPService::getAdmin(const std::shared_ptr<XMPPRoom>& room) {
    if (!room) return;
    XMPPStanza iq = moderationIq(room->roomJID(), "get", ns::kMucAdmin);
    itemOf(iq).append_attribute("affiliation") = "owner";
    sendElement(iq);
}

void XMPPService::kickUser(const std::shared_ptr<XMPPRoom>& room, const std::string& user) {
    if (!room) return;
    // A kick takes the occupant's role away; the nickname in a room is the user id.
    XMPPStanza iq = moderationIq(room->roomJID(), "set", ns::kMucAdmin);
    pugi::xml_node item = itemOf(iq);
    item.append_attribute("nick") = getUserFromUri(user).c_str();
    item.append_attribute("role") = "none";
    item.append_child("reason");
    sendElement(iq);
}

void XMPPService::banUser(const std::shared_ptr<XMPPRoom>& room, const std::string& user) {
    if (!room) return;
    XMPPStanza iq = moderationIq(room->roomJID(), "set", ns::kMucAdmin);
    pugi::xml_node item = itemOf(iq);
    item.append_attribute("affiliation") = "outcast";
    // A ban is tied to the address, not to the nickname, so it can also be set for a user who is
    // not in the room at the moment. A bare "bob" is completed to "bob@sip".
    item.append_attribute("jid") = makeValidPTPUri(user).c_str();
    item.append_child("reason");
    sendElement(iq);
}

void XMPPService::grantAdminStatus(const std::shared_ptr<XMPPRoom>& room, const std::string& userJid) {
    if (!room) return;
    // Affiliations are changed in the admin namespace; the owner namespace is the room's configuration.
    XMPPStanza iq = moderationIq(room->roomJID(), "set", ns::kMucAdmin);
    pugi::xml_node item = itemOf(iq);
    item.append_attribute("affiliation") = "admin";
    // Used as given, without adding a domain, so the caller must pass a complete address.
    item.append_attribute("jid") = userJid.c_str();
    sendElement(iq);
}

void XMPPService::setOfflinePoint(double microseconds) {
    d->offlinePoint = microseconds;
}
double XMPPService::offlinePoint() const {
    return d->offlinePoint;
}

// ---- messages

bool XMPPService::sendRoomTextMessage(const std::string& text, const std::string& roomJid,
                                      const std::string& messageId) {
    XMPPStanza message("message");
    xmlAppendText(message.element(), "body", text);
    return sendRoomMessage(message, roomJid, messageId);
}

bool XMPPService::sendRoomMessage(const XMPPStanza& message, const std::string& roomJid,
                                  const std::string& messageId) {
    auto room = searchRoomFromId(roomJid);
    // False when the room has not been joined, a pending join included; nothing is kept for later.
    if (!room) return false;
    // The room gets a copy to work on, so the caller's stanza stays unchanged and can be sent
    // again elsewhere.
    auto copy = message.copy();
    return room->sendMessage(*copy, messageId);
}

bool XMPPService::sendPTPMessage(const XMPPStanza& message, const std::string& user,
                                 const std::string& messageId) {
    auto copy = message.copy();
    // An empty user or id leaves the attribute the stanza already has; a given one overwrites it.
    if (!user.empty()) xmlSetAttribute(copy->element(), "to", user);
    if (!messageId.empty()) xmlSetAttribute(copy->element(), "id", messageId);
    return sendElement(*copy);
}

bool XMPPService::sendPTPTextMessage(const std::string& text, const std::string& user,
                                     const std::string& messageId) {
    XMPPStanza message("message");
    pugi::xml_node m = message.element();
    m.append_attribute("type") = "chat";
    // The address goes out as given, unlike in sendResponseMessage, so it has to carry its domain
    // already.
    m.append_attribute("to") = user.c_str();
    m.append_attribute("id") = messageId.c_str();
    xmlAppendText(m, "body", text);
    XMPPMessageManager::appendReceiptRequest(m);
    return sendElement(message);
}

bool XMPPService::sendAddContactSMS(const std::string& from, const std::string& to,
                                    const std::string& messageId, const std::string& value) {
    XMPPStanza message("message");
    pugi::xml_node m = message.element();
    m.append_attribute("type") = "chat";
    m.append_attribute("to") = to.c_str();
    m.append_attribute("from") = from.c_str();
    m.append_attribute("id") = messageId.c_str();
    xmlAppendText(xmlAppend(m, "x", ns::kCommand), "add_contact", value);
    return sendElement(message);
}

namespace {
// One builder for two requests: without an id it asks for the list, with one it orders that entry
// to be deleted.
XMPPStanza scheduleRequest(const std::string& id) {
    XMPPStanza message("message");
    pugi::xml_node m = message.element();
    m.append_attribute("to") = kXMPPServiceComponent;
    m.append_attribute("type") = "chat";
    if (!id.empty()) m.append_attribute("id") = id.c_str();
    m.append_child("body");
    pugi::xml_node x = xmlAppend(m, "x", ns::kSchedule);
    xmlAppendText(x, "action", id.empty() ? "get" : "delete");
    if (!id.empty()) xmlAppendText(x, "ids", id);
    return message;
}
} // namespace

void XMPPService::getScheduleList() {
    sendElement(scheduleRequest(""));
}

void XMPPService::deleteScheduleSms(const std::string& scheduleId) {
    // An empty id must be stopped here, because scheduleRequest would turn the deletion into a
    // request for the list.
    if (!scheduleId.empty()) sendElement(scheduleRequest(scheduleId));
}

bool XMPPService::sendResponseMessage(const std::string& messageId, const std::string& user,
                                      const std::string& type) {
    // No receipt or event goes back for our own messages. The comparison is with the plain account
    // name, so user is expected in that form too.
    if (user == myJID()) return false;
    XMPPStanza message("message");
    pugi::xml_node m = message.element();
    m.append_attribute("id") = messageId.c_str();
    m.append_attribute("to") = makeValidPTPUri(user).c_str();
    pugi::xml_node x = xmlAppend(m, "x", ns::kEvent);
    xmlAppendText(x, "id", messageId);
    // The type becomes the element's name, so it must be valid as an XML name.
    x.append_child(type.c_str());
    return sendElement(message);
}

foundation::Value XMPPService::ListSchedule() const {
    std::lock_guard lock(d->scheduleMutex);
    return d->listSchedule;
}

void XMPPService::setListSchedule(foundation::Value list) {
    std::lock_guard lock(d->scheduleMutex);
    d->listSchedule = std::move(list);
}

// ---- push-to-talk

void XMPPService::setRoomPTTFlag(const std::string& roomJid, bool flag) {
    std::lock_guard lock(d->pttMutex);
    d->pttFlags[roomJid] = flag;
    // Posted with the mutex still held; an observer that reads the flag on the same thread locks
    // it again, which the recursive mutex allows.
    post(kReceivePTTPresence, std::make_shared<XMPPText>(roomJid));
}

bool XMPPService::getRoomPTTFlag(const std::string& roomJid) const {
    std::lock_guard lock(d->pttMutex);
    // Looked up without creating an entry: a room that was never flagged counts as not in
    // push-to-talk.
    auto it = d->pttFlags.find(roomJid);
    return it != d->pttFlags.end() && it->second;
}

bool XMPPService::isInPushToTalkSession(const std::shared_ptr<XMPPRoom>& room) const {
    // Asks the room's live occupants, not the flag from setRoomPTTFlag, which also changes with
    // messages. A null room gives false.
    return room && room->hasOccupant(kPTTNick);
}

bool XMPPService::isPTTNode(const std::string& text) {
    return text.find("@ptt") != std::string::npos;
}

bool XMPPService::isPTTMCU(const std::string& jid) {
    // Both parts must match exactly: "pushtt@ptt" qualifies with or without a resource, whereas
    // isPTTNode accepts any text containing "@ptt".
    return localOf(jid) == kPTTNick && domainOf(jid) == "ptt";
}

// ---- records and backup

std::string XMPPService::getRoomSubject(const std::string& roomJid) const {
    // The subject of a joined room comes first. The stored one serves for rooms not joined and for
    // joined rooms whose subject has not arrived yet.
    if (auto room = searchRoomFromId(roomJid)) {
        const std::string live = room->roomSubject();
        if (!live.empty()) return live;
    }
    return XMPPRoomRecords::getStoredRoomSubject(roomJid);
}

XMPPRoomRecords::JoinedRooms& XMPPService::joinedRoomList() {
    return d->joined;
}
void XMPPService::loadSavedRooms() {
    d->joined.loadSavedRooms();
}
bool XMPPService::addJoinedRoomToBackup(const std::string& roomJid) {
    return d->joined.addJoinedRoomToBackup(roomJid);
}
void XMPPService::removeJoinedRoomFromBackup(const std::string& roomJid) {
    d->joined.removeJoinedRoomFromBackup(roomJid);
}

// Gives the first saved room that still needs a join, or an empty text when none is left. Rooms
// already joined, refused in this connection, waiting for an answer or marked as kicked are passed
// over, so the chain of joins moves forward and comes to an end.
std::string XMPPService::searchRoomNotJoin() const {
    for (const std::string& room : d->joined.storedRooms()) {
        if (searchRoomFromId(room)) continue;
        {
            std::lock_guard lock(d->roomsMutex);
            if (d->refused.count(room) || d->pending.count(room)) continue;
        }
        if (XMPPRoomRecords::isKickedFromRoom(XMPPRoomRecords::roomUserPart(room))) continue;
        return room;
    }
    return {};
}

// One link of the chain: finishJoin and refuseJoin each call it again after a second, and it stops
// by itself when searchRoomNotJoin finds nothing.
void XMPPService::joinNextSavedRoom() {
    const std::string next = searchRoomNotJoin();
    if (!next.empty()) xmppCreateOrJoinRoom(next);
}

void XMPPService::storeGroupDataToServer(const std::string& listText) {
    XMPPStanza iq("iq");
    pugi::xml_node e = iq.element();
    e.append_attribute("type") = "set";
    // The fixed id is enough, because handleIq recognises a backup by its namespaces and does not
    // look at the id.
    e.append_attribute("id") = "1001";
    pugi::xml_node groups = xmlAppend(xmlAppend(e, "query", ns::kPrivate), "groups", ns::kRoomBackup);
    xmlAppendText(groups, "ids", listText);
    // Goes out after the caller has returned.
    auto copy = iq.copy();
    QMetaObject::invokeMethod(
        &d->context, [this, copy] { sendElement(*copy); }, Qt::QueuedConnection);
}

void XMPPService::getGroupDataFromServer() {
    XMPPStanza iq("iq");
    pugi::xml_node e = iq.element();
    e.append_attribute("type") = "get";
    e.append_attribute("id") = "1002";
    xmlAppend(xmlAppend(e, "query", ns::kPrivate), "groups", ns::kRoomBackup);
    // The answer arrives in handleIq, which merges the stored list into ours and goes on with the
    // joins.
    sendElement(iq);
}

// Sends all the joins at once, where joinNextSavedRoom goes one by one. Refused and pending rooms
// are not left out here, so they are asked for again.
void XMPPService::rejoinRoomsFromBackup() {
    for (const std::string& room : d->joined.rooms()) {
        if (searchRoomFromId(room)) continue;
        if (XMPPRoomRecords::isKickedFromRoom(XMPPRoomRecords::roomUserPart(room))) continue;
        xmppCreateOrJoinRoom(room);
    }
}

void XMPPService::keepOldSavedRoomsToBackup(const std::string& listText) {
    d->joined.keepOldSavedRoomsToBackup(listText);
    if (!listText.empty()) rejoinRoomsFromBackup();
}

// ---- input

void XMPPService::handleMessage(const XMPPStanzaConstPtr& stanza) {
    // The kinds are tested in this order and the first match decides, so a message that fits two
    // of them is treated as the earlier one. Whatever matches none is posted as an ordinary
    // incoming message at the end.
    const pugi::xml_node m = stanza->element();
    using M = XMPPMessageManager;
    if (M::isSubjectMessage(m)) {
        // The room object keeps the subject the room announces.
        if (auto room = searchRoomFromId(bareOf(m.attribute("from").value())))
            room->setRoomSubject(M::getRoomSubject(m));
        post(kGROUP_MESSAGE_IMCOMMING, stanza);
        return;
    }
    if (M::isMessageSchedule(m)) {
        // The reply replaces the whole stored list, so it is taken from the component alone; the
        // resource of its address does not matter.
        if (bareOf(m.attribute("from").value()) != kXMPPServiceComponent) {
            logDropped(*stanza, "a schedule reply not from the service component");
            return;
        }
        // The component's schedule list: a JSON object whose "list" is the list. Other schedule
        // replies carry no list and leave the one shown untouched.
        foundation::Value body;
        if (foundation::parseJson(xmlChildText(m, "body"), body) && body.isDictionary() &&
            body.contains("list")) {
            setListSchedule(body.get("list"));
            post(kXMPP_RECEIVE_SCHEDULE_LIST, std::make_shared<XMPPValue>(body.get("list")));
        }
        post(kGROUP_MESSAGE_IMCOMMING, stanza);
        return;
    }
    if (M::isInviteMessage(m)) {
        const std::string room = M::getInvitationRoom(m);
        const std::string inviter =
            xmlChild(xmlChild(m, "x", ns::kMucUser), "invite").attribute("from").value();
        // A room that hides real addresses names the inviter by occupant address: the nickname (the
        // user id) is then the inviter, never the room's own name.
        const std::string user = isMUCChat(inviter) ? resourceOf(inviter) : localOf(inviter);
        if (!user.empty()) XMPPRoomRecords::addParticipantReplaceOld(room, user);
        // An invitation is accepted without asking, and the message is not posted. Observers learn
        // of it from the notifications of the finished join.
        xmppCreateOrJoinRoom(room);
        return;
    }
    if (M::isFriendRequestMessage(m)) {
        post(kGROUP_MESSAGE_IMCOMMING, stanza);
        return;
    }
    if (M::isPTTMessage(m)) {
        const std::string body = xmlChildText(m, "body");
        // The flag is stored under this bare address, so it belongs to the room that sent the
        // message. Bodies other than the two exact words leave the flag alone and are just passed
        // on.
        const std::string sender = bareOf(m.attribute("from").value());
        if (body == "INVITE")
            setRoomPTTFlag(sender, true);
        else if (body == "DISCARD")
            setRoomPTTFlag(sender, false);
        post(kReceivePTTMessage, stanza);
        return;
    }
    // Room messages keep the room's subject current.
    if (std::string_view(m.attribute("type").value()) == "groupchat") {
        const std::string body = xmlChildText(m, "body");
        // Whatever follows the marker is handed on as the subject: for "bob set the subject
        // to:Trip" that is "Trip". The message is still posted below like any other.
        const size_t marker = body.find("set the subject to:");
        if (marker != std::string::npos)
            XMPPRoomRecords::saveRoomSubject(bareOf(m.attribute("from").value()),
                                             body.substr(marker + std::string("set the subject to:").size()));
    }
    if (!xmlChild(m, "body") && !M::isResponseMessage(m) && (M::isComposingState(m) || M::isPausedState(m)))
        logInfo("chat state from " + std::string(m.attribute("from").value()));
    post(kGROUP_MESSAGE_IMCOMMING, stanza);
}

void XMPPService::handlePresence(const XMPPStanzaConstPtr& stanza) {
    const pugi::xml_node p = stanza->element();
    const std::string type = p.attribute("type").value();
    // The first presence that is neither an error nor unavailable completes the connection,
    // whoever sent it. Until then connecting stays set and the time-out in checkForReconnect keeps
    // running.
    if (!d->connected && type != "error" && type != "unavailable") {
        // exchange takes the request and clears it in one step, so a reconnect with the same
        // account does not fetch the backup again.
        const bool restore = d->needRestoreGroup.exchange(false);
        if (restore) getGroupDataFromServer();
        d->connected = true;
        // onConnected has already posted this state when the stream came up, so observers must
        // cope with hearing it twice per connection.
        postState("connected");
        d->connecting = false;
        sendPushMessage("register");
    }
    presenceSteps(stanza, false);
}

namespace {

// Queues the stanza; the drain runs now on the service's thread, or is posted to it from another.
void receiveInto(std::mutex& mutex, std::deque<XMPPStanzaConstPtr>& inbox, const XMPPStanzaConstPtr& stanza,
                 QObject& context, const std::function<void()>& drain) {
    if (!stanza) return;
    {
        // Released before the drain runs, because the drain locks the same mutex in takeFrom.
        std::lock_guard lock(mutex);
        inbox.push_back(stanza);
    }
    if (QThread::currentThread() == context.thread())
        drain();
    else
        QMetaObject::invokeMethod(&context, drain, Qt::QueuedConnection);
}

// The next queued stanza, or none.
XMPPStanzaConstPtr takeFrom(std::mutex& mutex, std::deque<XMPPStanzaConstPtr>& inbox) {
    // Hands out one stanza at a time, so the mutex is free while that stanza is handled and other
    // threads can go on adding.
    std::lock_guard lock(mutex);
    if (inbox.empty()) return nullptr;
    auto stanza = inbox.front();
    inbox.pop_front();
    return stanza;
}

} // namespace

void XMPPService::receivePresence(const XMPPStanzaConstPtr& stanza) {
    receiveInto(d->inboxMutex, d->presences, stanza, d->context, [this] { presenceThread(); });
}

void XMPPService::receiveIq(const XMPPStanzaConstPtr& stanza) {
    receiveInto(d->inboxMutex, d->iqs, stanza, d->context, [this] { iqThread(); });
}

// Works until the inbox is empty, so one call may handle stanzas queued by several threads. A
// later posted call that finds nothing left simply ends.
void XMPPService::presenceThread() {
    while (auto stanza = takeFrom(d->inboxMutex, d->presences))
        handlePresence(stanza);
}

void XMPPService::iqThread() {
    while (auto stanza = takeFrom(d->inboxMutex, d->iqs))
        handleIq(stanza);
}

// Handles a presence without touching the connection state. If it is our own, all rooms are joined
// again at once, where handlePresence joins them one by one.
void XMPPService::updatePresence(const XMPPStanzaConstPtr& stanza) {
    presenceSteps(stanza, true);
}

void XMPPService::presenceSteps(const XMPPStanzaConstPtr& stanza, bool rejoinAll) {
    const pugi::xml_node p = stanza->element();
    const std::string type = p.attribute("type").value();
    const std::string from = p.attribute("from").value();
    const bool available = type.empty() || type == "available";
    // Room presences are told apart by their domain. The branch after it takes our own: with the
    // account "bob" that is "bob@sip" and any resource of it. Presences of other users cause no
    // step here and are just posted.
    if (isMUCChat(bareOf(from))) {
        handleRoomPresence(stanza, bareOf(from), resourceOf(from));
    } else if (available && localOf(from) == myJID() && domainOf(from) == "sip") {
        // Our own presence back: the saved rooms are joined again, one after the other or all at once.
        // A join that could not go out before (a presence of the last stream handled after it closed)
        // would otherwise stay pending for good.
        {
            std::lock_guard lock(d->roomsMutex);
            for (const std::string& room : d->unsent)
                d->pending.erase(room);
            d->unsent.clear();
        }
        if (rejoinAll)
            rejoinRoomsFromBackup();
        else
            joinNextSavedRoom();
    }
    post(kXMPP_RECEIVE_PRESENCE, stanza);
}

// The room presence's fields the service reads.
struct XMPPService::RoomPresence {
    std::string type, statusText, affiliation, itemJid;
    std::set<std::string> codes; // the muc#user status codes
    bool available = false;
    bool has(const char* code) const { return codes.count(code) > 0; }
};

void XMPPService::handleRoomPresence(const XMPPStanzaConstPtr& stanza, const std::string& roomJid,
                                     const std::string& nick) {
    const pugi::xml_node p = stanza->element();
    RoomPresence presence;
    presence.type = p.attribute("type").value();
    presence.available = presence.type.empty() || presence.type == "available";
    const pugi::xml_node x = xmlChild(p, "x", ns::kMucUser);
    const pugi::xml_node item = xmlChild(x, "item");
    presence.statusText = xmlChildText(p, "status");
    presence.affiliation = item.attribute("affiliation").value();
    presence.itemJid = item.attribute("jid").value();
    // These status elements lie inside the muc#user element and carry codes; the one read into
    // statusText is a direct child of the presence and carries free text.
    for (pugi::xml_node s = x.first_child(); s; s = s.next_sibling())
        if (xmlLocalName(s) == "status") presence.codes.insert(s.attribute("code").value());

    std::shared_ptr<XMPPRoom> room = searchRoomFromId(roomJid);
    std::shared_ptr<XMPPRoom> joining;
    {
        std::lock_guard lock(d->roomsMutex);
        if (auto it = d->pending.find(roomJid); it != d->pending.end()) joining = it->second;
    }
    // While a join is pending its nickname counts, then that of the joined room. The plain account
    // name is the last resort for a room we hold no object for.
    const std::string ownNick = joining ? joining->nickname() : room ? room->nickname() : myJID();
    const bool self = nick == ownNick || presence.has(muc::kSelfPresence);

    if (presence.type == "error") {
        // An error without a pending join changes nothing. In both cases it stops here, so an
        // error does not touch occupants or participants.
        if (joining) refuseJoin(roomJid);
        return;
    }
    if (self && presence.available && joining) {
        // Completes the join first and then treats the room as joined, so that the steps below act
        // on it as they do for any later presence.
        finishJoin(joining, presence);
        room = joining;
    }
    // The occupants already in the room are announced before our own join is.
    if (auto occupants = room ? room : joining) {
        if (presence.available)
            occupants->addOccupant(nick);
        else
            occupants->removeOccupant(nick);
    }
    // Occupants are who is present now and live in the room object; participants are the members
    // kept in the records, and they outlast someone going offline.
    updateParticipants(roomJid, nick, presence);
    // Removed by the room: the kicked mark keeps reconnects out of it; a ban is told as a ban.
    if (self && (presence.has(muc::kKicked) || presence.has(muc::kBanned))) {
        const std::string roomUser = XMPPRoomRecords::roomUserPart(roomJid);
        const bool banned = presence.has(muc::kBanned);
        XMPPRoomRecords::saveKickedByAdmin(roomUser, true);
        if (banned) XMPPRoomRecords::saveBannedByAdmin(roomUser, true);
        post(banned ? kReceiveBanedPresence : kReceiveKickedPresence, std::make_shared<XMPPText>(roomJid));
    }
    if (self && presence.type == "unavailable" && room) {
        {
            std::lock_guard lock(d->roomsMutex);
            // Our own exit, whether asked for or forced, takes the room off the joined list. The
            // local pointer keeps the object alive for the notification, which goes out after the
            // lock is released.
            std::erase(d->rooms, room);
        }
        post(kXMPP_ROOM_DID_LEAVE, room);
    }
}

void XMPPService::refuseJoin(const std::string& roomJid) {
    // Skipped in this connection; the chain goes on with the next saved room.
    logInfo("join refused: " + roomJid);
    {
        // Both changes happen under one lock, so searchRoomNotJoin cannot catch the room between
        // the two sets and ask for it again.
        std::lock_guard lock(d->roomsMutex);
        d->pending.erase(roomJid);
        d->refused.insert(roomJid);
    }
    QTimer::singleShot(1000, &d->context, [this] { joinNextSavedRoom(); });
}

// The order matters: the room is configured if new, entered in the joined list, cleared of old
// marks, added to the backup, and after that the waiting invitations go out and the observers are
// told.
void XMPPService::finishJoin(const std::shared_ptr<XMPPRoom>& joining, const RoomPresence& presence) {
    const std::string roomJid = joining->roomJID();
    {
        std::lock_guard lock(d->roomsMutex);
        d->pending.erase(roomJid);
    }
    // Code 201 says that our join created the room. By the multi-user chat standard such a room
    // stays locked to others until its owner has configured it, so this comes before any
    // invitation.
    if (presence.has(muc::kRoomCreated)) {
        joining->fetchConfigurationForm();
        joining->configureRoomAtributes();
        post(kXMPP_ROOM_DID_CREATE, joining);
    }
    {
        std::lock_guard lock(d->roomsMutex);
        // Must come before inviteUsersInWillList, which looks the room up among the joined ones
        // and would return without sending anything.
        d->rooms.push_back(joining);
    }
    // In the room again (after an invitation): a kick before no longer keeps reconnects out of it.
    XMPPRoomRecords::saveKickedByAdmin(XMPPRoomRecords::roomUserPart(roomJid), false);
    XMPPRoomRecords::saveBannedByAdmin(XMPPRoomRecords::roomUserPart(roomJid), false);
    const std::string subject = joining->roomSubject();
    if (!subject.empty()) XMPPRoomRecords::saveRoomSubject(roomJid, subject);
    // The result tells whether the room was new to the saved list, and thereby picks the
    // notification for a first join or for a return.
    const bool isNew = addJoinedRoomToBackup(roomJid);
    inviteUsersInWillList(roomJid);
    post(isNew ? kXMPP_ROOM_DID_NEW_JOIN : kXMPP_ROOM_DID_OLD_JOIN, joining);
    post(kXMPP_ROOM_DID_JOIN, joining);
    {
        std::lock_guard lock(d->roomsMutex);
        bool queued = false;
        for (const auto& q : d->queue)
            queued = queued || q->roomJID() == roomJid;
        // Placed in front, so the member list of the newest room is requested at the next tick; a
        // room already waiting is not queued twice.
        if (!queued) d->queue.insert(d->queue.begin(), joining);
    }
    QTimer::singleShot(1000, &d->context, [this] { joinNextSavedRoom(); });
}

void XMPPService::updateParticipants(const std::string& roomJid, const std::string& nick,
                                     const RoomPresence& presence) {
    if (nick == kPTTNick) {
        // Arrival turns the flag on. Departure leaves it as it is in this method; the "DISCARD"
        // message is what clears it.
        if (presence.available) setRoomPTTFlag(roomJid, true);
        return;
    }
    // Joining members count whatever their affiliation: in an open room they have none.
    if (presence.available) {
        if (!nick.empty()) XMPPRoomRecords::addParticipantReplaceOld(roomJid, nick);
        return;
    }
    // A member gone for good: left, kicked or banned, or without affiliation (not a member who only
    // went offline).
    const bool gone = presence.type == "unavailable" &&
                      (presence.affiliation == "none" || presence.statusText == "leaving room" ||
                       presence.has(muc::kKicked) || presence.has(muc::kBanned));
    // A presence of type unavailable with affiliation "admin", no leave text and no code ends
    // here: that member went offline and stays a participant.
    if (!gone) return;
    const std::string& jid = presence.itemJid;
    // Without a real address the nickname has to do, since it is the user id in these rooms.
    if (jid.empty()) {
        if (!nick.empty()) XMPPRoomRecords::removeParticipantReplaceOld(roomJid, nick);
        post(kXMPP_ADMIN_UPDATE);
    } else if (!isMUCChat(jid)) {
        const size_t at = jid.find("@sip");
        if (at != std::string::npos) {
            // The records hold plain user ids, so "bob@sip/phone" is cut at "@sip" to "bob".
            // Addresses in other domains match no record and are left alone.
            XMPPRoomRecords::removeParticipantReplaceOld(roomJid, jid.substr(0, at));
            post(kXMPP_ADMIN_UPDATE);
        }
    }
}

void XMPPService::handleIq(const XMPPStanzaConstPtr& stanza) {
    const pugi::xml_node iq = stanza->element();
    const std::string from = iq.attribute("from").value();
    if (pugi::xml_node query = xmlChild(iq, "query", ns::kMucAdmin)) {
        // Only the room itself answers for its members.
        if (!isMUCChat(from) || from != bareOf(from)) {
            logDropped(*stanza, "an admin list not from its room");
            return;
        }
        const std::string roomJid = from;
        bool ownerSeen = false;
        for (pugi::xml_node item = query.first_child(); item; item = item.next_sibling()) {
            if (xmlLocalName(item) != "item") continue;
            const std::string jid = item.attribute("jid").value();
            const std::string user = localOf(jid);
            if (std::string_view(item.attribute("affiliation").value()) == "owner") {
                // With several owners in the list, the last one saved is the one kept as the
                // room's admin.
                XMPPRoomRecords::saveRoomAdmin(roomJid, user);
                ownerSeen = true;
            }
            if (!user.empty() && user != kPTTNick) XMPPRoomRecords::addParticipantReplaceOld(roomJid, user);
        }
        // An owner in the list means that the admin is now known, as after getAdmin; a list
        // without one, as after getUserInRoom, is told as a change of participants.
        post(ownerSeen ? kXMPP_ADMIN_UPDATE : kXMPP_PARTICIPANT_CHANGED);
        return;
    }
    if (pugi::xml_node query = xmlChild(iq, "query", ns::kPrivate)) {
        pugi::xml_node groups = xmlChild(query, "groups", ns::kRoomBackup);
        if (!groups) return;
        // Our private storage is answered by the server for our own account, never by another user.
        const std::string own = makeValidPTPUri(myJID());
        // For the account "bob", an answer may come without a sender, from "bob@sip" or from the
        // server's own domain "sip".
        if (!from.empty() && from != own && from != domainOf(own)) {
            logDropped(*stanza, "a room backup not from our own account");
            return;
        }
        // Merged with the local list, so rooms joined while the request was under way can stay in
        // it. The chain of joins is then started again, as the merge may have brought in rooms it
        // had not seen.
        d->joined.mergeBackup(xmlChildText(groups, "ids"));
        QTimer::singleShot(1000, &d->context, [this] { joinNextSavedRoom(); });
    }
}

} // namespace zavrel::messaging
