/*
 * Converts between JSON text, nlohmann's tree and Value. Text is scanned for its nesting depth,
 * then parsed into a tree, which fromJson turns into a Value; printing a Value takes the opposite
 * way through toJson. Exceptions of the parser and the printer end here, as a false return or as
 * the text "null". A round trip does not keep every type: data comes back as a string and a date
 * as a number.
 */
#include "platform/foundation/Json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace zavrel::foundation {
namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and writes them as four characters of 6 bits, with '=' for the
// missing bytes of a short last group. The single byte 0x4D gives the indices 19 and 16, so
// "TQ==".
std::string base64(const Data& d) {
    std::string out;
    out.reserve((d.size() + 2) / 3 * 4);
    for (size_t i = 0; i < d.size(); i += 3) {
        uint32_t n = uint32_t(d[i]) << 16;
        if (i + 1 < d.size()) n |= uint32_t(d[i + 1]) << 8;
        if (i + 2 < d.size()) n |= d[i + 2];
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < d.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < d.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

// Converting and printing recurse once per level; hostile text must not exhaust the stack.
constexpr int kMaxJsonDepth = 512;

// Counts open brackets outside strings; 512 levels pass and the 513th is refused. It does not
// check that brackets match, which is the parser's work.
bool tooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

bool parseJson(std::string_view text, nlohmann::json& out, std::string* error) {
    if (tooDeep(text)) {
        if (error) *error = "nesting too deep";
        return false;
    }
    try {
        // parse throws before the assignment happens, which is what leaves out unchanged.
        out = nlohmann::json::parse(text.begin(), text.end());
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool parseJson(std::string_view text, Value& out, std::string* error) {
    nlohmann::json j;
    if (!parseJson(text, j, error)) return false;
    out = fromJson(j);
    return true;
}

std::string dumpJson(const nlohmann::json& json, int indent) {
    try {
        return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
        return "null";
    }
}

std::string dumpJson(const Value& value, int indent) {
    return dumpJson(toJson(value), indent);
}

nlohmann::json toJson(const Value& value) {
    switch (value.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Bool:
        return value.toBool();
    case Value::Type::Integer:
        return value.toInt();
    case Value::Type::Real: {
        double d = value.toDouble();
        // JSON has no NaN or infinity; they become null.
        return std::isfinite(d) ? nlohmann::json(d) : nlohmann::json(nullptr);
    }
    case Value::Type::String:
        return *value.string();
    case Value::Type::Data:
        return base64(*value.data());
    case Value::Type::Date:
        return value.date()->secondsSince1970;
    case Value::Type::Array: {
        nlohmann::json arr = nlohmann::json::array();
        for (const Value& v : *value.array())
            arr.push_back(toJson(v));
        return arr;
    }
    case Value::Type::Dictionary: {
        nlohmann::json obj = nlohmann::json::object();
        for (const auto& [k, v] : *value.dictionary())
            obj[k] = toJson(v);
        return obj;
    }
    }
    return nullptr;
}

Value fromJson(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::boolean:
        return Value(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return Value(json.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        uint64_t u = json.get<uint64_t>();
        // Value holds signed 64-bit integers. A number from 2^63 up does not fit and becomes a
        // double, which may lose its last digits.
        return u <= uint64_t(INT64_MAX) ? Value(int64_t(u)) : Value(double(u));
    }
    case nlohmann::json::value_t::number_float:
        return Value(json.get<double>());
    case nlohmann::json::value_t::string:
        return Value(json.get_ref<const std::string&>());
    case nlohmann::json::value_t::binary: {
        const auto& b = json.get_binary();
        return Value(Data(b.begin(), b.end()));
    }
    case nlohmann::json::value_t::array: {
        Array arr;
        arr.reserve(json.size());
        for (const auto& item : json)
            arr.push_back(fromJson(item));
        return Value(std::move(arr));
    }
    case nlohmann::json::value_t::object: {
        Dictionary dict;
        for (auto it = json.begin(); it != json.end(); ++it)
            dict[it.key()] = fromJson(it.value());
        return Value(std::move(dict));
    }
    // Null, and the parser's "discarded" marker, become an empty Value.
    default:
        return Value();
    }
}

} // namespace zavrel::foundation
