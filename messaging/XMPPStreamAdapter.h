// The edge between the stream and the service: QDom stanzas become XMPPStanza trees, and XMPPStanza
// trees are written to the stream. Private to messaging/ (Qt types).
#pragma once
#include <QDomElement>

#include "messaging/XMPPStanza.h"

class QXmlStreamWriter;

namespace zavrel::messaging {

// A copy of a received element, with xmlns written where an element's namespace differs from its
// parent's.
XMPPStanzaPtr stanzaFromDom(const QDomElement& element);

// Writes the stanza as it is, attributes and children in their order.
void writeStanza(const XMPPStanza& stanza, QXmlStreamWriter* writer);

} // namespace zavrel::messaging
