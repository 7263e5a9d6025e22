#include "whiteboard/command/WbCommand.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "whiteboard/command/WbFieldReader.h"

namespace zavrel::whiteboard {

namespace {

enum class Kind { Shape, Text, Image, Control, Navigation, Page, Session };

// How the values after the fixed fields are counted.
enum class Values { None, Announced, Mark };

// One row per command word: its kind and the number of fixed fields after the word (before any
// values and the end field), in the client's layout and in the relay's.
struct WordRow {
    std::string_view word;
    Kind kind;
    int sentFields;
    int receivedFields;
    Values values;
    int code; // the word's enum value within its kind
};

constexpr std::array kWords{
    WordRow{"line", Kind::Shape, 7, 7, Values::Announced, int(WbShapeWord::Line)},
    WordRow{"rect", Kind::Shape, 7, 7, Values::Announced, int(WbShapeWord::Rect)},
    WordRow{"circle", Kind::Shape, 7, 7, Values::Announced, int(WbShapeWord::Circle)},
    WordRow{"oval", Kind::Shape, 7, 7, Values::Announced, int(WbShapeWord::Oval)},
    WordRow{"brush", Kind::Shape, 7, 7, Values::Announced, int(WbShapeWord::Brush)},
    WordRow{"eraser", Kind::Shape, 7, 7, Values::Announced, int(WbShapeWord::Eraser)},
    WordRow{"clear", Kind::Shape, 0, 0, Values::None, int(WbShapeWord::Clear)},
    WordRow{"text", Kind::Text, 7, 7, Values::None, 0},
    WordRow{"img", Kind::Image, 6, 7, Values::None, 0},
    WordRow{"undo", Kind::Control, 0, 0, Values::None, int(WbControlWord::Undo)},
    WordRow{"redo", Kind::Control, 0, 0, Values::None, int(WbControlWord::Redo)},
    WordRow{"move", Kind::Control, 3, 3, Values::None, int(WbControlWord::Move)},
    WordRow{"mark", Kind::Control, 0, 0, Values::Mark, int(WbControlWord::Mark)},
    WordRow{"paint", Kind::Control, 5, 5, Values::None, int(WbControlWord::Paint)},
    WordRow{"direct", Kind::Control, 3, 3, Values::None, int(WbControlWord::Direct)},
    WordRow{"navi", Kind::Navigation, 2, 0, Values::None, int(WbNavigationWord::Navi)},
    WordRow{"pageget", Kind::Navigation, 2, 3, Values::None, int(WbNavigationWord::PageGet)},
    WordRow{"page", Kind::Page, 1, 0, Values::None, int(WbPageWord::Page)},
    WordRow{"paper", Kind::Page, 2, 3, Values::None, int(WbPageWord::Paper)},
    WordRow{"removepage", Kind::Page, 0, 0, Values::None, int(WbPageWord::RemovePage)},
    WordRow{"register_group", Kind::Session, 1, 1, Values::None, int(WbSessionWord::RegisterGroup)},
    WordRow{"sync_data", Kind::Session, 1, 1, Values::None, int(WbSessionWord::SyncData)},
    WordRow{"sgroup_switch", Kind::Session, 2, 2, Values::None, int(WbSessionWord::GroupSwitch)},
    WordRow{"sim", Kind::Session, 1, 1, Values::None, int(WbSessionWord::Sim)},
    WordRow{"message", Kind::Session, 1, 1, Values::None, int(WbSessionWord::Message)},
    WordRow{"coweb", Kind::Session, 0, 0, Values::None, int(WbSessionWord::CoWeb)},
    WordRow{"jat", Kind::Session, 0, 0, Values::None, int(WbSessionWord::Jat)},
    WordRow{"fin", Kind::Session, 0, 0, Values::None, int(WbSessionWord::Fin)},
    WordRow{"fileget", Kind::Session, 3, 3, Values::None, int(WbSessionWord::FileGet)},
    WordRow{"KT", Kind::Session, 0, 0, Values::None, int(WbSessionWord::KeepAlive)},
    WordRow{"unregister_group", Kind::Session, 1, 1, Values::None, int(WbSessionWord::UnregisterGroup)},
    WordRow{"unregister", Kind::Session, 1, 1, Values::None, int(WbSessionWord::Unregister)},
};

const WordRow* findRow(std::string_view word, Kind kind) {
    for (const auto& row : kWords)
        if (row.kind == kind && row.word == word) return &row;
    return nullptr;
}

const WordRow* findRow(std::string_view word) {
    for (const auto& row : kWords)
        if (row.word == word) return &row;
    return nullptr;
}

const WordRow& rowOf(Kind kind, int code) {
    for (const auto& row : kWords)
        if (row.kind == kind && row.code == code) return row;
    return kWords.front(); // unreachable: every enum value has a row
}

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Shape:
        return "shape";
    case Kind::Text:
        return "text";
    case Kind::Image:
        return "img";
    case Kind::Control:
        return "control";
    case Kind::Navigation:
        return "navigation";
    case Kind::Page:
        return "page";
    case Kind::Session:
        return "session";
    }
    return "";
}

