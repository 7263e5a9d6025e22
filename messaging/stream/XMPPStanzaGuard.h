// Stands between the stream's socket and the library's parser, which builds each stanza with a
// recursive parse: a stanza nested deeper than a sane bound, or larger than one, would take the
// program down (and a room's history would send it again at every join). The guard follows the
// stream's element depth with a flat scan and lets through only the stanzas within the bounds;
// a refused one is left out whole and the stream goes on after it.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace zavrel::messaging {

class XMPPStanzaGuard {
public:
    static constexpr int kMaxStanzaDepth = 64; // the stanza's own element is depth 1
    static constexpr std::size_t kMaxStanzaBytes = 512 * 1024;

    // `onRefused` is told why each refused stanza was left out.
    explicit XMPPStanzaGuard(std::function<void(const std::string& why)> onRefused)
        : onRefused_(std::move(onRefused)) {}

    // The bytes of `data` the parser may have, in order: the stream's own bytes at once, a stanza
    // once it is whole and within the bounds, nothing of a refused one.
    std::string feed(const char* data, std::size_t size);

    // A new connection: what was held is dropped.
    void reset();

private:
    enum class Scan { Text, TagStart, Tag, Skip };
    void endOfMarkup(std::string* out);
    void refuse(const std::string& why);

    std::function<void(const std::string&)> onRefused_;
    Scan scan_ = Scan::Text;
    int depth_ = 0;         // 1 inside <stream:stream>, 2 inside a stanza's element
    bool endTag_ = false;   // the markup being read is </...>
    bool emptyTag_ = false; // ... ends with />
    char quote_ = 0;        // inside an attribute value quoted with this
    bool readingName_ = false;
    std::string name_;
    std::string skipUntil_; // the end of a comment, a CDATA section, a declaration
    std::string tail_;      // the last bytes read while skipping, to find skipUntil_
    bool inStanza_ = false;
    bool refused_ = false; // inside a refused stanza: its bytes are dropped
    std::string held_;     // the bytes of the stanza being read
};

} // namespace zavrel::messaging
