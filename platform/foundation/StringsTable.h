// Localised string tables: resources/<table>.strings in the platform's text format
// ("key" = "value"; with /* */ and // comments and the usual backslash escapes).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zavrel::foundation {

// False with *error set (line number and reason) on malformed text; out holds the pairs read before.
bool parseStringsTable(std::string_view text, std::map<std::string, std::string>& out,
                       std::string* error = nullptr);

// The entry of a table among the resources, or none when the table or the key is missing.
// Tables are read once and kept; a malformed table is logged and counts as empty.
std::optional<std::string> lookupLocalizedString(const std::string& key,
                                                 const std::string& table = "Localizable");
// The entry, or the key itself when missing (as the platform does).
std::string localizedString(const std::string& key, const std::string& table = "Localizable");
// Forgets the tables read so far (after the resources folder changed).
void reloadStringTables();

} // namespace zavrel::foundation