std::string fixed1(double v) {
    return formatFixed(v, 1);
}
std::string fixed6(double v) {
    return formatFixed(v, 6);
}

void append(std::string& out, std::string_view field) {
    out += field;
    out += '>';
}

std::string pageHead(const WbPageRef& at) {
    return "draw>" + at.document + ">" + std::to_string(at.page) + ">";
}

struct Fields {
    std::vector<std::string_view> all;
    size_t pos = 0; // first fixed field after the word
    // The fields after the word without the empty end field that a final ">" leaves.
    std::vector<std::string_view> rest() const {
        std::vector<std::string_view> out(all.begin() + std::min(pos, all.size()), all.end());
        if (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
};

std::string refusal(const WordRow& row, const std::string& why) {
    return std::string(kindName(row.kind)) + " " + std::string(row.word) + ": " + why;
}

// Unwraps {"name":"..."} as the relay writes a new document's name; any other text is kept.
std::string documentName(std::string_view field) {
    auto parsed = nlohmann::json::parse(field, nullptr, false);
    if (parsed.is_object() && parsed.size() == 1 && parsed.begin()->is_string())
        return parsed.begin()->get<std::string>();
    return std::string(field);
}

WbParse refuse(std::string why) {
    WbParse out;
    out.error = std::move(why);
    return out;
}

WbParse accept(WbCommand command) {
    WbParse out;
    out.ok = true;
    out.command = std::move(command);
    return out;
}

// `numbers` has read the page number of a drawing command already.
WbParse readWord(const WordRow& row, const WbPageRef& at, const Fields& f, WbLayout layout,
                 WbFieldReader& numbers) {
    auto rest = f.rest();
    const size_t fixed = size_t(layout == WbLayout::Sent ? row.sentFields : row.receivedFields);
    if (rest.size() < fixed)
        return refuse(refusal(row, std::to_string(fixed) + " fields expected, " +
                                       std::to_string(rest.size()) + " given"));
    // A number beyond what a page can use refuses the whole command: passed on, it would end as
    // infinity in the page's model, or as a page or scroll nobody can draw on.
    using N = WbNumber;
    auto number = [&](std::string_view field, WbNumber kind) { return numbers.number(field, kind); };
    auto fit = [&](WbCommand command) {
        if (numbers.ok()) return accept(std::move(command));
        return refuse(refusal(row, numbers.refusal()));
    };
    switch (row.kind) {
    case Kind::Shape: {
        WbShape s;
        s.at = at;
        s.word = WbShapeWord(row.code);
        if (row.values == Values::Announced) {
            s.originX = number(rest[0], N::Coordinate);
            s.originY = number(rest[1], N::Coordinate);
            s.color = numbers.colour(rest[2]);
            s.width = number(rest[3], N::LineWidth);
            s.fill = numbers.whole(rest[4], N::FillMode);
            s.style = numbers.whole(rest[5], N::LineStyle);
            const int announced = numbers.whole(rest[6], N::ValueCount);
            if (!numbers.ok()) return fit(std::move(s));
            const size_t given = rest.size() - fixed;
            if (size_t(announced) != given)
                return refuse(refusal(row, std::to_string(announced) + " values announced, " +
                                               std::to_string(given) + " given"));
            const bool twoPoints = s.word != WbShapeWord::Brush && s.word != WbShapeWord::Eraser;
            if (twoPoints && given != 4)
                return refuse(refusal(row, "4 values expected, " + std::to_string(given) + " given"));
            for (size_t i = fixed; i < rest.size(); ++i)
                s.values.push_back(number(rest[i], N::Coordinate));
        }
        return fit(std::move(s));
    }
    case Kind::Text: {
        WbText t;
        t.at = at;
        t.x = number(rest[0], N::Coordinate);
        t.y = number(rest[1], N::Coordinate);
        t.color = numbers.colour(rest[2]);
        t.size = number(rest[3], N::TextSize);
        t.text = std::string(rest[6]);
        return fit(std::move(t));
    }
    case Kind::Image: {
        WbImage m;
        m.at = at;
        if (rest[0] != "data")
            return refuse(refusal(row, "\"data\" expected, \"" + std::string(rest[0]) + "\" given"));
        if (rest[1] != "fg" && rest[1] != "bg")
            return refuse(refusal(row, "\"fg\" or \"bg\" expected, \"" + std::string(rest[1]) + "\" given"));
        m.background = rest[1] == "bg";
        m.x = number(rest[2], N::Coordinate);
        m.y = number(rest[3], N::Coordinate);
        m.width = number(rest[4], N::PictureSide);
        m.height = number(rest[5], N::PictureSide);
        if (layout == WbLayout::Received) m.name = std::string(rest[6]);
        return fit(std::move(m));
    }
    case Kind::Control: {
        WbControl c;
        c.at = at;
        c.word = WbControlWord(row.code);
        switch (c.word) {
        case WbControlWord::Undo:
        case WbControlWord::Redo:
            break;
        case WbControlWord::Move:
            c.index = numbers.whole(rest[0], N::ObjectIndex);
            c.values = {number(rest[1], N::Coordinate), number(rest[2], N::Coordinate)};
            break;
        case WbControlWord::Mark:
            if (rest.size() != 0 && rest.size() != 4 && rest.size() != 6)
                return refuse(
                    refusal(row, "0, 4 or 6 values expected, " + std::to_string(rest.size()) + " given"));
            for (auto v : rest)
                c.values.push_back(number(v, N::Coordinate));
            break;
        case WbControlWord::Paint:
            c.index = numbers.whole(rest[0], N::ObjectIndex);
            c.color = numbers.colour(rest[1]);
            c.width = number(rest[2], N::LineWidth);
            c.fill = numbers.whole(rest[3], N::FillMode);
            c.style = numbers.whole(rest[4], N::LineStyle);
            break;
        case WbControlWord::Direct:
            c.values = {number(rest[0], N::ScrollOffset), number(rest[1], N::ScrollOffset),
                        number(rest[2], N::Zoom)};
            break;
        }
        return fit(std::move(c));
    }
    case Kind::Navigation: {
        WbNavigation n;
        n.word = WbNavigationWord(row.code);
        if (rest.size() < 3 && layout == WbLayout::Received && n.word == WbNavigationWord::Navi)
            return accept(WbNavigation{n.word, {"base", 1}, 0, {}}); // a short "navi" shows the base page 1
        n.at.document = std::string(rest[0]);
        n.at.page = numbers.whole(rest[1], N::Page);
        if (layout == WbLayout::Received) {
            if (n.word == WbNavigationWord::Navi)
                n.drawIndex = numbers.whole(rest[2], N::DrawIndex);
            else
                n.link = std::string(rest[2]);
        }
        return fit(std::move(n));
    }
    case Kind::Page: {
        WbPage p;
        p.word = WbPageWord(row.code);
        if (p.word == WbPageWord::RemovePage) {
            p.at = at;
        } else if (p.word == WbPageWord::Page) {
            p.count = rest.empty() ? 1 : numbers.whole(rest[0], N::PageCount);
        } else if (layout == WbLayout::Sent) {
            p.count = numbers.whole(rest[0], N::PageCount);
            p.name = std::string(rest[1]);
        } else {
            p.at.document = std::string(rest[0]);
            p.at.page = 1;
            p.count = numbers.whole(rest[1], N::PageCount);
            p.name = documentName(rest[2]);
        }
        return fit(std::move(p));
    }
    case Kind::Session: {
        WbSession s;
        s.word = WbSessionWord(row.code);
        for (auto v : rest)
            s.values.emplace_back(v);
        return accept(std::move(s));
    }
    }
    return refuse("unknown kind");
}

} // namespace

const char* shapeWordText(WbShapeWord word) {
    return rowOf(Kind::Shape, int(word)).word.data();
}
const char* controlWordText(WbControlWord word) {
    return rowOf(Kind::Control, int(word)).word.data();
}

int wholeNumber(double value) {
    if (!(value == value)) return 0; // NaN
    if (value >= 2147483647.0) return 2147483647;
    if (value <= -2147483648.0) return -2147483647 - 1;
    return int(value);
}

std::string formatFixed(double value, int decimals) {
    // The usual value (a coordinate, a width): scaled to a whole number of the last decimal and
    // written with the point put in. Exact unless the scaled value lies near a half, where the C
    // library's reading of the binary value decides: that case takes the long way.
    static constexpr double kTens[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    if (decimals >= 0 && decimals <= 6 && std::isfinite(value) && std::fabs(value) < 1e7) {
        const double scaled = std::fabs(value) * kTens[decimals];
        const double whole = std::nearbyint(scaled);
        if (std::fabs(std::fabs(scaled - std::floor(scaled)) - 0.5) > 0.01) {
            char digits[32];
            auto res = std::to_chars(digits, digits + sizeof digits, uint64_t(whole));
            std::string_view d(digits, size_t(res.ptr - digits));
            std::string out;
            out.reserve(d.size() + size_t(decimals) + 3);
            if (std::signbit(value)) out += '-';
            if (d.size() <= size_t(decimals)) {
                out += "0";
                if (decimals > 0) {
                    out += '.';
                    out.append(size_t(decimals) - d.size(), '0');
                    out += d;
                }
            } else {
                out += d.substr(0, d.size() - size_t(decimals));
                if (decimals > 0) {
                    out += '.';
                    out += d.substr(d.size() - size_t(decimals));
                }
            }
            return out;
        }
    }
    std::array<char, 400> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return "0";
    return std::string(buf.data(), res.ptr);
}

void splitFieldsInto(std::string_view text, std::vector<std::string_view>& out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        size_t at = text.find('>', start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string_view> splitFields(std::string_view text) {
    std::vector<std::string_view> out;
    splitFieldsInto(text, out);
    return out;
}

double leadingNumber(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t' || field[i] == '\n' || field[i] == '\r'))
        ++i;
    if (i < field.size() && field[i] == '+') ++i;
    // The usual short decimal ("-12.5"): its digits as a whole number divided by a power of ten.
    // Both are exact below 2^53, so the one rounding of the division gives what from_chars gives.
    {
        size_t j = i;
        const bool negative = j < field.size() && field[j] == '-';
        if (negative) ++j;
        uint64_t digits = 0;
        int count = 0, decimals = 0;
        for (; j < field.size() && field[j] >= '0' && field[j] <= '9'; ++j, ++count)
            digits = digits * 10 + uint64_t(field[j] - '0');
        if (j < field.size() && field[j] == '.')
            for (++j; j < field.size() && field[j] >= '0' && field[j] <= '9'; ++j, ++count, ++decimals)
                digits = digits * 10 + uint64_t(field[j] - '0');
        const bool exponent = j < field.size() && (field[j] == 'e' || field[j] == 'E');
        if (count > 0 && count <= 15 && !exponent) {
            static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double value = double(digits) / kTens[decimals];
            return negative ? -value : value;
        }
    }
    double value = 0;
    auto res =
        std::from_chars(field.data() + i, field.data() + field.size(), value, std::chars_format::fixed);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond any double (hundreds of digits): infinity, which no bound lets pass; a value too small
        // for a double (all its whole digits 0) is 0.
        const bool negative = i < field.size() && field[i] == '-';
        for (size_t j = i + negative; j < field.size() && field[j] >= '0' && field[j] <= '9'; ++j)
            if (field[j] != '0') return negative ? -HUGE_VAL : HUGE_VAL;
        return 0;
    }
    if (res.ec != std::errc()) return 0;
    return value;
}

int32_t leadingInt(std::string_view field) {
    size_t i = 0;
    while (i < field.size() && field[i] == ' ')
        ++i;
    if (i < field.size() && field[i] == '+') ++i;
    int64_t value = 0;
    auto res = std::from_chars(field.data() + i, field.data() + field.size(), value);
    if (res.ec == std::errc::result_out_of_range) return 0;
    if (res.ec != std::errc()) return 0;
    return int32_t(uint32_t(uint64_t(value))); // a colour's 32 bits, however it was written
}

std::string toText(const WbCommand& command) {
    std::string out;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, WbShape>) {
                const auto& row = rowOf(Kind::Shape, int(c.word));
                out = pageHead(c.at) + "shape>";
                append(out, row.word);
                if (row.values == Values::None) return;
                append(out, fixed1(c.originX));
                append(out, fixed1(c.originY));
                append(out, std::to_string(c.color));
                // The eraser's width goes as a whole number ("20"), every other width "%.1f".
                append(out, c.word == WbShapeWord::Eraser ? formatFixed(c.width, 0) : fixed1(c.width));
                append(out, std::to_string(c.fill));
                append(out, std::to_string(c.style));
                append(out, std::to_string(c.values.size()));
                for (double v : c.values)
                    append(out, fixed1(v));
            } else if constexpr (std::is_same_v<T, WbText>) {
                out = pageHead(c.at) + "text>";
                append(out, formatFixed(c.x, 5));
                append(out, formatFixed(c.y, 5));
                append(out, std::to_string(c.color));
                append(out, fixed6(c.size));
                out += "true>10>";
                append(out, wbFieldValue(c.text));
            } else if constexpr (std::is_same_v<T, WbImage>) {
                out = pageHead(c.at) + "img>data>";
                append(out, c.background ? "bg" : "fg");
                for (double v : {c.x, c.y, c.width, c.height})
                    append(out, fixed6(v));
            } else if constexpr (std::is_same_v<T, WbControl>) {
                const auto& row = rowOf(Kind::Control, int(c.word));
                out = pageHead(c.at) + "control>";
                append(out, row.word);
                switch (c.word) {
                case WbControlWord::Undo:
                case WbControlWord::Redo:
                    break;
                case WbControlWord::Move:
                    append(out, std::to_string(c.index));
                    for (size_t i = 0; i < 2; ++i)
                        append(out, fixed1(i < c.values.size() ? c.values[i] : 0));
                    break;
                case WbControlWord::Mark:
                    for (double v : c.values)
                        append(out, fixed1(v));
                    break;
                case WbControlWord::Paint:
                    append(out, std::to_string(c.index));
                    append(out, std::to_string(c.color));
                    append(out, fixed6(c.width));
                    append(out, std::to_string(c.fill));
                    append(out, std::to_string(c.style));
                    break;
                case WbControlWord::Direct:
                    for (size_t i = 0; i < 3; ++i)
                        append(out, fixed6(i < c.values.size() ? c.values[i] : 0));
                    break;
                }
            } else if constexpr (std::is_same_v<T, WbNavigation>) {
                append(out, rowOf(Kind::Navigation, int(c.word)).word);
                append(out, c.at.document);
                append(out, std::to_string(c.at.page));
            } else if constexpr (std::is_same_v<T, WbPage>) {
                switch (c.word) {
                case WbPageWord::Page:
                    out = "page>";
                    append(out, std::to_string(c.count));
                    break;
                case WbPageWord::Paper:
                    out = "paper>";
                    append(out, std::to_string(c.count));
                    append(out, c.name);
                    break;
                case WbPageWord::RemovePage:
                    out = pageHead(c.at) + "removepage>";
                    break;
                }
            } else {
                out = std::string(rowOf(Kind::Session, int(c.word)).word) + ">";
                for (size_t i = 0; i < c.values.size(); ++i) {
                    if (i) out += '>';
                    out += c.values[i];
                }
                // A final empty value needs its own ">": the reader takes one final empty field for
                // the end of the text.
                if (!c.values.empty() && c.values.back().empty()) out += '>';
            }
        },
        command);
    // Whatever a value held, no framing byte goes out inside a command.
    std::erase_if(out, [](char c) { return c == '\x03' || c == '\x04'; });
    return out;
}

