/*
 * Passes a chat stream through but holds each top-level element back until it is complete, so that
 * one too large or too deeply nested is dropped whole. feed runs a scanner whose state lives in
 * the members, so a piece may end in the middle of a tag, but pieces must arrive in stream order.
 * depth_ is 1 between stanzas and higher inside one; endOfMarkup reads it to decide when the held
 * bytes are released or discarded.
 */
#include "messaging/stream/XMPPStanzaGuard.h"

#include <algorithm>
namespace zavrel::messaging {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool isPrefixOf(const std::string& s, const std::string& whole) {
    return s.size() <= whole.size() && whole.compare(0, s.size(), s) == 0;
}

// The stream's own element: opened again after the stream restarts (TLS, authentication).
bool isStreamElement(const std::string& name) {
    return name == "stream" || endsWith(name, ":stream");
}

} // namespace

// Everything but the callback returns to its initial state; the callback is moved into the fresh
// object first, or the assignment would lose it.
void XMPPStanzaGuard::reset() {
    *this = XMPPStanzaGuard(std::move(onRefused_));
}

void XMPPStanzaGuard::refuse(const std::string& why) {
    // Scanning goes on after this, since the refused stanza's end must still be found before the
    // next one can pass.
    refused_ = true;
    held_.clear();
    held_.shrink_to_fit();
    if (onRefused_) onRefused_(why);
}

void XMPPStanzaGuard::endOfMarkup(std::string* out) {
    scan_ = Scan::Text;
    // Depth 1 here means the stanza's own end tag, or an empty stanza such as <a/>, was just read.
    if (!inStanza_ || depth_ > 1) return;
    if (!refused_) out->append(held_);
    held_.clear();
    inStanza_ = false;
    refused_ = false;
}

std::string XMPPStanzaGuard::feed(const char* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (scan_ == Scan::Text && c == '<' && depth_ == 1 && !inStanza_) {
            inStanza_ = true;
            refused_ = false;
            held_.clear();
        }
        if (!inStanza_) {
            out.push_back(c);
        } else if (!refused_) {
            held_.push_back(c);
            // Checked per byte, so an endless stanza cannot grow the buffer; one of exactly the
            // limit still passes.
            if (held_.size() > kMaxStanzaBytes)
                refuse("a stanza larger than " + std::to_string(kMaxStanzaBytes) + " bytes");
        }
        switch (scan_) {
        case Scan::Text:
            if (c == '<') scan_ = Scan::TagStart;
            break;
        case Scan::TagStart:
            if (c == '?' || c == '!') {
                scan_ = Scan::Skip;
                skipUntil_ = c == '?' ? "?>" : "";
                tail_ = std::string("<") + c;
                break;
            }
            scan_ = Scan::Tag;
            endTag_ = c == '/';
            emptyTag_ = false;
            quote_ = 0;
            readingName_ = true;
            name_ = endTag_ ? "" : std::string(1, c);
            break;
        case Scan::Tag:
            if (quote_) {
                if (c == quote_) quote_ = 0;
            } else if (c == '"' || c == '\'') {
                quote_ = c;
                readingName_ = false;
                emptyTag_ = false;
            } else if (c == '>') {
                // Deeper down, an element of this name is ordinary content and must not reset the
                // depth.
                const bool stream = depth_ <= 1 && isStreamElement(name_);
                if (endTag_) {
                    depth_ = stream ? 0 : std::max(depth_ - 1, 0);
                } else if (stream) {
                    depth_ = 1;
                } else {
                    // For <a><b/></a> in the stream, b has elementDepth 3 and counts as level 2,
                    // while depth_ stays 2.
                    const int elementDepth = depth_ + 1; // in the stream; the stanza's element is 2
                    if (!emptyTag_) ++depth_;
                    if (inStanza_ && !refused_ && elementDepth - 1 > kMaxStanzaDepth)
                        refuse("a stanza nested deeper than " + std::to_string(kMaxStanzaDepth) +
                               " elements");
                }
                endOfMarkup(&out);
            } else {
                if (readingName_) {
                    if (isSpace(c) || c == '/')
                        readingName_ = false;
                    else
                        name_.push_back(c);
                }
                // Only a slash that is the last non-space character before '>' marks an empty
                // element.
                if (!isSpace(c)) emptyTag_ = c == '/';
            }
            break;
        case Scan::Skip:
            tail_.push_back(c);
            if (skipUntil_.empty()) {
                // <!-- a comment -->, <![CDATA[ text ]]> or another declaration up to its '>'.
                if (tail_ == "<!--") {
                    skipUntil_ = "-->";
                    // Cleared so that the opening dashes cannot count towards the closing "-->".
                    tail_.clear();
                } else if (tail_ == "<![CDATA[") {
                    skipUntil_ = "]]>";
                    tail_.clear();
                } else if (!isPrefixOf(tail_, "<!--") && !isPrefixOf(tail_, "<![CDATA[")) {
                    skipUntil_ = ">";
                }
            }
            if (!skipUntil_.empty() && endsWith(tail_, skipUntil_)) {
                tail_.clear();
                endOfMarkup(&out);
            } else if (tail_.size() > 16) {
                // The last 8 characters suffice, as the longest terminator has 3.
                tail_.erase(0, tail_.size() - 8);
            }
            break;
        }
    }
    return out;
}

} // namespace zavrel::messaging
