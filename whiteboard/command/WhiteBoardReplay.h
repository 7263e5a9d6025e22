// Replay of received whiteboard commands: each handler reads its typed command and calls the canvas,
// the page view, the documents or the screen through WbReplayTarget. Runs on the session's command
// strand, so the commands of the group are replayed one at a time, in arrival order.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "whiteboard/command/PathCell.h"
#include "whiteboard/command/WbCommand.h"
#include "whiteboard/command/WbReplayTarget.h"

namespace zavrel::whiteboard {

// One entry of a page's stored command list, in the layout it was sent without "draw", document and
// page: a drawing, or an undo or redo of the page's objects.
struct WbStoredEntry {
    enum class Kind { Shape, Text, Image, Undo, Redo } kind = Kind::Shape;
    WbShape shape; // at is left empty
    WbText text;
    WbImage image; // name: the picture's name on the web service
};

struct WbStoredList {
    std::vector<WbStoredEntry> entries;
    std::vector<std::string> skipped; // "entry N: why", for the log
};

// Reads a stored list: entries separated by ":", entry 0 not a command. An entry with fewer than two
// fields ends the list.
WbStoredList parseStoredList(std::string_view body);

// The received text of a command field that may be an object with one text member ({"t":"hi"}):
// unwrapped only then; backslash-u escapes decoded, the text kept as it came when they do not decode.
std::string receivedText(std::string_view field);

class WhiteBoardReplay {
public:
    // webBase: "http://" + the relay's host (its web service); fetch: a blocking GET returning the
    // body, or false.
    using Fetch = std::function<bool(const std::string& url, std::string& body)>;
    WhiteBoardReplay(WbReplayTarget& target, std::string webBase, Fetch fetch = {});

    // Identity of the signed-in user: a command whose header names it as sender is own, and own
    // drawings are not drawn again (the style of an own shape is still applied).
    void setOwnIdentities(std::vector<std::string> ids) { ownIds_ = std::move(ids); }
    bool isOwn(const std::string& sender) const;

    // Replays one received command. Returns false when the rest of its text must not run (a "clear").
    bool apply(const WbPiece& piece);

    // The page's stored list (of that document and page, from 1): fetched and replayed onto the page.
    void processSynDataAtPageWithLink(const std::string& link, const std::string& document, int page);
    void replayStoredList(const WbStoredList& list, const std::string& document, int page);

    // The user scrolled: the next received "direct" is skipped.
    // Any thread (the user's scroll is the main thread's, the replay the strand's).
    void setLocalScroll(bool v) { localScroll_ = v; }
    bool localScroll() const { return localScroll_; }
    // The last received mark; a 2 x 2 size means a point, zero none.
    WbRect markRect() const { return markRect_; }
    // The relay's web service ("http://host:port"), as the document information's address names it.
    // The strand's, as the replay.
    void setWebBase(std::string webBase) { webBase_ = std::move(webBase); }
    const std::string& webBase() const { return webBase_; }
    // The link of a picture kept by the relay, its name encoded.
    std::string pictureLink(const std::string& name) const;
    std::string storedPictureLink(const std::string& name) const;

private:
    void shape(const WbShape& s, bool own);
    void control(const WbControl& c);
    void image(const WbImage& m);

    WbReplayTarget& target_;
    std::string webBase_;
    Fetch fetch_;
    std::vector<std::string> ownIds_;
    std::atomic<bool> localScroll_{false};
    WbRect markRect_;
};

} // namespace zavrel::whiteboard
