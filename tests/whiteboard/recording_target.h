// A replay target that writes down every call as a line of text, for tests of the replay and the
// session. Calls may come from the session's strand while the test reads: the log is guarded.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "whiteboard/command/FileUtils.h"
#include "whiteboard/command/WbCommand.h"
#include "whiteboard/command/WbReplayTarget.h"

namespace wbtest {

using namespace zavrel::whiteboard;

// Channels are fractions of 1, scaled to 255 and written without decimals: red 1, green 0.2 and
// blue 0 read as rgb(255,51,0).
inline std::string colorText(const WbColor& c) {
    return "rgb(" + formatFixed(c.red * 255, 0) + "," + formatFixed(c.green * 255, 0) + "," +
           formatFixed(c.blue * 255, 0) + ")";
}
// One decimal is kept, so points that differ by less than a tenth may read the same in the log.
inline std::string pt(const WbPoint& p) {
    return formatFixed(p.x, 1) + "," + formatFixed(p.y, 1);
}
// Writes the origin and then the size, not two corners as the drawing calls do.
inline std::string rectText(const WbRect& r) {
    return formatFixed(r.x, 1) + "," + formatFixed(r.y, 1) + " " + formatFixed(r.width, 1) + "x" +
           formatFixed(r.height, 1);
}
// An empty list gives an empty text. Items are not quoted, so {"a b"} and {"a", "b"} both give "a
// b".
inline std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? " " : "") + v[i];
    return out;
}

// Each override turns its arguments into one line and hands it to add, so the log keeps the calls
// in the order they took the lock. Tests compare whole lines: changing a word, a space or the
// number of decimals here changes what they must expect.
class RecordingTarget : public WbReplayTarget {
public:
    // Returns a copy made under the lock, so the caller can walk it while further calls are being
    // recorded.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    bool has(const std::string& call) const {
        std::lock_guard lock(mutex_);
        for (const auto& c : calls_)
            if (c == call) return true;
        return false;
    }
    // Counts exact matches, each comparison adding 0 or 1. The number holds for the moment of the
    // call; a running session may add more.
    size_t count(const std::string& call) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const auto& c : calls_)
            n += c == call;
        return n;
    }
    // Called after each documentInformation (the documents would synchronise and go live).
    std::function<void(const std::string&)> onDocumentInformation;

    void setLineWidthPartyy(double w) override { add("width " + formatFixed(w, 1)); }
    void setRemoteColor(const WbColor& c) override { add("color " + colorText(c)); }
    void setMLineMode(int s) override { add("style " + std::to_string(s)); }
    void setRemoteFill(int f) override { add("fill " + std::to_string(f)); }
    void drawLineFromPoint(const WbPoint& a, const WbPoint& b) override {
        add("line " + pt(a) + " " + pt(b));
    }
    void drawRectFromPoint(const WbPoint& a, const WbPoint& b) override {
        add("rect " + pt(a) + " " + pt(b));
    }
    void drawCircleFromPoint(const WbPoint& a, const WbPoint& b) override {
        add("circle " + pt(a) + " " + pt(b));
    }
    void drawEllipseFromPoint(const WbPoint& a, const WbPoint& b) override {
        add("oval " + pt(a) + " " + pt(b));
    }
    // The coordinates stay the strings they came as, without parsing or rounding. The two lists
    // are joined separately, so lists of unequal length show up: mode 1 with {"1", "2"} and {"3"}
    // gives brush 1 x[1 2] y[3].
    void brushArrayX(const std::vector<std::string>& xs, const std::vector<std::string>& ys,
                     int mode) override {
        add("brush " + std::to_string(mode) + " x[" + join(xs) + "] y[" + join(ys) + "]");
    }
    // The text goes between the quotes as it is; a quote or line break inside it is not escaped.
    void addText(const std::string& text, const WbColor& c, double x, double y, double size,
                 int font) override {
        add("text \"" + text + "\" " + colorText(c) + " " + formatFixed(x, 1) + "," + formatFixed(y, 1) +
            " size " + formatFixed(size, 1) + " font " + std::to_string(font));
    }
    void clear() override { add("clear"); }
    void receiveUndo() override { add("undo"); }
    void receiveRedo() override { add("redo"); }
    void movingObject(int i, double x, double y) override {
        add("move " + std::to_string(i) + " " + formatFixed(x, 1) + "," + formatFixed(y, 1));
    }
    // The fill comes before the style, both as bare numbers, so swapping them would go unnoticed
    // whenever they are equal.
    void changeObjectProperties(int i, const WbColor& c, double w, int fill, int style) override {
        add("paint " + std::to_string(i) + " " + colorText(c) + " " + formatFixed(w, 1) + " " +
            std::to_string(fill) + " " + std::to_string(style));
    }
    void regionMark(const WbRect& r) override { add("region " + rectText(r)); }
    void fingerMark(const WbPoint& p) override { add("finger " + pt(p)); }
    void setContentOffset(double x, double y) override {
        add("offset " + formatFixed(x, 1) + "," + formatFixed(y, 1));
    }
    void placePicture(const WbPictureItem& i) override {
        add("picture " + i.imageLink + " " + i.documentId + "/" + std::to_string(i.pageIndex) + " " +
            (i.isBackGround ? "bg" : "fg") + " " + std::to_string(i.imageX) + "," + std::to_string(i.imageY) +
            " " + std::to_string(i.imageWidth) + "x" + std::to_string(i.imageHeight) + " at " +
            std::to_string(i.atIndex));
    }
    void removePage(const std::string& d, int p) override {
        add("removepage " + d + "/" + std::to_string(p));
    }
    void processNavigationPage(const std::string& d, int p, int i) override {
        add("navi " + d + "/" + std::to_string(p) + " " + std::to_string(i));
    }
    void processNewDocument(const std::string& d, const std::string& n, int pages) override {
        add("paper " + d + " \"" + n + "\" " + std::to_string(pages));
    }
    void openWebPage(const std::string& url) override { add("web " + url); }
    void attachCurrentPage() override { add("attach"); }
    void afterPageGet() override { add("afterpageget"); }
    void showServerMessage(const std::string& m) override { add("sim " + m); }
    void doNewPage() override { add("newpage"); }
    void getDocumentPdfFileWithString(const std::vector<std::string>& v) override {
        add("fileget " + join(v));
    }
    void documentInformation(const std::string& json) override {
        add("docinfo " + json);
        // Runs after add has released the lock, so the hook may read the log itself; std::mutex is
        // not recursive and must not be locked twice by one thread. The hook is not guarded, so
        // set it before calls can arrive.
        if (onDocumentInformation) onDocumentInformation(json);
    }

private:
    // The line is built by the caller before the lock is taken, which is then held only for the
    // append.
    void add(std::string s) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(s));
    }
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_; // guards calls_
    std::vector<std::string> calls_;
};

} // namespace wbtest
