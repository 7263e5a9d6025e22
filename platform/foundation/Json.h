// JSON helpers over nlohmann-json that never throw to their callers.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace zavrel::foundation {

// False with *error set (position and reason) on malformed text; out is then left unchanged.
bool parseJson(std::string_view text, nlohmann::json& out, std::string* error = nullptr);
bool parseJson(std::string_view text, Value& out, std::string* error = nullptr);
// Compact unless indent >= 0. Invalid UTF-8 in strings is replaced rather than thrown on.
std::string dumpJson(const nlohmann::json& json, int indent = -1);
std::string dumpJson(const Value& value, int indent = -1);

// Data becomes base64 text and dates seconds since 1970 (JSON has neither).
nlohmann::json toJson(const Value& value);
Value fromJson(const nlohmann::json& json);

} // namespace zavrel::foundation
