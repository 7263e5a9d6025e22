// The edge between QXmpp and the service: QDom stanzas become XMPPStanza trees and back. Private to
// messaging/ (Qt types).
#pragma once
#include <QDomElement>
#include <QXmppStanza.h>

#include "messaging/XMPPStanza.h"

namespace zavrel::messaging {

// A copy of a received element, with xmlns written where an element's namespace differs from its
// parent's.
XMPPStanzaPtr stanzaFromDom(const QDomElement& element);

// A stanza that QXmpp sends as it is written.
class XMPPRawPacket : public QXmppStanza {
public:
    explicit XMPPRawPacket(const XMPPStanza& stanza) : stanza_(stanza) {}
    void toXml(QXmlStreamWriter* writer) const override;

private:
    const XMPPStanza& stanza_;
};

} // namespace zavrel::messaging
