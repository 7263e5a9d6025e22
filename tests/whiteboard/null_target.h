// A replay target that does nothing, for fuzzing and benchmarks.
#pragma once

#include "whiteboard/command/WbReplayTarget.h"

namespace wbtest {

// Every override ignores its arguments and only counts, so what a run exercises is the parsing and
// the replay in front of the target. The fuzz tests create this class directly, which requires an
// override for each pure virtual method of WbReplayTarget: add one there and it must be added here
// too, or they stop compiling. The aliases let the signatures be written without the long
// namespace and still match the base.
class NullTarget : public zavrel::whiteboard::WbReplayTarget {
public:
    using WbColor = zavrel::whiteboard::WbColor;
    using WbPoint = zavrel::whiteboard::WbPoint;
    using WbRect = zavrel::whiteboard::WbRect;
    // Goes up by one per call, whichever method it was, and starts at 0 with each new target. It
    // is a plain int without a lock, so calls have to come from one thread at a time.
    int calls = 0;
    void setLineWidthPartyy(double) override { ++calls; }
    void setRemoteColor(const WbColor&) override { ++calls; }
    void setMLineMode(int) override { ++calls; }
    void setRemoteFill(int) override { ++calls; }
    void drawLineFromPoint(const WbPoint&, const WbPoint&) override { ++calls; }
    void drawRectFromPoint(const WbPoint&, const WbPoint&) override { ++calls; }
    void drawCircleFromPoint(const WbPoint&, const WbPoint&) override { ++calls; }
    void drawEllipseFromPoint(const WbPoint&, const WbPoint&) override { ++calls; }
    void brushArrayX(const std::vector<std::string>&, const std::vector<std::string>&, int) override {
        ++calls;
    }
    void addText(const std::string&, const WbColor&, double, double, double, int) override { ++calls; }
    void clear() override { ++calls; }
    void receiveUndo() override { ++calls; }
    void receiveRedo() override { ++calls; }
    void movingObject(int, double, double) override { ++calls; }
    void changeObjectProperties(int, const WbColor&, double, int, int) override { ++calls; }
    void regionMark(const WbRect&) override { ++calls; }
    void fingerMark(const WbPoint&) override { ++calls; }
    void setContentOffset(double, double) override { ++calls; }
    void placePicture(const zavrel::whiteboard::WbPictureItem&) override { ++calls; }
    void removePage(const std::string&, int) override { ++calls; }
    void processNavigationPage(const std::string&, int, int) override { ++calls; }
    void processNewDocument(const std::string&, const std::string&, int) override { ++calls; }
    void openWebPage(const std::string&) override { ++calls; }
    void attachCurrentPage() override { ++calls; }
    void afterPageGet() override { ++calls; }
    void showServerMessage(const std::string&) override { ++calls; }
    void doNewPage() override { ++calls; }
    void getDocumentPdfFileWithString(const std::vector<std::string>&) override { ++calls; }
    void documentInformation(const std::string&) override { ++calls; }
};

} // namespace wbtest
