// The XMPP stream over QXmpp: the only code of the product that uses the library. Built as a module
// that the service loads on its first connect (messaging/XMPPStreamModule.h).
#include <QDomElement>
#include <QSslSocket>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppOutgoingClient.h>

#include "messaging/XMPPStreamClient.h"
#include "messaging/stream/XMPPStanzaGuard.h"

namespace zavrel::messaging {
namespace {

// Hands every received stanza to the service before QXmpp's own managers see it.
class StanzaTap : public QXmppClientExtension {
public:
    explicit StanzaTap(std::function<bool(const QDomElement&)> onElement)
        : onElement_(std::move(onElement)) {}
    bool handleStanza(const QDomElement& element) override { return onElement_(element); }

private:
    std::function<bool(const QDomElement&)> onElement_;
};

// A stanza that QXmpp sends as the writer writes it.
class WrittenPacket : public QXmppStanza {
public:
    explicit WrittenPacket(const std::function<void(QXmlStreamWriter*)>& writer) : writer_(writer) {}
    void toXml(QXmlStreamWriter* writer) const override { writer_(writer); }

private:
    const std::function<void(QXmlStreamWriter*)>& writer_;
};

class QXmppStreamClient final : public XMPPStreamClient {
public:
    explicit QXmppStreamClient(const Handlers& handlers)
        : guard_([onRefused = handlers.onRefused](const std::string& why) {
              if (onRefused) onRefused(QString::fromStdString(why));
          }) {
        // Index 0: before the library's own managers.
        client_.insertExtension(0, new StanzaTap(handlers.onElement));
        QObject::connect(&client_, &QXmppClient::connected, &client_, handlers.onConnected);
        QObject::connect(&client_, &QXmppClient::disconnected, &client_, handlers.onDisconnected);
        QObject::connect(&client_, &QXmppClient::error, &client_,
                         [this, onError = handlers.onError](QXmppClient::Error error) {
                             const bool notAuthorized =
                                 error == QXmppClient::XmppStreamError &&
                                 client_.xmppStreamError() == QXmppStanza::Error::NotAuthorized;
                             onError(int(error), notAuthorized);
                         });
    }
    ~QXmppStreamClient() override {
        // The owner's handlers are not called from the tear-down.
        QObject::disconnect(&client_, nullptr, &client_, nullptr);
        client_.disconnectFromServer();
    }

    State state() const override {
        switch (client_.state()) {
        case QXmppClient::ConnectedState:
            return State::Connected;
        case QXmppClient::ConnectingState:
            return State::Connecting;
        case QXmppClient::DisconnectedState:
            break;
        }
        return State::Disconnected;
    }

    void connectToServer(const Settings& settings) override {
        QXmppConfiguration config;
        config.setJid(settings.jid);
        config.setResource(QString());
        config.setPassword(settings.password);
        config.setHost(settings.host);
        config.setPort(settings.port);
        config.setIgnoreSslErrors(false);
        config.setStreamSecurityMode(settings.security == Security::TLSEnabled
                                         ? QXmppConfiguration::TLSEnabled
                                         : QXmppConfiguration::TLSRequired);
        config.setCaCertificates(settings.caCertificates);
        // The service's periodic check is the one reconnect path.
        config.setAutoReconnectionEnabled(false);
        config.setAutoAcceptSubscriptions(false);
        // Never unguarded: without the guard the stream is not started.
        if (!guardTheStream()) return;
        guard_.reset();
        client_.connectToServer(config);
    }

    void disconnectFromServer() override { client_.disconnectFromServer(); }

    QString jid() const override { return client_.configuration().jid(); }

    QSslSocket* socket() const override {
        auto* stream = client_.findChild<QXmppOutgoingClient*>();
        return stream ? stream->socket() : nullptr;
    }

    bool send(const std::function<void(QXmlStreamWriter*)>& writer) override {
        if (client_.state() != QXmppClient::ConnectedState) return false;
        return client_.sendPacket(WrittenPacket(writer));
    }

private:
    // The library reads its socket on readyRead and parses what it holds with a recursive parse:
    // the guard reads the bytes first and gives back only the whole stanzas within its bounds.
    bool guardTheStream() {
        if (guarded_) return true;
        auto* stream = client_.findChild<QXmppOutgoingClient*>();
        QSslSocket* socket = stream ? stream->socket() : nullptr;
        if (!socket || !QObject::disconnect(socket, SIGNAL(readyRead()), stream, nullptr)) {
            qWarning("the XMPP stream's socket cannot be guarded: not connecting");
            return false;
        }
        guarded_ = true;
        QObject::connect(socket, &QIODevice::readyRead, stream, [this, socket, stream] {
            const QByteArray read = socket->readAll();
            const std::string passed = guard_.feed(read.constData(), std::size_t(read.size()));
            if (passed.empty()) return;
            // Given back to the socket for the library's own read.
            for (auto c = passed.rbegin(); c != passed.rend(); ++c)
                socket->ungetChar(*c);
            QMetaObject::invokeMethod(stream, "_q_socketReadyRead", Qt::DirectConnection);
        });
        return true;
    }

    XMPPStanzaGuard guard_;
    bool guarded_ = false;
    // QXmpp's getters are not const.
    mutable QXmppClient client_;
};

} // namespace
} // namespace zavrel::messaging

extern "C" __attribute__((visibility("default"))) zavrel::messaging::XMPPStreamClient*
zavrel_xmpp_stream_client_create(const zavrel::messaging::XMPPStreamClient::Handlers& handlers) {
    return new zavrel::messaging::QXmppStreamClient(handlers);
}
