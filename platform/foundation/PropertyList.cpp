/*
 * Converts property lists, XML or binary, to and from Value through libplist's node tree. Reading
 * goes through checks of the raw bytes first, because libplist would recurse too deep or assert on
 * some input; then libplist parses, and toValue copies the tree into a Value. Writing builds a
 * tree with fromValue and lets libplist print it. The file functions add readFile and
 * writeFileAtomically around these two paths. PlistPtr owns each tree, and the nodes that toValue
 * visits are borrowed from it.
 */
#include "platform/foundation/PropertyList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <plist/plist.h>
#include <vector>

#include "platform/foundation/FileUtil.h"

namespace zavrel::foundation {
namespace {

// Property-list dates count from 2001-01-01 00:00:00 UTC.
constexpr double kAppleEpochOffset = 978307200.0;
// libplist's parsers recurse; a hostile file must not exhaust the stack.
constexpr int kMaxDepth = 256;

// plist_t is itself a void pointer, hence the unique_ptr to void. Freeing the root frees every
// node below it.
struct PlistDeleter {
    void operator()(void* p) const {
        if (p) plist_free(static_cast<plist_t>(p));
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Copies one node and, by recursion, what lies below it. The root has depth 0, so nodes down to
// depth 256 pass. out is assigned only once a node is complete; a fault anywhere below makes the
// whole conversion fail.
bool toValue(plist_t node, Value& out, int depth, std::string* error) {
    if (depth > kMaxDepth) {
        if (error) *error = "nesting too deep";
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = Value(b != 0);
        return true;
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        out = Value(int64_t(u)); // libplist keeps negative integers as their two's complement
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = Value(d);
        return true;
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        out = Value(sanitizeUtf8(std::string_view(s ? s : "", s ? size_t(len) : 0)));
        return true;
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* d = plist_get_data_ptr(node, &len);
        const auto* b = reinterpret_cast<const uint8_t*>(d);
        // Without data the range is empty, whatever length was reported.
        out = Value(Data(b, b + (d ? len : 0)));
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist counts from 2001: 0 seconds and 500000 microseconds become 978307200.5 since
        // 1970.
        out = Value(Date{double(sec) + double(usec) / 1e6 + kAppleEpochOffset});
        return true;
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        // Value has no type for a UID, so it becomes a plain integer and would be written back as
        // one.
        out = Value(int64_t(u));
        return true;
    }
    case PLIST_ARRAY: {
        Array arr;
        const uint32_t n = plist_array_get_size(node);
        arr.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            Value v;
            if (!toValue(plist_array_get_item(node, i), v, depth + 1, error)) return false;
            arr.push_back(std::move(v));
        }
        out = Value(std::move(arr));
        return true;
    }
    case PLIST_DICT: {
        Dictionary dict;
        plist_dict_iter it = nullptr;
        // The iterator is allocated by libplist and freed after the loop, which is why faults
        // inside leave by break and not by return.
        plist_dict_new_iter(node, &it);
        bool ok = true;
        for (;;) {
            // The key is fetched separately: a damaged binary list can hold a non-text key, and
            // libplist asserts when asked for the text of such a key.
            plist_t item = nullptr;
            plist_dict_next_item(node, it, nullptr, &item);
            if (!item) break;
            plist_t keyNode = plist_dict_item_get_key(item);
            if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) {
                if (error) *error = "dictionary key is not text";
                ok = false;
                break;
            }
            char* key = nullptr;
            plist_get_key_val(keyNode, &key);
            // Keys that become equal through the clean-up share one entry, and the last value
            // wins.
            const std::string keyText = sanitizeUtf8(key ? key : "");
            free(key);
            Value v;
            if (!toValue(item, v, depth + 1, error)) {
                ok = false;
                break;
            }
            dict[keyText] = std::move(v);
        }
        free(it);
        if (!ok) return false;
        out = Value(std::move(dict));
        return true;
    }
    default:
        if (error) *error = "unsupported property-list node";
        return false;
    }
}

// Builds a new node that belongs to the caller; a child added to an array or dictionary then
// belongs to its parent. The format has no null, so a null inside a container is written as a
// string node and reads back as a string.
plist_t fromValue(const Value& value) {
    switch (value.type()) {
    case Value::Type::Null:
        return plist_new_string("");
    case Value::Type::Bool:
        return plist_new_bool(value.toBool());
    case Value::Type::Integer:
        // The cast keeps the bits: -1 becomes 2^64 - 1, and the cast in toValue makes it -1 again.
        return plist_new_uint(uint64_t(value.toInt()));
    case Value::Type::Real:
        return plist_new_real(value.toDouble());
    // libplist writes invalid UTF-8 into binary lists that it then cannot read back.
    case Value::Type::String:
        return plist_new_string(sanitizeUtf8(*value.string()).c_str());
    case Value::Type::Data: {
        const Data& d = *value.data();
        return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
    }
    case Value::Type::Date: {
        // The format holds 32-bit seconds; dates beyond that are clamped rather than wrapped.
        double t = value.date()->secondsSince1970 - kAppleEpochOffset;
        if (!(t >= INT32_MIN)) t = INT32_MIN; // also NaN
        if (t > INT32_MAX) t = INT32_MAX;
        // floor, not truncation, keeps the microseconds from going negative before 2001: -1.25
        // becomes second -2 and 750000 microseconds.
        double sec = std::floor(t);
        long usec = std::lround((t - sec) * 1e6);
        // Rounding can reach a full second: 5.9999997 gives second 5 and 1000000 microseconds,
        // carried over to second 6 and 0.
        if (usec >= 1000000 && sec < INT32_MAX) {
            sec += 1;
            usec -= 1000000;
        }
        return plist_new_date(int32_t(sec), int32_t(std::min(usec, 999999L)));
    }
    case Value::Type::Array: {
        plist_t arr = plist_new_array();
        for (const Value& v : *value.array())
            plist_array_append_item(arr, fromValue(v));
        return arr;
    }
    case Value::Type::Dictionary: {
        plist_t dict = plist_new_dict();
        for (const auto& [k, v] : *value.dictionary())
            plist_dict_set_item(dict, sanitizeUtf8(k).c_str(), fromValue(v));
        return dict;
    }
    }
    return plist_new_string("");
}

// Depth of XML element nesting, counted cheaply before handing the text to libplist.
bool xmlTooDeep(std::string_view bytes) {
    // An opening tag adds a level and a closing one takes it away; "<x/>" changes nothing, and
    // "<?" and "<!" are passed over. "<a><b/></a>" has depth 1. The outer plist element counts as
    // a level too.
    int depth = 0, maxDepth = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '<') continue;
        char c = bytes[i + 1];
        if (c == '/')
            --depth;
        else if (c != '?' && c != '!') {
            size_t close = bytes.find('>', i);
            if (close != std::string_view::npos && bytes[close - 1] != '/')
                maxDepth = std::max(maxDepth, ++depth);
        }
    }
    return maxDepth > kMaxDepth;
}

