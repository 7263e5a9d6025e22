/*
 * Backs stanza trees with recycled pugixml documents and answers namespace-aware questions about
 * their nodes. A constructor takes a document from a mutex-guarded pool, parsing or the append
 * helpers fill it, and the deleter of doc_ empties it and offers it back when the stanza dies. The
 * look-up helpers return node handles into that document, so the stanza must outlive them.
 */
#include "messaging/XMPPStanza.h"

#include <mutex>
#include <sstream>

namespace zavrel::messaging {

namespace {

// Bounds the idle documents only, not how many are in use at once.
constexpr size_t kPooledDocuments = 32;

struct DocumentPool {
    std::mutex mutex; // guards documents
    std::vector<std::unique_ptr<pugi::xml_document>> documents;
};

// Never destroyed: stanzas still held while the program exits go back to it.
DocumentPool& pool() {
    static auto* instance = new DocumentPool;
    return *instance;
}

pugi::xml_document* takeDocument() {
    {
        DocumentPool& p = pool();
        std::lock_guard lock(p.mutex);
        if (!p.documents.empty()) {
            // release() leaves a null entry behind, so pop_back deletes nothing and the caller
            // becomes the sole owner.
            pugi::xml_document* doc = p.documents.back().release();
            p.documents.pop_back();
            return doc;
        }
    }
    return new pugi::xml_document;
}

} // namespace

void XMPPStanza::ReturnToPool::operator()(pugi::xml_document* doc) const {
    // Removing the nodes (rather than resetting) keeps the document's current page for the next tree.
    doc->remove_children();
    // Declared before the lock, so a document that finds the pool full is freed after the mutex is
    // released.
    std::unique_ptr<pugi::xml_document> owned(doc);
    DocumentPool& p = pool();
    std::lock_guard lock(p.mutex);
    if (p.documents.size() < kPooledDocuments) p.documents.push_back(std::move(owned));
}

XMPPStanza::XMPPStanza() : doc_(takeDocument()) {}

XMPPStanza::XMPPStanza(const char* rootName) : XMPPStanza() {
    doc_->append_child(rootName);
}

std::shared_ptr<XMPPStanza> XMPPStanza::parse(std::string_view xml, std::string* error) {
    auto stanza = std::make_shared<XMPPStanza>();
    // load_buffer copies the text, so xml need not be null-terminated or outlive this call.
    pugi::xml_parse_result result = stanza->doc_->load_buffer(xml.data(), xml.size(), pugi::parse_default);
    if (!result) {
        if (error)
            *error = std::string("XML error at offset ") + std::to_string(result.offset) + ": " +
                     result.description();
        return nullptr;
    }
    int elements = 0;
    // pugixml accepts several top-level elements: two sibling roots load without error, count 2
    // and are refused below, where element() would have shown only the first.
    for (pugi::xml_node n = stanza->doc_->first_child(); n; n = n.next_sibling())
        elements += n.type() == pugi::node_element ? 1 : 0;
    if (elements != 1) {
        if (error) *error = elements ? "more than one element" : "no element";
        return nullptr;
    }
    return stanza;
}

std::string XMPPStanza::toString() const {
    std::ostringstream out;
    element().print(out, "", pugi::format_raw);
    return out.str();
}

std::shared_ptr<XMPPStanza> XMPPStanza::copy() const {
    auto other = std::make_shared<XMPPStanza>();
    for (pugi::xml_node n = doc_->first_child(); n; n = n.next_sibling())
        other->doc_->append_copy(n);
    return other;
}

// The view points into the node's own name and must not outlive it; "stream:error" gives "error".
std::string_view xmlLocalName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string xmlNamespaceOf(const pugi::xml_node& node) {
    std::string_view name = node.name();
    const size_t colon = name.find(':');
    const std::string attr = colon == std::string_view::npos ? std::string("xmlns")
                                                             : "xmlns:" + std::string(name.substr(0, colon));
    // For "a:b" the walk looks for "xmlns:a", for "b" it looks for "xmlns". It ends at the
    // document node, which is not an element. An empty xmlns found on the way also ends it, so an
    // outer default is not inherited past it.
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    }
    return {};
}

pugi::xml_node xmlChild(const pugi::xml_node& node, std::string_view name, const char* ns) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || xmlLocalName(child) != name) continue;
        if (ns && xmlNamespaceOf(child) != ns) continue;
        return child;
    }
    return {};
}

std::string xmlChildText(const pugi::xml_node& node, std::string_view name, const char* ns) {
    // A missing child needs no check: pugixml's null node yields an empty text.
    return xmlChild(node, name, ns).text().get();
}

pugi::xml_node xmlAppend(pugi::xml_node parent, const char* name, const char* ns) {
    pugi::xml_node child = parent.append_child(name);
    if (ns) child.append_attribute("xmlns") = ns;
    return child;
}

pugi::xml_node xmlAppendText(pugi::xml_node parent, const char* name, const std::string& text) {
    pugi::xml_node child = parent.append_child(name);
    // Empty text adds no text node, so the child stays an empty element.
    if (!text.empty()) child.text().set(text.c_str());
    return child;
}

void xmlSetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
    // An existing attribute is changed in place and keeps its position.
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(value.c_str());
}

} // namespace zavrel::messaging