WbParse parseCommand(std::string_view text, WbLayout layout) {
    Fields f;
    f.all = splitFields(text);
    const auto& all = f.all;
    if (all.empty() || all[0].empty()) return refuse("no command word");
    if (all[0] != "draw") {
        const WordRow* row = findRow(all[0]);
        if (!row || row->kind == Kind::Shape || row->kind == Kind::Text || row->kind == Kind::Image ||
            row->kind == Kind::Control ||
            (row->kind == Kind::Page && row->code == int(WbPageWord::RemovePage)))
            return refuse("unknown command word \"" + std::string(all[0]) + "\"");
        f.pos = 1;
        WbFieldReader numbers;
        return readWord(*row, {}, f, layout, numbers);
    }
    if (all.size() < 5)
        return refuse("draw: " + std::to_string(all.size()) + " fields, too short for a kind");
    WbFieldReader numbers;
    WbPageRef at{std::string(all[1]), numbers.whole(all[2], WbNumber::Page)};
    if (!numbers.ok()) return refuse("draw: " + numbers.refusal());
    size_t kindAt = 3;
    if (layout == WbLayout::Received && all[3] != "control") kindAt = 4; // the relay's inserted field
    const std::string_view kind = all[kindAt];
    if (kind == "shape" || kind == "control") {
        if (all.size() <= kindAt + 1) return refuse("draw " + std::string(kind) + ": no word");
        const WordRow* row = findRow(all[kindAt + 1], kind == "shape" ? Kind::Shape : Kind::Control);
        if (!row)
            return refuse("draw " + std::string(kind) + ": unknown word \"" + std::string(all[kindAt + 1]) +
                          "\"");
        f.pos = kindAt + 2;
        return readWord(*row, at, f, layout, numbers);
    }
    const WordRow* row = nullptr;
    if (kind == "text")
        row = findRow("text", Kind::Text);
    else if (kind == "img")
        row = findRow("img", Kind::Image);
    else if (kind == "removepage")
        row = findRow("removepage", Kind::Page);
    if (!row) return refuse("draw: unknown kind \"" + std::string(kind) + "\"");
    f.pos = kindAt + 1;
    return readWord(*row, at, f, layout, numbers);
}

