// Reading and writing property lists (XML and binary, over libplist).
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace zavrel::foundation {

enum class PlistFormat { Xml, Binary };

// Parses XML or binary property-list bytes (the format is detected). False with *error set on bad
// input; out is then left unchanged.
bool parsePropertyList(std::string_view bytes, Value& out, std::string* error = nullptr);

// Serialises a value. A null value (which property lists cannot hold) is written as an empty string
// inside containers and refused at the top level (false with *error set).
bool serializePropertyList(const Value& value, PlistFormat format, std::string& out,
                           std::string* error = nullptr);

bool readPropertyListFile(const std::string& path, Value& out, std::string* error = nullptr);
// Writes through a temporary file in the same folder and renames it over the target, so a reader
// sees the old or the new file, never half of one; durable also flushes it to the disk first.
// Creates the folder when missing.
bool writePropertyListFile(const std::string& path, const Value& value, PlistFormat format = PlistFormat::Xml,
                           std::string* error = nullptr, bool durable = true);

} // namespace zavrel::foundation
