#include "whiteboard/canvas/CanvasReplay.h"

#include <memory>

namespace zavrel::whiteboard {

void CanvasReplayTarget::placePicture(const WbPictureItem& item) {
    auto picture = std::make_shared<WbPicture>();
    picture->file = FileUtils::mediaFilePath(item.imageName);
    model_.addImagePath(
        picture,
        WbRect{double(item.imageX), double(item.imageY), double(item.imageWidth), double(item.imageHeight)},
        item.isBackGround, item.atIndex);
}

CanvasReplay::CanvasReplay(CanvasModel& model, std::vector<std::string> ownIds)
    : target_(model),
      replay_(target_, "http://relay.invalid", [](const std::string&, std::string&) { return false; }) {
    replay_.setOwnIdentities(std::move(ownIds));
}

bool CanvasReplay::apply(std::string_view relayText) {
    bool ok = true;
    int n = 0;
    for (auto piece : splitFrame(relayText)) {
        WbPiece p = parsePiece(piece, ++n);
        if (!p.ok) {
            ok = false;
            continue;
        }
        if (!replay_.apply(p)) break;
    }
    return ok;
}

bool CanvasReplay::applyCommand(const std::string& command, const std::string& sender) {
    return apply("frame>5>" + sender + ">" + std::to_string(sender.size()) + ">" + command + "\x03\x04");
}

void CanvasReplay::applyStoredList(std::string_view body) {
    replay_.replayStoredList(parseStoredList(body), "base", 1);
}

} // namespace zavrel::whiteboard
