/*
 * Translates stanzas between Qt's DOM and stream writer and the pugixml trees of XMPPStanza. On
 * the way in, copyInto walks the DOM recursively and turns resolved namespaces back into xmlns
 * attributes. On the way out, those attributes are written like the others, so a namespace
 * survives the round trip as plain markup.
 */
#include "messaging/XMPPStreamAdapter.h"

#include <QDomNamedNodeMap>
#include <QXmlStreamWriter>

namespace zavrel::messaging {
namespace {

// Fills an element the caller has already created. With parent namespace A, a child in A gets no
// xmlns, a child in B gets one, and a grandchild in B again gets none.
void copyInto(const QDomElement& from, pugi::xml_node to, const QString& parentNs) {
    const QString ns = from.namespaceURI();
    if (ns != parentNs && !ns.isEmpty()) to.append_attribute("xmlns") = ns.toStdString().c_str();
    const QDomNamedNodeMap attributes = from.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        const QString name = a.prefix().isEmpty() ? a.localName().isEmpty() ? a.name() : a.localName()
                                                  : a.prefix() + ":" + a.localName();
        // The declaration was already derived from namespaceURI above; copying it too would give
        // the element two xmlns attributes.
        if (name == QLatin1String("xmlns")) continue;
        to.append_attribute(name.toStdString().c_str()) = a.value().toStdString().c_str();
    }
    for (QDomNode n = from.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement()) {
            const QDomElement e = n.toElement();
            const QString name = e.localName().isEmpty() ? e.tagName() : e.localName();
            // Passes this element's namespace, not parentNs, so each level is compared with its
            // direct parent.
            copyInto(e, to.append_child(name.toStdString().c_str()), ns);
        } else if (n.isText() || n.isCDATASection()) {
            // CDATA becomes ordinary text here; comments and other node kinds are dropped.
            to.append_child(pugi::node_pcdata).set_value(n.nodeValue().toStdString().c_str());
        }
    }
}

// Writes only what is inside node; the caller opens and closes node itself, which is why
// writeStanza handles the root separately.
void writeNode(const pugi::xml_node& node, QXmlStreamWriter* writer) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) {
            writer->writeStartElement(QString::fromUtf8(child.name()));
            for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
                writer->writeAttribute(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
            writeNode(child, writer);
            writer->writeEndElement();
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            writer->writeCharacters(QString::fromUtf8(child.value()));
        }
    }
}

} // namespace

// The root's own namespace is passed as its parent's, so the root and descendants sharing that
// namespace carry no xmlns written by copyInto.
XMPPStanzaPtr stanzaFromDom(const QDomElement& element) {
    const QString name = element.localName().isEmpty() ? element.tagName() : element.localName();
    auto stanza = std::make_shared<XMPPStanza>(name.toStdString().c_str());
    // The stream's default namespace (jabber:client) is left out, as the service's own stanzas do.
    copyInto(element, stanza->element(), element.namespaceURI());
    return stanza;
}

void writeStanza(const XMPPStanza& stanza, QXmlStreamWriter* writer) {
    const pugi::xml_node root = stanza.element();
    writer->writeStartElement(QString::fromUtf8(root.name()));
    for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute())
        writer->writeAttribute(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
    writeNode(root, writer);
    writer->writeEndElement();
}

} // namespace zavrel::messaging