// Checks a binary list before libplist sees it, for two faults that libplist does not survive: a
// zero character inside a string (it asserts when asked for the text of such a dictionary key) and
// containers nested deeper than kMaxDepth (it recurses once per level). Other structural faults are
// left to libplist, which rejects them. Returns the reason, or null when the list may be parsed.
class BinaryPrecheck {
public:
    // Borrows the bytes, which must outlive the checker. The unsigned pointer keeps bytes from
    // 0x80 up from turning negative when they are shifted together.
    explicit BinaryPrecheck(std::string_view b) : b_(b), p_(reinterpret_cast<const uint8_t*>(b.data())) {}

    // Reads the trailer into the fields that the other methods rely on, so it has to run first. A
    // file too short, or with a trailer that makes no sense, gives null here and is left for
    // libplist to reject.
    const char* run() {
        if (b_.size() < 8 + 32) return nullptr;
        // The trailer is the last 32 bytes: single bytes for the sizes of offsets and references,
        // then the object count, the top object and the position of the offset table, 8 bytes
        // each.
        trailer_ = b_.size() - 32;
        offsetSize_ = p_[trailer_ + 6];
        refSize_ = p_[trailer_ + 7];
        uint64_t top = 0;
        if (!readBE(trailer_ + 8, 8, count_) || !readBE(trailer_ + 16, 8, top) ||
            !readBE(trailer_ + 24, 8, table_))
            return nullptr;
        // Each object takes at least one byte, so a count above the file size is false. The limit
        // also bounds the vector that tooDeep allocates per object.
        if (offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8 || count_ > b_.size() ||
            top >= count_)
            return nullptr;
        // Goes through the whole table, so strings that the top object does not reach are checked
        // too.
        for (uint64_t i = 0; i < count_; ++i)
            if (zeroInString(i)) return "binary property list with a zero character in a string";
        return tooDeep(top) ? "nesting too deep" : nullptr;
    }

private:
    // Reads n bytes, highest first: 01 02 gives 258. The room is tested by subtraction because at
    // + n could overflow.
    bool readBE(size_t at, size_t n, uint64_t& out) const {
        if (n == 0 || n > 8 || at > b_.size() || b_.size() - at < n) return false;
        out = 0;
        for (size_t i = 0; i < n; ++i)
            out = (out << 8) | p_[at + i];
        return true;
    }
    // Offset of object i, or false when the table does not give one inside the object area.
    bool offsetOf(uint64_t i, size_t& at) const {
        // An offset inside the trailer or beyond it is refused, so callers may read the byte at
        // `at` without a test of their own.
        uint64_t v = 0;
        if (table_ > b_.size() || i >= count_ ||
            !readBE(size_t(table_) + size_t(i) * offsetSize_, offsetSize_, v) || v >= trailer_)
            return false;
        at = size_t(v);
        return true;
    }
    // Count field of the object at `at` (low nibble, or a following integer); start = first byte after it.
    bool countOf(size_t at, uint64_t& n, size_t& start) const {
        // A nibble of 15 says that an integer object with the real count follows. 5F 10 14 is a
        // string of 20 characters: 10 announces 2^0 = 1 byte, 14 is the count, and the text starts
        // at `at` + 3.
        n = p_[at] & 0x0F;
        start = at + 1;
        if (n != 0x0F) return true;
        if (start >= trailer_ || (p_[start] >> 4) != 0x1) return false;
        const size_t intSize = size_t(1) << (p_[start] & 0x0F);
        if (!readBE(start + 1, intSize, n)) return false;
        start += 1 + intSize;
        return true;
    }
    // False also covers objects that are no strings and strings with a bad length; neither is for
    // this check to judge.
    bool zeroInString(uint64_t i) const {
        size_t at, start;
        uint64_t length;
        if (!offsetOf(i, at)) return false;
        const unsigned kind = p_[at] >> 4;
        if ((kind != 0x5 && kind != 0x6) || !countOf(at, length, start)) return false;
        // Kind 6 holds two-byte characters, which are zero only when both bytes are: "A" is 00 41
        // and passes.
        const size_t unit = kind == 0x6 ? 2 : 1;
        // length is bounded first, so that the product after it cannot overflow.
        if (length > b_.size() || start > trailer_ || length * unit > trailer_ - start) return false;
        for (uint64_t k = 0; k < length * unit; k += unit)
            if (p_[start + k] == 0 && (unit == 1 || p_[start + k + 1] == 0)) return true;
        return false;
    }
    // Children of a container object (arrays, sets, and dictionaries' keys and values).
    bool children(uint64_t i, std::vector<uint64_t>& out) const {
        out.clear();
        size_t at, start;
        uint64_t n;
        if (!offsetOf(i, at)) return false;
        const unsigned kind = p_[at] >> 4;
        // Any other kind has no children, which is a success with an empty list.
        if (kind != 0xA && kind != 0xC && kind != 0xD) return true;
        if (!countOf(at, n, start)) return false;
        // A dictionary stores n key references followed by n value references. The doubling may
        // wrap for a huge n, but the next line refuses such an n by itself.
        const uint64_t refs = kind == 0xD ? n * 2 : n;
        if (n > b_.size() || refs * refSize_ > b_.size()) return false;
        for (uint64_t k = 0; k < refs; ++k) {
            uint64_t ref;
            if (!readBE(start + size_t(k) * refSize_, refSize_, ref)) return false;
            // References past the table are dropped, because tooDeep uses them as an index into
            // its vector.
            if (ref < count_) out.push_back(ref);
        }
        return true;
    }
    // Depth of the graph below top, each object visited once; a cycle counts as too deep (libplist
    // refuses cycles anyway).
    bool tooDeep(uint64_t top) const {
        // Walks with a stack of its own instead of recursing, so that the check cannot exhaust the
        // stack it is there to protect.
        std::vector<int> depth(size_t(count_), -1); // -1 unseen, -2 on the current path
        // One container or leaf on the current path: next is the child to visit, and deepest the
        // greatest depth found below it so far.
        struct Frame {
            uint64_t node;
            std::vector<uint64_t> kids;
            size_t next = 0;
            int deepest = 0;
        };
        std::vector<Frame> stack;
        auto push = [&](uint64_t node) {
            Frame f{node, {}};
            children(node, f.kids);
            depth[size_t(node)] = -2;
            stack.push_back(std::move(f));
        };
        push(top);
        while (!stack.empty()) {
            // The stack holds the path from the top, so its size is the current depth.
            if (int(stack.size()) > kMaxDepth) return true;
            Frame& f = stack.back();
            if (f.next < f.kids.size()) {
                // next moves on before push, which may reallocate the stack and leave f dangling;
                // f is not used after that.
                const uint64_t kid = f.kids[f.next++];
                const int d = depth[size_t(kid)];
                if (d == -2) return true;
                // A finished object is not walked again, only its depth is used. Otherwise shared
                // objects could multiply the work at each level.
                if (d == -1)
                    push(kid);
                else
                    f.deepest = std::max(f.deepest, d + 1);
                continue;
            }
            // A leaf has depth 0 and an array of leaves 1.
            const int d = f.deepest;
            depth[size_t(f.node)] = d;
            stack.pop_back();
            // Needed beside the test of the stack: an object of depth 100, measured earlier and
            // met again 200 levels down, makes a depth of about 300 although the stack never grew
            // that far.
            if (d > kMaxDepth) return true;
            if (!stack.empty()) stack.back().deepest = std::max(stack.back().deepest, d + 1);
        }
        return false;
    }

