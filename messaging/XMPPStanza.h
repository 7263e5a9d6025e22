// A received or built XMPP stanza as an XML element tree (pugixml), and the namespace-aware look-ups
// that every reader of the service's stanzas uses. No Qt: the QXmpp adapter converts at the edge.
#pragma once
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/TextSplit.h"

namespace zavrel::messaging {

// One stanza, owned: its root element is `element()`. Shared through notifications, so readers never
// change it; builders change it before it is shared.
class XMPPStanza : public foundation::Object {
public:
    XMPPStanza();
    // A new empty element of that name as the root.
    explicit XMPPStanza(const char* rootName);
    // Parses XML text; null (with *error set) when it is not one well-formed element.
    static std::shared_ptr<XMPPStanza> parse(std::string_view xml, std::string* error = nullptr);

    pugi::xml_node element() const { return doc_->document_element(); }
    // The XML text of the element, without declaration or indentation.
    std::string toString() const;
    // A deep copy (a builder may change it without touching the original).
    std::shared_ptr<XMPPStanza> copy() const;

private:
    // Trees come from a small pool of emptied documents: each keeps the memory page it grew, so that a
    // stanza costs no large allocation (every message and receipt makes one).
    struct ReturnToPool {
        void operator()(pugi::xml_document* doc) const;
    };
    std::unique_ptr<pugi::xml_document, ReturnToPool> doc_;
};

using XMPPStanzaPtr = std::shared_ptr<XMPPStanza>;
using XMPPStanzaConstPtr = std::shared_ptr<const XMPPStanza>;

// The namespace of an element: its own xmlns (or its prefix's declaration), else the nearest
// ancestor's. Empty when none is declared.
std::string xmlNamespaceOf(const pugi::xml_node& node);
// The name without a prefix.
std::string_view xmlLocalName(const pugi::xml_node& node);
// The first direct child with that local name, and, when ns is given, that namespace. Null when none.
pugi::xml_node xmlChild(const pugi::xml_node& node, std::string_view name, const char* ns = nullptr);
// The text of a direct child, or empty.
std::string xmlChildText(const pugi::xml_node& node, std::string_view name, const char* ns = nullptr);
// Appends a child; with ns, the child declares it as its default namespace.
pugi::xml_node xmlAppend(pugi::xml_node parent, const char* name, const char* ns = nullptr);
// Appends a child holding text.
pugi::xml_node xmlAppendText(pugi::xml_node parent, const char* name, const std::string& text);
// Sets an attribute, replacing one of the same name.
void xmlSetAttribute(pugi::xml_node node, const char* name, const std::string& value);

using foundation::splitText;

// A text carried by a notification (room JIDs, connection states).
class XMPPText : public foundation::Object {
public:
    explicit XMPPText(std::string text) : text(std::move(text)) {}
    const std::string text;
};

} // namespace zavrel::messaging
