/*
 * Parses and prints XML through pugixml, and escapes text for callers that build XML by hand.
 */
#include "platform/foundation/Xml.h"

#include <pugixml.hpp>
#include <sstream>

namespace zavrel::foundation {

// load_buffer works on its own copy, so the text may go away once this returns; doc loses what it
// held before.
bool parseXml(std::string_view text, pugi::xml_document& doc, std::string* error) {
    pugi::xml_parse_result r =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (r) return true;
    if (error) *error = std::string(r.description()) + " at offset " + std::to_string(r.offset);
    return false;
}

std::string xmlToString(const pugi::xml_node& node, bool pretty) {
    std::ostringstream out;
    node.print(out, "  ", pretty ? pugi::format_indent : pugi::format_raw);
    return out.str();
}

// Bytes of multibyte UTF-8 characters match none of the cases and pass unchanged. Text that is
// already escaped gets escaped again, so apply it once.
std::string xmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace zavrel::foundation
