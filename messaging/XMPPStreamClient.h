// The XMPP stream as the service uses it, apart from the library that implements it: QXmpp (with its
// own dependency tree, GStreamer's among them) lives in a module of its own that the service loads on
// its first connect (XMPPStreamModule.h), so a program that has not signed in does not load it.
// Private to messaging/ (Qt types: QtCore, QtNetwork and QtXml are loaded anyway).
#pragma once
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>

class QDomElement;
class QSslSocket;
class QXmlStreamWriter;

namespace zavrel::messaging {

class XMPPStreamClient {
public:
    enum class State { Disconnected, Connecting, Connected };
    enum class Security { TLSRequired, TLSEnabled };

    struct Settings {
        QString jid; // the resource is left empty: the server binds one
        QString password;
        QString host;
        int port = 0;
        Security security = Security::TLSRequired;
        QList<QSslCertificate> caCertificates;
    };

    // Called on the thread that made the client (the main thread).
    struct Handlers {
        // Every received stanza, before the library's own managers see it; true when it is consumed.
        std::function<bool(const QDomElement&)> onElement;
        std::function<void()> onConnected;
        std::function<void()> onDisconnected;
        // `error` is the library's error number, for the log; notAuthorized: the server refused the
        // credentials.
        std::function<void(int error, bool notAuthorized)> onError;
        // A received stanza left out unparsed (too deep or too large), and why; the stream goes on.
        std::function<void(const QString& why)> onRefused;
    };

    virtual ~XMPPStreamClient() {}

    virtual State state() const = 0;
    // Starts a stream; the server's certificate is always checked, never ignored; no automatic
    // reconnection and no automatic acceptance of subscriptions.
    virtual void connectToServer(const Settings& settings) = 0;
    virtual void disconnectFromServer() = 0;
    // The configured JID, the bound one once the stream is connected.
    virtual QString jid() const = 0;
    // The stream's socket (owned by the client), or null before the first connectToServer.
    virtual QSslSocket* socket() const = 0;
    // Writes one stanza to the stream; false when the stream is not connected.
    virtual bool send(const std::function<void(QXmlStreamWriter*)>& writer) = 0;
};

// The module's one exported function: a new client that calls `handlers`; the caller owns it.
using XMPPStreamClientFactory = XMPPStreamClient* (*)(const XMPPStreamClient::Handlers& handlers);
inline constexpr const char* kXMPPStreamClientFactoryName = "zavrel_xmpp_stream_client_create";

} // namespace zavrel::messaging
