/*
 * Passes replayed whiteboard commands to a canvas model, directly or through the main run loop.
 * The driver half parses relay texts or a stored list into pieces and feeds them to the replay,
 * which calls back into the target.
 */
#include "whiteboard/canvas/CanvasReplay.h"

#include <memory>

#include "platform/foundation/RunLoop.h"

namespace zavrel::whiteboard {

CanvasReplayTarget::CanvasReplayTarget(CanvasModel& model, bool onMain)
    : model_(model), onMain_(onMain), alive_(std::make_shared<CanvasModel*>(&model)) {}

// Calls still queued on the main thread share this cell, find null in it and do nothing.
CanvasReplayTarget::~CanvasReplayTarget() {
    *alive_ = nullptr;
}

void CanvasReplayTarget::run(std::function<void(CanvasModel&)> f) {
    if (!onMain_) return f(model_);
    foundation::dispatchMain([alive = alive_, f = std::move(f)] {
        if (*alive) f(**alive);
    });
}

void CanvasReplayTarget::placePicture(const WbPictureItem& item) {
    auto picture = std::make_shared<WbPicture>();
    picture->file = FileUtils::mediaFilePath(item.imageName);
    const WbRect frame{double(item.imageX), double(item.imageY), double(item.imageWidth),
                       double(item.imageHeight)};
    const bool background = item.isBackGround;
    const int at = item.atIndex;
    run([=](CanvasModel& m) { m.addImagePath(picture, frame, background, at); });
}

CanvasReplay::CanvasReplay(CanvasModel& model, std::vector<std::string> ownIds)
    : target_(model),
      replay_(target_, "http://relay.invalid", [](const std::string&, std::string&) { return false; }) {
    replay_.setOwnIdentities(std::move(ownIds));
}

// A piece that does not parse is skipped and makes the result false; a piece the replay refuses
// ends the loop but leaves the result alone.
bool CanvasReplay::apply(std::string_view relayText) {
    bool ok = true;
    for (WbPiece& p : parseFrameText(relayText)) {
        if (!p.ok) {
            ok = false;
            continue;
        }
        if (!replay_.apply(p)) break;
    }
    return ok;
}

// Sender "peer" with command "X" becomes "frame>5>peer>4>X" and the two closing bytes.
bool CanvasReplay::applyCommand(const std::string& command, const std::string& sender) {
    return apply("frame>5>" + sender + ">" + std::to_string(sender.size()) + ">" + command + "\x03\x04");
}

void CanvasReplay::applyStoredList(std::string_view body) {
    replay_.replayStoredList(parseStoredList(body), "base", 1);
}

} // namespace zavrel::whiteboard
