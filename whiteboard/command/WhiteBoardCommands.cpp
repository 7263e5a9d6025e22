/*
 * Builds a command from a local action, turns it into text and hands it to the sink. Drawing and
 * control builders ask currentPage_ at the moment of the call, so a command stays tied to the page
 * shown then, even if it waits in the queue. Pictures take the sink's other call because their
 * bytes go along. Only clear and the withdrawal of a mark touch the local page, and the scroll
 * builder first tells its listener; the rest just send and return the command.
 */
#include "whiteboard/command/WhiteBoardCommands.h"

namespace zavrel::whiteboard {

// The sink is held by reference and must outlive this object. currentPage is called without a
// test, so it must be set.
WhiteBoardCommands::WhiteBoardCommands(WbCommandSink& sink, std::function<WbPageRef()> currentPage,
                                       WbLocalPage* local)
    : sink_(sink), currentPage_(std::move(currentPage)), local_(local) {}

// Common part of the drawn shapes. The texts become numbers by their leading part, in the order
// given. No origin is set here, so it keeps the default of WbShape.
WbShape WhiteBoardCommands::shape(WbShapeWord word, const std::vector<std::string>& values,
                                  const WbColor& color, double width, int style, int fillMode) {
    WbShape s;
    s.at = currentPage_();
    s.word = word;
    s.color = FileUtils::wireColor(color);
    s.width = width;
    s.fill = fillMode;
    s.style = style;
    for (const auto& v : values)
        s.values.push_back(leadingNumber(v));
    return s;
}

// The command is taken by value and returned after its text went out, so the caller gets exactly
// what was sent.
WbCommand WhiteBoardCommands::queue(WbCommand command) {
    sink_.sendQueueMessage(toText(command));
    return command;
}

// A line has no inside, so the fill mode is fixed at 0.
WbCommand WhiteBoardCommands::synDrawLine(const std::vector<std::string>& values, const WbColor& color,
                                          double width, int style) {
    return queue(shape(WbShapeWord::Line, values, color, width, style, 0));
}

WbCommand WhiteBoardCommands::synDrawRect(const std::vector<std::string>& values, const WbColor& color,
                                          double width, int style, int fillMode) {
    return queue(shape(WbShapeWord::Rect, values, color, width, style, fillMode));
}

WbCommand WhiteBoardCommands::synDrawCircle(const std::vector<std::string>& values, const WbColor& color,
                                            double width, int style, int fillMode) {
    return queue(shape(WbShapeWord::Circle, values, color, width, style, fillMode));
}

WbCommand WhiteBoardCommands::synDrawEllipse(const std::vector<std::string>& values, const WbColor& color,
                                             double width, int style, int fillMode) {
    return queue(shape(WbShapeWord::Oval, values, color, width, style, fillMode));
}

WbCommand WhiteBoardCommands::synBrush(const std::vector<std::string>& values, const WbColor& color,
                                       double width, int style) {
    WbShape s = shape(WbShapeWord::Brush, values, color, width, style, 0);
    // The values are x and y pairs: 1, 2, 3 becomes 1, 2, 3, 3. An odd size means at least one
    // value, so back() has something to read; an empty list passes unchanged.
    if (s.values.size() % 2 == 1) s.values.push_back(s.values.back());
    return queue(std::move(s));
}

// The caller gives only the path. Colour, width 20, style and fill are fixed here, whatever the
// user has chosen for drawing.
WbCommand WhiteBoardCommands::synERASE(const std::vector<std::string>& values) {
    WbShape s = shape(WbShapeWord::Eraser, values, WbColor::rgb(1, 0, 0), 20, 0, 0);
    return queue(std::move(s));
}

// Only page and word are set; a clear needs no values or style.
WbCommand WhiteBoardCommands::clear() {
    WbShape s;
    s.at = currentPage_();
    s.word = WbShapeWord::Clear;
    WbCommand sent = queue(std::move(s));
    if (local_) local_->clear();
    return sent;
}

WbCommand WhiteBoardCommands::synUndoControl() {
    WbControl c;
    c.at = currentPage_();
    c.word = WbControlWord::Undo;
    return queue(std::move(c));
}

WbCommand WhiteBoardCommands::synRedoControl() {
    WbControl c;
    c.at = currentPage_();
    c.word = WbControlWord::Redo;
    return queue(std::move(c));
}

// The index names the object by its place in the page's list, and x and y are the distance to move
// it.
WbCommand WhiteBoardCommands::synMoving(int index, double x, double y) {
    WbControl c;
    c.at = currentPage_();
    c.word = WbControlWord::Move;
    c.index = index;
    c.values = {x, y};
    return queue(std::move(c));
}

WbCommand WhiteBoardCommands::synMarker(const std::vector<std::string>* values) {
    WbControl c;
    c.at = currentPage_();
    c.word = WbControlWord::Mark;
    if (values) {
        // The replay takes the first pair off every later one, so a zero pair is put in front to
        // keep the points as they are. One point makes 4 values and is read as a finger mark; two
        // points make 6 and are read as a region. Without a list the command goes out empty, which
        // the replay reads as a withdrawal.
        c.values = {0.0, 0.0};
        for (const auto& v : *values)
            c.values.push_back(leadingNumber(v));
    } else if (local_) {
        local_->regionMark(WbRect{});
    }
    return queue(std::move(c));
}

// Only colour and width are given by the caller; fill and style go out with the defaults of
// WbControl.
WbCommand WhiteBoardCommands::synEditProperties(const WbColor& color, double width, int index) {
    WbControl c;
    c.at = currentPage_();
    c.word = WbControlWord::Paint;
    c.index = index;
    c.color = FileUtils::wireColor(color);
    c.width = width;
    return queue(std::move(c));
}

WbCommand WhiteBoardCommands::scrollViewDidEndDragging(double contentOffsetX, double contentOffsetY,
                                                       double zoomScale) {
    if (onLocalScroll_) onLocalScroll_();
    WbControl c;
    c.at = currentPage_();
    c.word = WbControlWord::Direct;
    // The signs are turned here and turned back by the replay: an offset of 120 travels as -120
    // and is set as 120 there.
    c.values = {-contentOffsetX, -contentOffsetY, zoomScale};
    return queue(std::move(c));
}

WbCommand WhiteBoardCommands::synDrawText(const std::string& text, const WbColor& color, double x, double y,
                                          double size) {
    WbText t;
    t.at = currentPage_();
    t.x = x;
    t.y = y;
    t.color = FileUtils::wireColor(color);
    t.size = size;
    t.text = text;
    return queue(std::move(t));
}

// The bytes travel beside the text, not in it. The command is returned without a name, as none is
// set here.
WbCommand WhiteBoardCommands::synDrawImage(bool background, const WbRect& frame, const std::string& bytes) {
    WbImage m;
    m.at = currentPage_();
    m.background = background;
    m.x = frame.x;
    m.y = frame.y;
    m.width = frame.width;
    m.height = frame.height;
    sink_.sendQueueImage(toText(m), bytes);
    return m;
}

// No current page is asked for: the document and page are left empty, as in newDocument.
WbCommand WhiteBoardCommands::newPage() {
    return queue(WbPage{WbPageWord::Page, {}, 1, {}});
}

WbCommand WhiteBoardCommands::newDocument() {
    return queue(WbPage{WbPageWord::Paper, {}, 4, "noname"});
}

// The target page comes from the caller, not from currentPage_, since it is usually not the one
// shown. The same holds for pageGet.
WbCommand WhiteBoardCommands::navigate(const std::string& document, int page) {
    return queue(WbNavigation{WbNavigationWord::Navi, {document, page}, 0, {}});
}

WbCommand WhiteBoardCommands::pageGet(const std::string& document, int page) {
    return queue(WbNavigation{WbNavigationWord::PageGet, {document, page}, 0, {}});
}

} // namespace zavrel::whiteboard
