/*
 * Reads XML text into a tree of elements, finds values in that tree and writes it back as text.
 * Parsing feeds a stream reader's tokens into elements, keeping the first top-level element as the
 * root and later ones in a separate list, since the input may hold several. Lookup and writing
 * then recurse down the children. Each element guards its own fields with its own mutex and hands
 * out copies, but parse() replaces the document's root and list without a lock, so finish it
 * before other threads read the document.
 */
#include "engine/services/NgnXMLDocument.h"

#include <QXmlStreamReader>
#include <strings.h>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/Xml.h"

namespace zavrel::engine {

// Writes tab, line feed and carriage return as numeric references, a line feed as "&#10;". An XML
// reader turns these characters into spaces inside attribute values, and a raw carriage return
// into a line feed in text, so left as they are they would not survive a round trip.
std::string xmlEscapeExactly(const std::string& text) {
    std::string out = foundation::xmlEscape(text);
    for (size_t at = out.find_first_of("\t\n\r"); at != std::string::npos;
         at = out.find_first_of("\t\n\r", at)) {
        const std::string reference = "&#" + std::to_string(int(out[at])) + ";";
        out.replace(at, 1, reference);
        // Goes on behind the inserted reference, which is longer than the single character it
        // replaced.
        at += reference.size();
    }
    return out;
}

NgnXMLElement::NgnXMLElement(std::string name, std::string value)
    : mName(std::move(name)), mValue(std::move(value)) {}

// Defines a getter and a setter that both take the element's mutex. The getter returns a copy, so
// a caller keeps a consistent value while another thread sets the field, and changing that copy
// leaves the element as it was.
#define NGN_XML_FIELD(Type, getter, setter, field)                                                           \
    Type NgnXMLElement::getter() const {                                                                     \
        std::lock_guard lock(mMutex);                                                                        \
        return field;                                                                                        \
    }                                                                                                        \
    void NgnXMLElement::setter(Type value) {                                                                 \
        std::lock_guard lock(mMutex);                                                                        \
        field = std::move(value);                                                                            \
    }
NGN_XML_FIELD(std::string, name, setName, mName)
NGN_XML_FIELD(std::string, value, setValue, mValue)
NGN_XML_FIELD(std::string, nameSpace, setNameSpace, mNameSpace)
NGN_XML_FIELD(std::string, qualifiedName, setQualifiedName, mQualifiedName)
NGN_XML_FIELD(NgnXMLElement::Attributes, attributes, setAttributes, mAttributes)
#undef NGN_XML_FIELD

void NgnXMLElement::appendValue(const std::string& text) {
    std::lock_guard lock(mMutex);
    mValue += text;
}

// Returns a copy of the list, so callers walk and recurse through the children without holding
// this element's lock. The elements themselves are shared, not copied.
std::vector<std::shared_ptr<NgnXMLElement>> NgnXMLElement::childElements() const {
    std::lock_guard lock(mMutex);
    return mChildren;
}

// Null for a top-level element, and also once the parent has been released: the link is weak,
// because parents own their children and a strong link back would keep both alive forever.
std::shared_ptr<NgnXMLElement> NgnXMLElement::parent() const {
    std::lock_guard lock(mMutex);
    return mParent.lock();
}

// The two mutexes are taken one after the other, never together, so threads linking elements in
// opposite directions cannot deadlock. This element must itself be owned by a shared_ptr, or the
// child's parent link stays empty.
void NgnXMLElement::addChildElement(const std::shared_ptr<NgnXMLElement>& child) {
    if (!child) return;
    {
        std::lock_guard lock(child->mMutex);
        child->mParent = weak_from_this();
    }
    std::lock_guard lock(mMutex);
    mChildren.push_back(child);
}

// Compares names case-sensitively, unlike getChildElement(). None means the attribute is absent;
// one present without content gives an empty string.
std::optional<std::string> NgnXMLElement::getAttribute(const std::string& name) const {
    std::lock_guard lock(mMutex);
    for (const auto& [key, value] : mAttributes)
        if (key == name) return value;
    return std::nullopt;
}

// Follows a path such as "list/item" one level per call, ignoring ASCII case. If two children are
// called "list" and only the second holds an "item", the result is null. A trailing slash also
// gives null, as the rest of the path is then empty.
std::shared_ptr<NgnXMLElement> NgnXMLElement::getChildElement(const std::string& path) const {
    if (path.empty()) return nullptr;
    const size_t slash = path.find('/');
    const std::string head = path.substr(0, slash);
    for (const auto& child : childElements()) {
        if (strcasecmp(child->name().c_str(), head.c_str()) != 0) continue;
        // Only the first matching child is followed.
        return slash == std::string::npos ? child : child->getChildElement(path.substr(slash + 1));
    }
    return nullptr;
}

// Writes all child elements before the text, so mixed content changes its order: "<a>x<b/>y</a>"
// comes out as "<a><b/>xy</a>". An element without a name yields nothing, and its children are
// left out with it.
std::string NgnXMLElement::asString() const {
    const std::string name = this->name();
    if (name.empty()) return {};
    std::string children;
    for (const auto& child : childElements())
        children += child->asString();
    std::string attributes;
    for (const auto& [key, value] : this->attributes())
        attributes += value.empty() ? " " + key + "=\"\"" : " " + key + "=\"" + value + "\"";
    const std::string value = this->value();
    if (value.empty() && children.empty()) return "<" + name + attributes + "/>";
    return "<" + name + attributes + ">" + children + value + "</" + name + ">";
}

// The result is never null. Text that fails to parse shows as a document without a root, or with
// the part of the tree read before the error.
std::shared_ptr<NgnXMLDocument> NgnXMLDocument::initWithXML(const std::string& text) {
    auto document = std::make_shared<NgnXMLDocument>();
    document->parse(text);
    return document;
}

std::shared_ptr<NgnXMLDocument> NgnXMLDocument::initWithData(const std::vector<uint8_t>& bytes) {
    return initWithXML(std::string(bytes.begin(), bytes.end()));
}

void NgnXMLDocument::parse(const std::string& bytes) {
    mRoot.reset();
    mSubElements.clear();
    // Positions below count the UTF-16 units of this string, not the bytes of the input.
    const QString text = QString::fromUtf8(bytes.data(), int(bytes.size()));
    // Reads from a position; gives where reading may go on, or -1.
    auto readFrom = [this, &text](int from) -> int {
        QXmlStreamReader reader(QStringView(text).mid(from).toString());
        // Keeps prefixes as part of the element and attribute names, and lets a prefix without a
        // declaration pass instead of ending the reading with an error.
        reader.setNamespaceProcessing(false);
        std::shared_ptr<NgnXMLElement> current;
        int depth = 0;
        int closedAt = -1; // where the last top-level element of this reading ended
        // A parse error ends the reading; the tree built so far stays.
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            if (token == QXmlStreamReader::StartElement) {
                // Writing and releasing the tree recurse once per level: a hostile depth ends the reading.
                if (++depth > kMaxDepth) {
                    tsk_system_log("XML\tnested deeper than %d levels; the rest is ignored\n", kMaxDepth);
                    return -1;
                }
                auto element =
                    std::make_shared<NgnXMLElement>(reader.qualifiedName().toString().toStdString());
                element->setNameSpace(reader.namespaceUri().toString().toStdString());
                element->setQualifiedName(reader.qualifiedName().toString().toStdString());
                NgnXMLElement::Attributes attributes;
                for (const auto& attribute : reader.attributes())
                    attributes.emplace_back(attribute.qualifiedName().toString().toStdString(),
                                            attribute.value().toString().toStdString());
                element->setAttributes(std::move(attributes));
                // The element is attached before it becomes current: the tree is what keeps it
                // alive when reading moves on to its children, whose links back are weak.
                if (!mRoot)
                    mRoot = element;
                else if (current)
                    current->addChildElement(element);
                else
                    mSubElements.push_back(element);
                current = element;
            } else if (token == QXmlStreamReader::Characters) {
                // Text may arrive in several pieces, for instance around a child element, so it is
                // appended. Outside any element it is dropped.
                if (current) current->appendValue(reader.text().toString().toStdString());
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
                if (current) current = current->parent();
                // The reader counts from the start of its own text, so the start of this reading
                // is added. In "<a/><b/>" the first element closes at 4, and the second reading,
                // begun at 4, closes its element at 4 + 4 = 8.
                if (depth == 0) closedAt = from + int(reader.characterOffset());
            }
        }
        // Only the reader's complaint about content after a closed top-level element is read past.
        if (reader.error() == QXmlStreamReader::NotWellFormedError && depth == 0 && closedAt > from)
            return closedAt;
        return -1;
    };
    // The reader refuses a second top-level element as extra content: reading starts again after the
    // last top-level element that closed, and what follows goes to the further elements.
    // Each new reading copies the rest of the text: the number of them is bounded.
    int from = 0;
    for (int readings = 0; from < text.size(); ++readings) {
        if (readings > kMaxTopLevelElements) {
            tsk_system_log("XML\tmore than %d top-level elements; the rest is ignored\n",
                           kMaxTopLevelElements);
            break;
        }
        const int closedAt = readFrom(from);
        // Every further reading must start later than the one before, which guarantees that the
        // loop ends. The -1 of a finished or failed reading stops it here too.
        if (closedAt <= from) break;
        from = closedAt;
    }
}

// Empty without a root. Otherwise the root follows the declaration, and each further top-level
// element starts on a new line, in the order read.
std::string NgnXMLDocument::asString() const {
    if (!mRoot) return {};
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + mRoot->asString();
    for (const auto& element : mSubElements)
        text += "\r\n" + element->asString();
    return text;
}

} // namespace zavrel::engine
