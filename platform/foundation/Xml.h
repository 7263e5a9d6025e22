// XML helpers over pugixml that never throw to their callers.
#pragma once

#include <string>
#include <string_view>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

namespace zavrel::foundation {

// False with *error set (offset and reason) on malformed text.
bool parseXml(std::string_view text, pugi::xml_document& doc, std::string* error = nullptr);
// The node and its children as text; indented when pretty.
std::string xmlToString(const pugi::xml_node& node, bool pretty = false);
// Escapes &, <, >, " and ' for use in text and attribute values.
std::string xmlEscape(std::string_view text);

} // namespace zavrel::foundation
