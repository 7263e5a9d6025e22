/*
 * Writes each replayed call as one line of text and hands it to the line_ function. Small helpers
 * give numbers, points, colours and lists one form throughout, and the methods only put words
 * around them. No page state is kept, so a line tells what was asked for and not what it changed.
 * The document information also triggers a callback, after its line is out.
 */
#include "whiteboard/command/WbLogTarget.h"

#include "whiteboard/command/WbCommand.h"

namespace zavrel::whiteboard {

namespace {

// One decimal keeps the trace short; it is for reading, not for rebuilding a drawing from it.
std::string n1(double v) {
    return formatFixed(v, 1);
}
std::string pt(const WbPoint& p) {
    return "(" + n1(p.x) + ", " + n1(p.y) + ")";
}
std::string hex(const WbColor& c) {
    return FileUtils::hexStringFromUIColor(c);
}
// Joins with single spaces and none at the end. An empty list gives an empty text, so a brush
// without points logs as "x [] y []".
std::string list(const std::vector<std::string>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? " " : "") + v[i];
    return out;
}

} // namespace

// The replay sets width, colour, line style and fill before each shape, so a drawn shape shows up
// as four style lines followed by its own.
void WbLogTarget::setLineWidthPartyy(double w) {
    line_("style: width " + n1(w));
}
void WbLogTarget::setRemoteColor(const WbColor& c) {
    line_("style: colour " + hex(c));
}
void WbLogTarget::setMLineMode(int s) {
    line_("style: line style " + std::to_string(s));
}
void WbLogTarget::setRemoteFill(int f) {
    line_("style: fill " + std::to_string(f));
}
void WbLogTarget::drawLineFromPoint(const WbPoint& a, const WbPoint& b) {
    line_("line " + pt(a) + " to " + pt(b));
}
void WbLogTarget::drawRectFromPoint(const WbPoint& a, const WbPoint& b) {
    line_("rectangle " + pt(a) + " to " + pt(b));
}
void WbLogTarget::drawCircleFromPoint(const WbPoint& a, const WbPoint& b) {
    line_("circle " + pt(a) + " to " + pt(b));
}
void WbLogTarget::drawEllipseFromPoint(const WbPoint& a, const WbPoint& b) {
    line_("ellipse " + pt(a) + " to " + pt(b));
}
// Any mode but 2 is logged as a brush. The coordinates arrive as text and are printed as they
// came, so they keep more decimals than the points of other shapes.
void WbLogTarget::brushArrayX(const std::vector<std::string>& xs, const std::vector<std::string>& ys,
                              int mode) {
    line_(std::string(mode == 2 ? "eraser" : "brush") + " x [" + list(xs) + "] y [" + list(ys) + "]");
}
// The font number is accepted but not printed.
void WbLogTarget::addText(const std::string& t, const WbColor& c, double x, double y, double size, int) {
    line_("text \"" + t + "\" at " + pt({x, y}) + " size " + n1(size) + " colour " + hex(c));
}
void WbLogTarget::clear() {
    line_("clear");
}
void WbLogTarget::receiveUndo() {
    line_("undo");
}
void WbLogTarget::receiveRedo() {
    line_("redo");
}
// The pair is a distance to move by, not a position, though it is printed in the form of a point.
void WbLogTarget::movingObject(int i, double x, double y) {
    line_("move object " + std::to_string(i) + " by " + pt({x, y}));
}
void WbLogTarget::changeObjectProperties(int i, const WbColor& c, double w, int fill, int style) {
    line_("restyle object " + std::to_string(i) + ": colour " + hex(c) + " width " + n1(w) + " fill " +
          std::to_string(fill) + " style " + std::to_string(style));
}
// An all-zero rectangle is how the replay withdraws a mark. All four values must be 0: an empty
// rectangle at (5, 5) still logs as a region.
void WbLogTarget::regionMark(const WbRect& r) {
    line_(r.width == 0 && r.height == 0 && r.x == 0 && r.y == 0
              ? std::string("mark withdrawn")
              : "mark region " + pt({r.x, r.y}) + " size " + n1(r.width) + " x " + n1(r.height));
}
void WbLogTarget::fingerMark(const WbPoint& p) {
    line_("mark point " + pt(p));
}
void WbLogTarget::setContentOffset(double x, double y) {
    line_("scroll to " + pt({x, y}));
}
// The position is widened to double only to share the point format, so x 10 prints as 10.0 while
// the size stays whole.
void WbLogTarget::placePicture(const WbPictureItem& i) {
    line_(std::string(i.isBackGround ? "background " : "picture ") + i.imageLink + " on " + i.documentId +
          " page " + std::to_string(i.pageIndex) + " at " + pt({double(i.imageX), double(i.imageY)}) +
          " size " + std::to_string(i.imageWidth) + " x " + std::to_string(i.imageHeight));
}
void WbLogTarget::removePage(const std::string& d, int p) {
    line_("remove page " + std::to_string(p) + " of " + d);
}
// The draw index is left out of the line.
void WbLogTarget::processNavigationPage(const std::string& d, int p, int) {
    line_("show page " + std::to_string(p) + " of " + d);
}
void WbLogTarget::processNewDocument(const std::string& d, const std::string& name, int pages) {
    line_("new document " + d + " \"" + name + "\" of " + std::to_string(pages) + " page(s)");
}
void WbLogTarget::openWebPage(const std::string& url) {
    line_("web page " + url);
}
// Together with afterPageGet this frames the lines of a stored list. When the list could not be
// fetched both lines still come, with nothing between them.
void WbLogTarget::attachCurrentPage() {
    line_("stored page list:");
}
void WbLogTarget::afterPageGet() {
    line_("end of stored page list");
}
void WbLogTarget::showServerMessage(const std::string& m) {
    line_("message from server: " + m);
}
void WbLogTarget::doNewPage() {
    line_("new page");
}
void WbLogTarget::getDocumentPdfFileWithString(const std::vector<std::string>& v) {
    line_("document files " + list(v));
}
// The line goes out before the callback, so whatever the callback sets off is logged after it. The
// callback is optional, and calling an empty std::function would throw, hence the test.
void WbLogTarget::documentInformation(const std::string& json) {
    line_("documents " + json);
    if (onDocumentInformation) onDocumentInformation();
}

} // namespace zavrel::whiteboard
