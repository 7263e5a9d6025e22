/*
 * Carries messages between two processes over a local socket, one JSON line per message. On the
 * listening side Qt's event loop drives the work: a new connection gets a readyRead handler that
 * takes whole lines, decodes them, answers "ok" and then calls the stored callback. The sending
 * side uses blocking waits and needs no event loop. Both sides find each other through
 * socketPath().
 */
#include "platform/push/LocalEndpoint.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <sys/stat.h>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"

namespace zavrel::push {

// Lives on the heap because the socket handlers keep a plain pointer to it, so it must stay in
// place while the server exists.
struct LocalEndpoint::State {
    std::unique_ptr<QLocalServer> server;
    std::function<void(const HandOver&)> onMessage;
};

LocalEndpoint::LocalEndpoint() : s_(std::make_unique<State>()) {}

LocalEndpoint::~LocalEndpoint() {
    if (s_->server) s_->server->close();
}

std::string LocalEndpoint::socketPath() {
    return foundation::documentsDirectory() + "/zavrel.sock";
}

bool LocalEndpoint::isListening() const {
    return s_->server && s_->server->isListening();
}

bool LocalEndpoint::listen(std::function<void(const HandOver&)> onMessage) {
    s_->onMessage = std::move(onMessage);
    s_->server = std::make_unique<QLocalServer>();
    // Must be set before listen(), since the option takes effect when the socket is created.
    s_->server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromStdString(socketPath());
    if (!s_->server->listen(path)) {
        // Left by an instance that ended without closing it, when nobody answers on it.
        if (answers()) {
            TSK_DEBUG_ERROR("LocalEndpoint: another instance listens on %s", socketPath().c_str());
            return false;
        }
        // Reached only after the probe got no answer; removing the socket of a running instance
        // would cut it off from later senders.
        QLocalServer::removeServer(path);
        if (!s_->server->listen(path)) {
            TSK_DEBUG_ERROR("LocalEndpoint: cannot listen on %s", socketPath().c_str());
            return false;
        }
    }
    ::chmod(socketPath().c_str(), 0600);
    State* state = s_.get();
    QObject::connect(s_->server.get(), &QLocalServer::newConnection, s_->server.get(), [state] {
        while (QLocalSocket* socket = state->server->nextPendingConnection()) {
            // Frees a closed connection at once; as a child of the server it would otherwise stay
            // until the server goes.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [state, socket] {
                // A line may arrive in pieces, so an unfinished one waits for more data, but only
                // up to the limit, which bounds the buffer.
                if (socket->bytesAvailable() > qint64(kMaxHandOverBytes) && !socket->canReadLine()) {
                    TSK_DEBUG_ERROR("LocalEndpoint: a message longer than %zu bytes dropped",
                                    kMaxHandOverBytes);
                    socket->abort();
                    return;
                }
                while (socket->canReadLine()) {
                    // A message of exactly 65536 bytes plus its newline makes 65537 and still
                    // comes out whole.
                    const QByteArray line = socket->readLine(qint64(kMaxHandOverBytes) + 2).trimmed();
                    std::string error;
                    auto message = decodeHandOver(line.toStdString(), &error);
                    if (!message) {
                        TSK_DEBUG_ERROR("LocalEndpoint: message refused: %s", error.c_str());
                        // A refused line gets no answer, so a sender waiting in handOver times out
                        // and returns false.
                        continue;
                    }
                    socket->write("ok\n");
                    // Sends the answer before the callback runs, so slow handling does not hold up
                    // the sender: "ok" means decoded, not handled.
                    socket->flush();
                    if (state->onMessage) state->onMessage(*message);
                }
            });
        }
    });
    return true;
}

bool LocalEndpoint::answers(int timeoutMs) {
    QLocalSocket probe;
    probe.connectToServer(QString::fromStdString(socketPath()));
    return probe.waitForConnected(timeoutMs);
}

bool LocalEndpoint::handOver(const HandOver& message, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath()));
    // Each wait has the full timeout to itself, so at 3000 ms the three stages together can take 9
    // seconds or more.
    if (!socket.waitForConnected(timeoutMs)) return false;
    const std::string line = encodeHandOver(message);
    socket.write(line.data(), qint64(line.size()));
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The instance answers once it has taken the message.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readLine().trimmed() == "ok";
}

} // namespace zavrel::push
