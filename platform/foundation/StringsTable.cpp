/*
 * Parses quoted key and value pairs into maps and keeps one map per table name in memory. The
 * first lookup of a table finds and reads its file, runs Reader over the text and stores the
 * result, even an empty one. Later lookups, misses included, are answered from that map under the
 * same lock, so a changed file is seen only after reloadStringTables() has cleared the cache.
 */
#include "platform/foundation/StringsTable.h"

#include <mutex>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/FileLocations.h"
#include "platform/foundation/FileUtil.h"

namespace zavrel::foundation {
namespace {

// Makes a single pass: pos_ only moves forward, and a failing helper leaves it near the fault so
// that line() can report the place.
class Reader {
public:
    explicit Reader(std::string_view t) : text_(t) {}

    bool parse(std::map<std::string, std::string>& out, std::string* error) {
        for (;;) {
            if (!skipSpaceAndComments()) return fail(error, "unterminated comment");
            if (pos_ >= text_.size()) return true;
            std::string key, value;
            if (!readString(key)) return fail(error, "expected a quoted key");
            // An unterminated comment is not reported as such from here on: pos_ stays on its
            // slash, so the next consume() or readString() fails instead.
            skipSpaceAndComments();
            if (!consume('=')) return fail(error, "expected '='");
            skipSpaceAndComments();
            if (!readString(value)) return fail(error, "expected a quoted value");
            skipSpaceAndComments();
            if (!consume(';')) return fail(error, "expected ';'");
            // A key that occurs twice keeps its last value; other pairs already in out stay.
            out[key] = value;
        }
    }

private:
    bool fail(std::string* error, const char* what) const {
        if (error) *error = "line " + std::to_string(line()) + ": " + what;
        return false;
    }
    int line() const {
        int n = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i)
            n += text_[i] == '\n';
        return n;
    }
    bool consume(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "//") {
                size_t nl = text_.find('\n', pos_);
                pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
            } else if (text_.substr(pos_, 2) == "/*") {
                // The search begins past the opening mark, so its star cannot double as the
                // closing one.
                size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return false;
                pos_ = end + 2;
            } else if (pos_ == 0 && text_.substr(0, 3) == "\xEF\xBB\xBF") {
                pos_ = 3; // byte-order mark
            } else {
                break;
            }
        }
        return true;
    }
    bool readString(std::string& out) {
        if (!consume('"')) return false;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) return false;
            char e = text_[pos_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += e; // \" \\ and anything else stand for themselves
            }
        }
        return false;
    }

    // Only a view: the caller's text must outlive the Reader.
    std::string_view text_;
    size_t pos_ = 0;
};

// Never destroyed: a worker still under way at quit may look a text up while the program's static objects
// go; the tables only mirror files.
std::mutex gTablesMutex; // guards tables()
// Callers hold gTablesMutex for as long as they use the reference.
std::map<std::string, std::map<std::string, std::string>>& tables() {
    static auto* all = new std::map<std::string, std::map<std::string, std::string>>;
    return *all;
}

} // namespace

bool parseStringsTable(std::string_view text, std::map<std::string, std::string>& out, std::string* error) {
    return Reader(text).parse(out, error);
}

std::optional<std::string> lookupLocalizedString(const std::string& key, const std::string& table) {
    // Held during the file read too, so threads asking for the same new table load it once.
    std::lock_guard<std::mutex> lock(gTablesMutex);
    auto& all = tables();
    auto it = all.find(table);
    if (it == all.end()) {
        std::map<std::string, std::string> entries;
        const std::string path = resourcePath(table + ".strings");
        std::string text, error;
        // A table with no path or an unreadable file skips the parser and is stored empty without
        // a log line.
        if (!path.empty() && readFile(path, text, &error) && !parseStringsTable(text, entries, &error)) {
            TSK_DEBUG_ERROR("String table %s is malformed (%s); using what was read before the fault",
                            path.c_str(), error.c_str());
        }
        it = all.emplace(table, std::move(entries)).first;
    }
    auto entry = it->second.find(key);
    if (entry == it->second.end()) return std::nullopt;
    return entry->second;
}

// An entry with an empty value is returned as empty; only a missing one gives the key.
std::string localizedString(const std::string& key, const std::string& table) {
    return lookupLocalizedString(key, table).value_or(key);
}

void reloadStringTables() {
    std::lock_guard<std::mutex> lock(gTablesMutex);
    tables().clear();
}

} // namespace zavrel::foundation