    std::string_view b_;
    const uint8_t* p_;
    // Where the trailer starts; objects must begin before it.
    size_t trailer_ = 0;
    // Widths in bytes, from 1 to 8 once run() has checked them.
    size_t offsetSize_ = 0, refSize_ = 0;
    uint64_t count_ = 0, table_ = 0;
};

} // namespace

bool parsePropertyList(std::string_view bytes, Value& out, std::string* error) {
    if (bytes.empty()) {
        if (error) *error = "empty property list";
        return false;
    }
    // libplist takes the length as 32 bits; the casts below would cut off a larger one.
    if (bytes.size() > UINT32_MAX) {
        if (error) *error = "property list too large";
        return false;
    }
    const bool binary = plist_is_binary(bytes.data(), uint32_t(bytes.size()));
    if (!binary && xmlTooDeep(bytes)) {
        if (error) *error = "nesting too deep";
        return false;
    }
    if (binary) {
        if (const char* why = BinaryPrecheck(bytes).run()) {
            if (error) *error = why;
            return false;
        }
    }
    plist_t raw = nullptr;
    if (binary)
        plist_from_bin(bytes.data(), uint32_t(bytes.size()), &raw);
    else
        plist_from_xml(bytes.data(), uint32_t(bytes.size()), &raw);
    // Takes over the tree at once, so that each return below frees it.
    PlistPtr root(raw);
    if (!root) {
        if (error) *error = binary ? "malformed binary property list" : "malformed XML property list";
        return false;
    }
    // Converted into a local first, so a failure leaves out as it was.
    Value v;
    if (!toValue(root.get(), v, 0, error)) return false;
    out = std::move(v);
    return true;
}