std::vector<std::string_view> splitFrame(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t end = text.find('\x04');
        size_t take = end == std::string_view::npos ? text.size() : end + 1;
        out.push_back(text.substr(0, take));
        text.remove_prefix(take);
    }
    return out;
}

std::vector<WbPiece> parseFrameText(std::string_view text) {
    std::vector<WbPiece> out;
    bool memberSeen = false;
    int n = 0;
    for (auto piece : splitFrame(text)) {
        ++n;
        const bool ended = !piece.empty() && piece.back() == '\x04';
        const bool byMember = ended && piece.size() >= 2 && piece[piece.size() - 2] == '\x03';
        if (memberSeen && ended && !byMember) {
            WbPiece refused;
            refused.error = "piece " + std::to_string(n) + ": the relay's own command after a member's";
            out.push_back(std::move(refused));
            continue;
        }
        memberSeen = memberSeen || byMember;
        out.push_back(parsePiece(piece, n));
    }
    return out;
}

std::string wbFieldValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '>')
            out += "\xe2\x80\xba";
        else if (c != '\x03' && c != '\x04')
            out += c;
    }
    return out;
}

WbPiece parsePiece(std::string_view piece, int number) {
    WbPiece out;
    const std::string where = "piece " + std::to_string(number) + ": ";
    std::string_view body = piece;
    if (!body.empty() && body.back() == '\x04') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\x03') body.remove_suffix(1);
    // The header: "frame", "5", sender id, its length.
    std::array<std::string_view, 4> head;
    for (size_t i = 0; i < head.size(); ++i) {
        size_t at = body.find('>');
        if (at == std::string_view::npos) {
            out.error = where + "header of " + std::to_string(i + 1) + " fields, 4 expected";
            return out;
        }
        head[i] = body.substr(0, at);
        body.remove_prefix(at + 1);
    }
    if (head[0] != "frame") {
        out.error = where + "\"frame\" expected, \"" + std::string(head[0]) + "\" given";
        return out;
    }
    out.sender = std::string(head[2]);
    WbParse parsed = parseCommand(body, WbLayout::Received);
    if (!parsed.ok) {
        out.error = where + parsed.error;
        return out;
    }
    out.ok = true;
    out.command = std::move(parsed.command);
    return out;
}

} // namespace zavrel::whiteboard
