/*
 * Carries out received commands on a replay target and rebuilds a page from its stored list.
 * apply() sorts a command by type; shapes, texts and pictures of one's own are not drawn again,
 * while controls and page changes run whoever sent them. A page-get command fetches a list, parses
 * it under the same kind of bounds as live numbers, and replays its entries through the shape code
 * the live path uses. The target is told before the entries and again after them, even when the
 * fetch fails. Between commands the object remembers its own ids, the last mark and whether a
 * local scroll is pending.
 */
#include "whiteboard/command/WhiteBoardReplay.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "kit/base/tsk_debug.h"
#include "platform/foundation/URLRequest.h"
#include "whiteboard/command/WbFieldReader.h"

namespace zavrel::whiteboard {

namespace {

// Brush points go to the target as text with six decimals, the "%f" form brushArrayX expects.
std::string fixed6(double v) {
    return formatFixed(v, 6);
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// Appends one code point in one to four bytes; 0xE9 becomes C3 A9. The caller keeps surrogates
// out, and a joined pair reaches at most 0x10FFFF, so four bytes are enough.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly four hex digits from position at. False when fewer are left or one is no digit;
// out may then hold a part of the number and must not be used.
bool readHex4(std::string_view s, size_t at, uint32_t& out) {
    if (at + 4 > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + 4; ++i) {
        int h = hexValue(s[i]);
        if (h < 0) return false;
        out = out * 16 + uint32_t(h);
    }
    return true;
}

// The non-lossy ASCII form: backslash-u escapes (surrogate pairs joined), "\\" and octal escapes.
// False when the text is not in that form.
bool decodeEscapes(std::string_view s, std::string& out) {
    // This form is pure ASCII, so any other byte means the text is already plain and must be left
    // alone. On every false return the caller has to drop out, which may hold the part decoded so
    // far.
    if (!isAscii(s)) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        // A single backslash at the very end begins no escape.
        if (i + 1 >= s.size()) return false;
        char next = s[i + 1];
        if (next == '\\') {
            out += '\\';
            ++i;
        } else if (next == 'u') {
            uint32_t cp = 0;
            if (!readHex4(s, i + 2, cp)) return false;
            // i stood on the backslash. Five further is the last hex digit, and the loop's own
            // step then passes it.
            i += 5;
            if (cp >= 0xD800 && cp < 0xDC00) {
                uint32_t low = 0;
                if (i + 2 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' && readHex4(s, i + 3, low) &&
                    low >= 0xDC00 && low < 0xE000) {
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                    // 0x1F600. The second escape is six characters long, hence the jump of 6 from
                    // the last digit of the first.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                } else {
                    // A high half alone stands for no character and has no valid UTF-8 form, so
                    // the whole text is taken as not escaped. The same goes for a low half that
                    // comes first.
                    return false;
                }
            } else if (cp >= 0xDC00 && cp < 0xE000) {
                return false;
            }
            appendUtf8(out, cp);
        } else if (next >= '0' && next <= '7') {
            // An octal escape always has three digits, and its value is taken as a code point, not
            // as a raw byte: \351 is 233, or 0xE9, and is written as two bytes. \400 would be 256
            // and is refused.
            uint32_t v = 0;
            for (size_t k = i + 1; k <= i + 3; ++k) {
                if (k >= s.size() || s[k] < '0' || s[k] > '7') return false;
                v = v * 8 + uint32_t(s[k] - '0');
            }
            if (v > 0xFF) return false;
            appendUtf8(out, v);
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

bool isWebAddress(const std::string& url) {
    std::string lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return (lower.rfind("http://", 0) == 0 && url.size() > 7) ||
           (lower.rfind("https://", 0) == 0 && url.size() > 8);
}

// A shared page's address: "web_open:" and the URL in the third field after "message", as the relay
// writes it. A message with it right after the word, as relays of an older layout wrote it, is read
// too; either way only an http(s) address opens.
std::optional<std::string> webOpenAddress(const std::vector<std::string>& fields) {
    constexpr std::string_view kPrefix = "web_open:";
    // Three or more fields: the third. Exactly one: that one. With none or two there is no place
    // for an address.
    const std::string* field = fields.size() >= 3 ? &fields[2] : fields.size() == 1 ? &fields[0] : nullptr;
    // rfind from position 0 looks only at the start of the field, so a prefix further in does not
    // count.
    if (!field || field->rfind(kPrefix, 0) != 0) return std::nullopt;
    return field->substr(kPrefix.size());
}

} // namespace

// Gives the readable form of a text that may be wrapped in an object with a single string,
// escaped, both or neither. What does not fit one of these forms is returned as it came.
std::string receivedText(std::string_view field) {
    // Most texts are plain: no object to unwrap, no escape to decode.
    if (field.find_first_of(":\\") == std::string_view::npos) return std::string(field);
    std::string text(field);
    if (field.find(':') != std::string_view::npos) {
        // The last argument turns exceptions off: malformed input yields a value that is no
        // object, so "12:30" keeps its text. {"a":"hi"} gives hi, whatever the key is called.
        auto parsed = nlohmann::json::parse(field, nullptr, false);
        if (parsed.is_object() && parsed.size() == 1 && parsed.begin()->is_string())
            text = parsed.begin()->get<std::string>();
    }
    std::string decoded;
    // The decoded text counts only if all of it was in the escaped form. C:\temp is not, as \t is
    // no known escape, and stays unchanged.
    if (decodeEscapes(text, decoded)) return decoded;
    return text;
}

// Reads a page's list into entries plus a reason for each one left out. A bad entry is skipped and
// the next one read; only an entry of fewer than two fields ends the list. The entries own copies
// of their texts, so body need not outlive the call.
WbStoredList parseStoredList(std::string_view body) {
    WbStoredList out;
    out.entries.reserve(body.size() / 48 + 1); // about one entry in the length of a short one
    std::vector<std::string_view> f;
    // The first entry is the count; each later one is read where it lies, its fields into one vector.
    const size_t first = body.find(':');
    // The count itself is never read, the colons decide how many entries there are. A body without
    // a colon holds no entries.
    std::string_view rest = first == std::string_view::npos ? std::string_view() : body.substr(first + 1);
    bool more = first != std::string_view::npos;
    for (size_t n = 1; more; ++n) {
        const size_t at = rest.find(':');
        // Without a further colon at is npos, and substr then takes all that is left: the last
        // entry.
        const std::string_view entry = rest.substr(0, at);
        more = at != std::string_view::npos;
        if (more) rest.remove_prefix(at + 1);
        splitFieldsInto(entry, f);
        const auto where = [n] { return "entry " + std::to_string(n) + ": "; };
        if (f.size() < 2) {
            out.skipped.push_back(where() + "fewer than 2 fields, the list ends here");
            break;
        }
        WbStoredEntry e;
        // The numbers are held to the bounds of a received command's: what a live member refuses,
        // the page's list does not bring to a member who joins.
        WbFieldReader numbers;
        using N = WbNumber;
        if (f[0] == "text") {
            if (f.size() < 8) {
                out.skipped.push_back(where() + "text: 8 fields expected, " + std::to_string(f.size()) +
                                      " given");
                continue;
            }
            e.kind = WbStoredEntry::Kind::Text;
            e.text.x = numbers.number(f[1], N::Coordinate);
            e.text.y = numbers.number(f[2], N::Coordinate);
            e.text.color = numbers.colour(f[3]);
            // Cut to a whole number, as apply() does with a live text's size, so both paths show
            // the same size.
            e.text.size = wholeNumber(numbers.number(f[4], N::TextSize));
            e.text.text = std::string(f[7]);
        } else if (f[0] == "img") {
            // The least name length is the same as in image(), so a picture refused live is
            // refused here too.
            if (f.size() < 8 || f[7].size() < 4) {
                out.skipped.push_back(where() + "img: 8 fields and a name of 4 characters expected");
                continue;
            }
            e.kind = WbStoredEntry::Kind::Image;
            // Any other word in this field makes the picture an object on the page.
            e.image.background = f[2] == "bg";
            e.image.x = wholeNumber(numbers.number(f[3], N::Coordinate));
            e.image.y = wholeNumber(numbers.number(f[4], N::Coordinate));
            e.image.width = wholeNumber(numbers.number(f[5], N::PictureSide));
            e.image.height = wholeNumber(numbers.number(f[6], N::PictureSide));
            e.image.name = std::string(f[7]);
        } else if (f[0] == "shape") {
            e.kind = WbStoredEntry::Kind::Shape;
            WbShape& s = e.shape;
            // The entry does not say which page it is on; the caller of replayStoredList knows
            // that.
            s.at = {"", 0};
            const std::string_view word = f[1];
            static const std::pair<std::string_view, WbShapeWord> words[] = {
                {"line", WbShapeWord::Line},  {"rect", WbShapeWord::Rect},   {"circle", WbShapeWord::Circle},
                {"oval", WbShapeWord::Oval},  {"brush", WbShapeWord::Brush}, {"eraser", WbShapeWord::Eraser},
                {"clear", WbShapeWord::Clear}};
            auto it =
                std::find_if(std::begin(words), std::end(words), [&](auto& w) { return w.first == word; });
            if (it == std::end(words)) {
                out.skipped.push_back(where() + "shape: unknown word \"" + std::string(word) + "\"");
                continue;
            }
            s.word = it->second;
            // A clear is complete with its word alone, so the field count is not asked of it.
            if (s.word != WbShapeWord::Clear) {
                if (f.size() < 8) {
                    out.skipped.push_back(where() + "shape " + std::string(word) + ": 8 fields expected, " +
                                          std::to_string(f.size()) + " given");
                    continue;
                }
                s.originX = numbers.number(f[2], N::Coordinate);
                s.originY = numbers.number(f[3], N::Coordinate);
                s.color = numbers.colour(f[4]);
                s.width = numbers.number(f[5], N::LineWidth);
                s.fill = numbers.whole(f[6], N::FillMode);
                s.style = numbers.whole(f[7], N::LineStyle);
                // The values begin at field 9, and the last field is not one of them: 14 fields
                // give fields 9 to 12, four values. The test comes before the subtraction because
                // a size below 10 would wrap round to a huge unsigned number.
                if (f.size() > 10) s.values.reserve(f.size() - 10);
                for (size_t i = 9; i + 1 < f.size(); ++i)
                    s.values.push_back(numbers.number(f[i], N::Coordinate));
                // The other shapes are drawn between two points and need both. A brush or eraser
                // path may have any number of values.
                const bool twoPoints = s.word != WbShapeWord::Brush && s.word != WbShapeWord::Eraser;
                if (twoPoints && s.values.size() < 4) {
                    out.skipped.push_back(where() + "shape " + std::string(word) + ": 4 values expected, " +
                                          std::to_string(s.values.size()) + " given");
                    continue;
                }
            }
        } else if (f[0] == "control" && (f[1] == "undo" || f[1] == "redo")) {
            // The relay tells a page's undone objects with the undos that took them off.
            e.kind = f[1] == "undo" ? WbStoredEntry::Kind::Undo : WbStoredEntry::Kind::Redo;
        } else {
            out.skipped.push_back(where() + "unknown kind \"" + std::string(f[0]) + "\"");
            continue;
        }
        // Asked once, after all fields are read. Refused numbers came back as 0, so the entry must
        // be dropped whole, or those zeros would be drawn as real places.
        if (!numbers.ok()) {
            const std::string what = f[0] == "shape" ? "shape " + std::string(f[1]) : std::string(f[0]);
            out.skipped.push_back(where() + what + ": " + numbers.refusal());
            continue;
        }
        out.entries.push_back(std::move(e));
    }
    return out;
}

// Without a fetch function the built-in one is used. It is synchronous, so the thread that applies
// a page-get waits for the answer, with a timeout of 30 seconds; body is only written on success.
WhiteBoardReplay::WhiteBoardReplay(WbReplayTarget& target, std::string webBase, Fetch fetch)
    : target_(target), webBase_(std::move(webBase)), fetch_(std::move(fetch)) {
    if (!fetch_) {
        fetch_ = [](const std::string& url, std::string& body) {
            foundation::URLRequest request;
            request.url = url;
            request.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
            request.timeoutSeconds = 30;
            auto response = foundation::sendSynchronousRequest(request);
            if (!response.ok()) return false;
            body = std::move(response.body);
            return true;
        };
    }
}

// A command without a sender is nobody's own, even if an empty id were in the list.
bool WhiteBoardReplay::isOwn(const std::string& sender) const {
    if (sender.empty()) return false;
    return std::find(ownIds_.begin(), ownIds_.end(), sender) != ownIds_.end();
}

// Link of a picture that comes with a live command. Stored pictures have a different address,
// built by storedPictureLink. The name comes from outside, so both encode it before putting it
// into the URL.
std::string WhiteBoardReplay::pictureLink(const std::string& name) const {
    return webBase_ + "/Simple_Whiteboard/temp/" + foundation::urlEncode(name);
}

std::string WhiteBoardReplay::storedPictureLink(const std::string& name) const {
    return webBase_ + "/Simple_Whiteboard/service/datasync.php?dbuff=" + foundation::urlEncode(name) +
           "&RAPD=false";
}

// Sets the style, then draws the shape less its origin. Shared by live commands and stored lists.
void WhiteBoardReplay::shape(const WbShape& s, bool own) {
    // The remote style first, own commands included.
    target_.setLineWidthPartyy(s.width);
    target_.setRemoteColor(FileUtils::getColorFromHex(s.color));
    target_.setMLineMode(s.style);
    target_.setRemoteFill(s.fill);
    // Only the drawing is left out for one's own shape; the style above has been set, so the
    // remote style follows every shape in arrival order.
    if (own) return;
    // The origin is a move that the values already include. With origin (10, 10) a value pair
    // (110, 60) is drawn at (100, 50), and keepMoveOfLast then gets (10, 10).
    const double ox = s.originX, oy = s.originY;
    if (s.word == WbShapeWord::Brush || s.word == WbShapeWord::Eraser) {
        std::vector<std::string> xs, ys;
        xs.reserve(s.values.size() / 2);
        ys.reserve(s.values.size() / 2);
        // Steps by pairs; a last x without its y is dropped, so both lists have the same length.
        for (size_t i = 0; i + 1 < s.values.size(); i += 2) {
            xs.push_back(fixed6(s.values[i] - ox));
            ys.push_back(fixed6(s.values[i + 1] - oy));
        }
        target_.brushArrayX(xs, ys, s.word == WbShapeWord::Brush ? 1 : 2);
        // Without points there is no new shape the move could belong to, so it is not reported.
        if (!xs.empty() && (ox != 0 || oy != 0)) target_.keepMoveOfLast(ox, oy);
        return;
    }
    if (s.values.size() < 4) return;
    // Only the last two pairs count. Of six values the first pair is ignored, the second is the
    // start and the third the end.
    const size_t n = s.values.size();
    WbPoint from{s.values[n - 4] - ox, s.values[n - 3] - oy};
    WbPoint to{s.values[n - 2] - ox, s.values[n - 1] - oy};
    switch (s.word) {
    case WbShapeWord::Line:
        target_.drawLineFromPoint(from, to);
        break;
    case WbShapeWord::Rect:
        target_.drawRectFromPoint(from, to);
        break;
    case WbShapeWord::Circle:
        target_.drawCircleFromPoint(from, to);
        break;
    case WbShapeWord::Oval:
        target_.drawEllipseFromPoint(from, to);
        break;
    // Leaves before the move is reported, since nothing was drawn.
    default:
        return;
    }
    if (ox != 0 || oy != 0) target_.keepMoveOfLast(ox, oy);
}

// Runs for every sender, one's own commands included: the builders of undo, redo, move and paint
// change nothing on the local page themselves.
void WhiteBoardReplay::control(const WbControl& c) {
    const auto& v = c.values;
    switch (c.word) {
    case WbControlWord::Undo:
        target_.receiveUndo();
        break;
    case WbControlWord::Redo:
        target_.receiveRedo();
        break;
    case WbControlWord::Direct:
        // The flag is read and reset in one step, so a local scroll swallows one received scroll
        // and the next is followed again. Several local scrolls before it still swallow just one.
        if (localScroll_.exchange(false)) break;
        // Turns back the signs the scroll builder put on the offset. The zoom in the third value
        // is not used here.
        target_.setContentOffset(-v[0], -v[1]);
        break;
    case WbControlWord::Mark:
        if (v.size() >= 6) {
            // The first pair is an origin and is taken off both corners. The corners may come in
            // any order: 0, 0, 30, 40, 10, 20 gives a region at (10, 20) of size 20 x 20.
            const double x1 = v[2] - v[0], y1 = v[3] - v[1], x2 = v[4] - v[0], y2 = v[5] - v[1];
            WbRect r{std::min(x1, x2), std::min(y1, y2), 0, 0};
            r.width = std::max(x1, x2) - r.x;
            r.height = std::max(y1, y2) - r.y;
            target_.regionMark(r);
            markRect_ = r;
        } else if (v.size() >= 4) {
            WbPoint p{v[2] - v[0], v[3] - v[1]};
            target_.fingerMark(p);
            // A point has no extent, so it is remembered as a small 2 x 2 rectangle. markRect_
            // thus has one form for both kinds of mark.
            markRect_ = {p.x, p.y, 2, 2};
        } else {
            // Fewer than two pairs withdraw the mark. An all-zero rectangle is what tells the
            // target so.
            target_.regionMark(WbRect{});
            markRect_ = {};
        }
        break;
    case WbControlWord::Paint:
        target_.changeObjectProperties(c.index, FileUtils::getColorFromHex(c.color), c.width, c.fill,
                                       c.style);
        break;
    case WbControlWord::Move:
        target_.movingObject(c.index, v[0], v[1]);
        break;
    }
}

// Places a picture from a live command. atIndex is left at -1, so it goes after the objects
// already on the page; only the stored list gives a position.
void WhiteBoardReplay::image(const WbImage& m) {
    if (m.name.size() < 4) {
        TSK_DEBUG_WARN("whiteboard picture skipped: name \"%s\" too short", m.name.c_str());
        return;
    }
    WbPictureItem item;
    item.imageLink = pictureLink(m.name);
    item.documentId = m.at.document;
    item.pageIndex = m.at.page;
    item.imageName = m.name;
    item.isBackGround = m.background;
    item.imageX = wholeNumber(m.x);
    item.imageY = wholeNumber(m.y);
    item.imageWidth = wholeNumber(m.width);
    item.imageHeight = wholeNumber(m.height);
    target_.placePicture(item);
}

// Carries out one command. The result is false for a clear and true for everything else, also for
// a piece that is not ok, which is passed over without touching the target.
bool WhiteBoardReplay::apply(const WbPiece& piece) {
    if (!piece.ok) return true;
    const bool own = isOwn(piece.sender);
    const WbCommand& command = piece.command;
    if (auto* s = std::get_if<WbShape>(&command)) {
        // Handled before the sender matters and without setting a style: a clear empties the
        // canvas whoever sent it.
        if (s->word == WbShapeWord::Clear) {
            target_.clear();
            return false;
        }
        shape(*s, own);
    } else if (auto* t = std::get_if<WbText>(&command)) {
        if (!own)
            target_.addText(receivedText(t->text), FileUtils::getColorFromHex(t->color), t->x, t->y,
                            double(wholeNumber(t->size)), 0);
    } else if (auto* m = std::get_if<WbImage>(&command)) {
        if (!own) image(*m);
    } else if (auto* c = std::get_if<WbControl>(&command)) {
        control(*c);
    } else if (auto* n = std::get_if<WbNavigation>(&command)) {
        if (n->word == WbNavigationWord::Navi) {
            target_.processNavigationPage(n->at.document, n->at.page, n->drawIndex);
        } else {
            // The closing call belongs to the page-get as a whole. It follows a failed fetch too,
            // so a page change left pending is not held up by a missing list.
            processSynDataAtPageWithLink(n->link, n->at.document, n->at.page);
            target_.afterPageGet();
        }
    } else if (auto* p = std::get_if<WbPage>(&command)) {
        switch (p->word) {
        case WbPageWord::Page:
            target_.doNewPage();
            break;
        case WbPageWord::Paper:
            target_.processNewDocument(p->at.document, p->name, p->count);
            break;
        case WbPageWord::RemovePage:
            target_.removePage(p->at.document, p->at.page);
            break;
        }
    } else if (auto* w = std::get_if<WbSession>(&command)) {
        switch (w->word) {
        case WbSessionWord::Sim:
            if (!w->values.empty()) target_.showServerMessage(w->values[0]);
            break;
        case WbSessionWord::Message:
            // Other messages give no address and are ignored without a warning. One that has the
            // prefix but no http(s) address is logged and not opened.
            if (auto url = webOpenAddress(w->values)) {
                if (isWebAddress(*url))
                    target_.openWebPage(*url);
                else
                    TSK_DEBUG_WARN("whiteboard web page refused: \"%s\" is not an http(s) address",
                                   url->c_str());
            }
            break;
        case WbSessionWord::FileGet:
            target_.getDocumentPdfFileWithString(w->values);
            break;
        default:
            break; // membership words are the session's; coweb, jat and fin do nothing
        }
    }
    return true;
}

void WhiteBoardReplay::processSynDataAtPageWithLink(const std::string& link, const std::string& document,
                                                    int page) {
    std::string body;
    // The address is tested first, and the short circuit then keeps fetch_ from being called with
    // any other scheme.
    if (!isWebAddress(link) || !fetch_(link, body)) {
        TSK_DEBUG_WARN("whiteboard stored list not fetched from \"%s\"", link.c_str());
        // Done on failure as well, so the target sees the same opening and closing calls around an
        // empty list.
        target_.attachCurrentPage();
        return;
    }
    // Must come before the entries: it hands the current page's objects to the page view, and the
    // entries then draw on that page.
    target_.attachCurrentPage();
    replayStoredList(parseStoredList(body), document, page);
}

// Draws every entry without asking who made it, since stored entries carry no sender. Document and
// page are needed for the pictures, whose entries do not name them.
void WhiteBoardReplay::replayStoredList(const WbStoredList& list, const std::string& document, int page) {
    for (const auto& why : list.skipped)
        TSK_DEBUG_WARN("whiteboard stored list: %s", why.c_str());
    // Where the next object lands on the page: the objects the list has made since its last clear (a
    // clear takes those before it off every member's page, and a background is no object), less those
    // undone when it comes, as the canvas's cursor drops them.
    int position = 0, cursor = -1;
    // A cursor of -1 means no undo since the last clear. After three objects and one undo,
    // position is 3 and cursor 2; the next object drops the undone one, lands at 2, and leaves
    // both at 3.
    const auto made = [&] {
        if (cursor >= 0 && cursor < position) position = cursor;
        if (cursor >= 0) ++cursor;
        return position++;
    };
    for (const auto& e : list.entries) {
        switch (e.kind) {
        case WbStoredEntry::Kind::Text:
            target_.addText(receivedText(e.text.text), FileUtils::getColorFromHex(e.text.color), e.text.x,
                            e.text.y, e.text.size, 0);
            made();
            break;
        case WbStoredEntry::Kind::Image: {
            WbPictureItem item;
            item.imageLink = storedPictureLink(e.image.name);
            item.documentId = document;
            item.pageIndex = page;
            item.imageName = e.image.name;
            item.isBackGround = e.image.background;
            item.imageX = wholeNumber(e.image.x);
            item.imageY = wholeNumber(e.image.y);
            item.imageWidth = wholeNumber(e.image.width);
            item.imageHeight = wholeNumber(e.image.height);
            // A background takes no place among the objects. Counting it would shift the position
            // of every picture after it.
            if (!item.isBackGround) item.atIndex = made();
            target_.placePicture(item);
            break;
        }
        case WbStoredEntry::Kind::Undo:
            // The first undo starts the cursor behind the last object, then steps back over it. At
            // 0 nothing is left to undo and the cursor stays, though the target is still told.
            if (cursor < 0) cursor = position;
            if (cursor > 0) --cursor;
            target_.receiveUndo();
            break;
        case WbStoredEntry::Kind::Redo:
            // Moves only while undone objects remain. A redo with nothing undone leaves the count
            // alone.
            if (cursor >= 0 && cursor < position) ++cursor;
            target_.receiveRedo();
            break;
        case WbStoredEntry::Kind::Shape:
            if (e.shape.word == WbShapeWord::Clear) {
                target_.clear();
                // Positions begin again at 0, and the undos before the clear no longer matter.
                position = 0;
                cursor = -1;
            } else {
                // Passed as not own, so the shape is really drawn; on a page rebuilt from its list
                // one's own strokes have to come back too.
                shape(e.shape, false);
                made();
            }
            break;
        }
    }
}

} // namespace zavrel::whiteboard
