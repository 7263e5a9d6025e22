// The system's trust anchors (its CA certificates) for the XMPP stream's TLS, read once per process on
// a worker thread and shared by every connect attempt: reading and decoding the whole store takes long
// enough to stall the main thread at each attempt. Qt types: for the QXmpp adapter only.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <functional>
#include <memory>
#include <thread>

namespace zavrel::messaging::XMPPTrustAnchors {

using Anchors = QList<QSslCertificate>;

// Starts reading on a worker thread unless a read started already; returns at once. Nothing reads them
// before a sign-in begins (or a connect asks for them).
void preload();
// The anchors once read; null while they are being read (or before preload).
std::shared_ptr<const Anchors> loaded();
// Queues fn on the main thread once the anchors are read (at once when they are); starts the read.
void whenLoaded(std::function<void()> fn);

// Tests: replaces the reader of the system store (null: the system's again) and forgets what was read.
void setReaderForTesting(std::function<Anchors()> reader);
// Tests: reads done since the last reset, and the thread of the last.
struct Reads {
    int count = 0;
    std::thread::id thread;
};
Reads readsForTesting();

} // namespace zavrel::messaging::XMPPTrustAnchors
