#include "platform/foundation/Value.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace zavrel::foundation {

Date Date::now() {
    using namespace std::chrono;
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

const Value& Value::null() {
    static const Value v;
    return v;
}

namespace {
// Leading number of a string as strtod reads it, like NSString's doubleValue; 0 when none.
double leadingNumber(const std::string& s) { return std::strtod(s.c_str(), nullptr); }
} // namespace

bool Value::toBool(bool fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Integer: return std::get<int64_t>(v_) != 0;
    case Type::Real: return std::get<double>(v_) != 0;
    case Type::String: {
        const std::string& s = std::get<std::string>(v_);
        const char* p = s.c_str();
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == 'Y' || *p == 'y' || *p == 'T' || *p == 't') return true;
        return leadingNumber(s) != 0;
    }
    default: return fallback;
    }
}

int64_t Value::toInt(int64_t fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return std::get<int64_t>(v_);
    case Type::Real: {
        double d = std::get<double>(v_);
        if (std::isnan(d)) return 0;
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return int64_t(d);
    }
    case Type::String: return std::strtoll(std::get<std::string>(v_).c_str(), nullptr, 10);
    default: return fallback;
    }
}

double Value::toDouble(double fallback) const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return double(std::get<int64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    case Type::String: return leadingNumber(std::get<std::string>(v_));
    default: return fallback;
    }
}

std::string Value::toString(const std::string& fallback) const {
    switch (type()) {
    case Type::String: return std::get<std::string>(v_);
    case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Type::Integer: return std::to_string(std::get<int64_t>(v_));
    case Type::Real: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
        // The shortest form that reads back the same.
        for (int prec = 1; prec <= 17; ++prec) {
            char shortBuf[64];
            std::snprintf(shortBuf, sizeof shortBuf, "%.*g", prec, std::get<double>(v_));
            if (std::strtod(shortBuf, nullptr) == std::get<double>(v_)) return shortBuf;
        }
        return buf;
    }
    default: return fallback;
    }
}

const Value& Value::get(const std::string& key) const {
    if (const Dictionary* d = dictionary()) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return null();
}

bool Value::contains(const std::string& key) const {
    const Dictionary* d = dictionary();
    return d && d->count(key);
}

Value& Value::operator[](const std::string& key) {
    if (!isDictionary()) v_ = Dictionary{};
    return std::get<Dictionary>(v_)[key];
}

} // namespace zavrel::foundation
