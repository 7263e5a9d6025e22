// The whiteboard's text command language as a typed codec. A command is one of seven kinds; one table
// per command word (word, kind, fixed field count) drives both toText and the parsers, so the builder
// and the reader cannot drift apart.
//
// Texts are ">"-separated fields without quoting: a ">" inside a value splits it (kept so: every
// client of the group reads the texts that way). Relay frames prefix each command with
// "frame>5>" sender ">" length ">" and end it with 04, drawing commands relayed from a peer with 03 04.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zavrel::whiteboard {

// The page a drawing command applies to: document id ("base" for the group's own whiteboard) and the
// page number counted from 1.
struct WbPageRef {
    std::string document = "base";
    int page = 1;
    bool operator==(const WbPageRef&) const = default;
};

enum class WbShapeWord { Line, Rect, Circle, Oval, Brush, Eraser, Clear };

// "draw>doc>page>shape>word>ox>oy>colour>width>fill>style>count>values...>"
struct WbShape {
    WbPageRef at;
    WbShapeWord word = WbShapeWord::Line;
    double originX = 0, originY = 0;
    int32_t color = 0; // signed 0xFFRRGGBB
    double width = 0;
    int fill = 0;
    int style = 0;
    std::vector<double> values; // x, y alternately
    bool operator==(const WbShape&) const = default;
};

// "draw>doc>page>text>x>y>colour>size>true>10>text>"
struct WbText {
    WbPageRef at;
    double x = 0, y = 0;
    int32_t color = 0;
    double size = 0;
    std::string text; // written with wbFieldValue: a ">" of its own would cut it on the way
    bool operator==(const WbText&) const = default;
};

// "draw>doc>page>img>data>fg|bg>x>y>width>height>"; a received one also names the relay's picture.
struct WbImage {
    WbPageRef at;
    bool background = false;
    double x = 0, y = 0, width = 0, height = 0;
    std::string name; // received only: the picture's name on the relay's web service
    bool operator==(const WbImage&) const = default;
};

enum class WbControlWord { Undo, Redo, Move, Mark, Paint, Direct };

// "draw>doc>page>control>word>..." in the same layout in both directions.
//   move:   index, values {x, y}
//   mark:   values {origin x, origin y, x, y[, x2, y2]}, or none when the mark is withdrawn
//   paint:  index, color, width, fill, style
//   direct: values {minus offset x, minus offset y, zoom}
struct WbControl {
    WbPageRef at;
    WbControlWord word = WbControlWord::Undo;
    int index = 0;
    int32_t color = 0;
    double width = 0;
    int fill = 0;
    int style = 0;
    std::vector<double> values;
    bool operator==(const WbControl&) const = default;
};

enum class WbNavigationWord { Navi, PageGet };

// Sent "navi>doc>page>" and "pageget>doc>page>"; the relay's "navi" adds the draw index, its "pageget"
// the link of the page's stored command list.
struct WbNavigation {
    WbNavigationWord word = WbNavigationWord::Navi;
    WbPageRef at;
    int drawIndex = 0;
    std::string link;
    bool operator==(const WbNavigation&) const = default;
};

enum class WbPageWord { Page, Paper, RemovePage };

// Sent "page>1>" (add a page) and "paper>4>name>" (a new document); received "paper>doc>count>
// {"name":...}" and "draw>doc>page>R>removepage>".
struct WbPage {
    WbPageWord word = WbPageWord::Page;
    WbPageRef at; // paper: the new document and its page count; removepage: the page removed
    int count = 1;
    std::string name;
    bool operator==(const WbPage&) const = default;
};

enum class WbSessionWord {
    RegisterGroup,
    SyncData,
    GroupSwitch,
    Sim,
    Message,
    CoWeb,
    Jat,
    Fin,
    FileGet,
    KeepAlive,
    UnregisterGroup,
    Unregister
};

// Membership and relay texts, their fields after the word kept as text (end bytes cut):
// register_group (the JSON sent, "Retry" or an acceptance received), sync_data (the URL),
// sgroup_switch (host, port), sim (a message), message (two fields, then "web_open:" URL), fileget
// (document id, page count, file list), "KT>" keep-alive, "unregister_group>OK?", "unregister>OK?".
struct WbSession {
    WbSessionWord word = WbSessionWord::RegisterGroup;
    std::vector<std::string> values;
    bool operator==(const WbSession&) const = default;
};

using WbCommand = std::variant<WbShape, WbText, WbImage, WbControl, WbNavigation, WbPage, WbSession>;

// Which side wrote a command: the client (sent layout) or the relay (its inserted field after the page
// number in shape, text, img and removepage; the picture's name; navi's draw index).
enum class WbLayout { Sent, Received };

// The words of the language.
const char* shapeWordText(WbShapeWord word);
const char* controlWordText(WbControlWord word);

// The client's text of a command (sent layout). Values are written as the protocol fixes them
// ("%.1f" points and widths, "%.5f" text positions, "%f" frames and scroll values).
std::string toText(const WbCommand& command);

struct WbParse {
    bool ok = false;
    WbCommand command;
    std::string error; // why the text was refused, when !ok
};

// Reads one command (the fields after a relay header, end bytes cut) in the given layout.
WbParse parseCommand(std::string_view text, WbLayout layout);

struct WbPiece {
    bool ok = false;
    std::string sender; // the header's sender id
    WbCommand command;
    std::string error; // "piece N: ..." when !ok
};

// Cuts a received text into pieces: each is the text up to and including the next 04, the last one
// the rest (maybe without an end byte). Views into the argument.
std::vector<std::string_view> splitFrame(std::string_view text);

// Reads one piece of a relay frame text ("frame>5>sender>len>command" + 04 or 03 04); number is its
// position in the text, counted from 1, for the refusal message.
WbPiece parsePiece(std::string_view piece, int number);

// Reads every piece of a received text. The relay wraps a member's command as it comes, framing bytes
// and all, so a relay's own command (ended by 04 alone) after a member's (ended by 03 04) in one text
// can only be bytes that member wrote: it is refused, and so is a piece with no header.
std::vector<WbPiece> parseFrameText(std::string_view text);

// A value as it may go out in a field: ">" would split it, so it goes as "›" (a look-alike), and
// the framing bytes 03 and 04 are left out. What the sender draws of its own text is this too.
std::string wbFieldValue(std::string_view value);

// Fields of a text split at every ">" (no escaping).
std::vector<std::string_view> splitFields(std::string_view text);
// The same into `out` (cleared first), so a loop over many texts reuses one vector.
void splitFieldsInto(std::string_view text, std::vector<std::string_view>& out);
// The leading decimal number of a field, 0 when there is none (the protocol's rule for values), infinity
// when it is beyond any double.
double leadingNumber(std::string_view field);
// The leading integer of a field read as a 32-bit value, 0 when there is none.
int32_t leadingInt(std::string_view field);
// The value cut toward zero to an int, held to the int's range (0 for NaN).
int wholeNumber(double value);
// Fixed-point text with the given decimals, whatever the process's locale.
std::string formatFixed(double value, int decimals);

} // namespace zavrel::whiteboard