bool serializePropertyList(const Value& value, PlistFormat format, std::string& out, std::string* error) {
    // Only a null at the top is refused; inside containers fromValue writes a string in its place.
    if (value.isNull()) {
        if (error) *error = "a property list cannot be null";
        return false;
    }
    PlistPtr root(fromValue(value));
    char* bytes = nullptr;
    uint32_t len = 0;
    if (format == PlistFormat::Binary) {
        // libplist allocates the buffer; it is copied and then released with the function that
        // belongs to the format.
        plist_to_bin(root.get(), &bytes, &len);
        if (bytes) out.assign(bytes, len);
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml(root.get(), &bytes, &len);
        if (bytes) out.assign(bytes, len);
        plist_to_xml_free(bytes);
    }
    // len keeps its 0 when libplist produced nothing.
    if (len == 0) {
        if (error) *error = "cannot serialise the property list";
        return false;
    }
    return true;
}

bool readPropertyListFile(const std::string& path, Value& out, std::string* error) {
    std::string bytes;
    if (!readFile(path, bytes, error)) return false;
    // Kept apart from *error so that the path can be put in front; the messages of readFile name
    // the path already.
    std::string why;
    if (!parsePropertyList(bytes, out, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

bool writePropertyListFile(const std::string& path, const Value& value, PlistFormat format,
                           std::string* error, bool durable) {
    std::string bytes;
    // Serialised in full before the file is touched, so a value that cannot be written leaves the
    // old file in place.
    if (!serializePropertyList(value, format, bytes, error)) return false;
    return writeFileAtomically(path, bytes, error, 0644, durable);
}

} // namespace zavrel::foundation
