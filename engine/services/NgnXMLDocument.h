// A small XML tree: elements with names (prefixes kept, as "rpid:activities"), attributes and text,
// found by "/" paths of names compared without case, and written back as text without escaping.
// Parsing keeps what was read before an error or before a nesting deeper than kMaxDepth.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zavrel::engine {

// Text made safe for an attribute value or element text of the documents we write, so that a reader
// gives it back unchanged: markup characters and also tabs and line ends (which a reader would
// otherwise turn into spaces or "\n") as references.
std::string xmlEscapeExactly(const std::string& text);

class NgnXMLElement : public std::enable_shared_from_this<NgnXMLElement> {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>; // in document order

    explicit NgnXMLElement(std::string name, std::string value = std::string());

    std::string name() const;
    void setName(std::string name);
    std::string value() const;
    void setValue(std::string value);
    void appendValue(const std::string& text);
    std::string nameSpace() const;
    void setNameSpace(std::string uri);
    std::string qualifiedName() const;
    void setQualifiedName(std::string name);
    Attributes attributes() const;
    void setAttributes(Attributes attributes);
    // Children in document order (a copy of the list).
    std::vector<std::shared_ptr<NgnXMLElement>> childElements() const;
    // The enclosing element; none for a top-level one.
    std::shared_ptr<NgnXMLElement> parent() const;

    // Appends the child and makes this element its parent.
    void addChildElement(const std::shared_ptr<NgnXMLElement>& child);
    std::optional<std::string> getAttribute(const std::string& name) const;
    // The element at a "/" path of names below this one (first match per step, names without case);
    // none for an empty path, a path with an empty step, or no match.
    std::shared_ptr<NgnXMLElement> getChildElement(const std::string& path) const;
    // "<name attrs/>" or "<name attrs>children text</name>"; "" for an element without a name.
    std::string asString() const;

private:
    mutable std::mutex mMutex; // guards every field below
    std::string mName, mValue, mNameSpace, mQualifiedName;
    Attributes mAttributes;
    std::vector<std::shared_ptr<NgnXMLElement>> mChildren;
    std::weak_ptr<NgnXMLElement> mParent;
};

class NgnXMLDocument {
public:
    // Elements nested deeper end the reading (the tree above them stays).
    static constexpr int kMaxDepth = 256;
    static constexpr int kMaxTopLevelElements = 64;

    // Parses at once; the document exists whether or not the text was well formed.
    static std::shared_ptr<NgnXMLDocument> initWithXML(const std::string& text);
    static std::shared_ptr<NgnXMLDocument> initWithData(const std::vector<uint8_t>& bytes);

    std::shared_ptr<NgnXMLElement> rootElement() const { return mRoot; }
    void setRootElement(std::shared_ptr<NgnXMLElement> root) { mRoot = std::move(root); }
    // Top-level elements that start after the root has closed.
    const std::vector<std::shared_ptr<NgnXMLElement>>& subElements() const { return mSubElements; }
    void setSubElements(std::vector<std::shared_ptr<NgnXMLElement>> elements) {
        mSubElements = std::move(elements);
    }
    // The declaration, CR LF and the root, then CR LF and each further top-level element; "" without a root.
    std::string asString() const;

private:
    void parse(const std::string& bytes);

    std::shared_ptr<NgnXMLElement> mRoot;
    std::vector<std::shared_ptr<NgnXMLElement>> mSubElements;
};

} // namespace zavrel::engine
