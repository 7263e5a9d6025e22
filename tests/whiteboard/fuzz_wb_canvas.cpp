// Relay texts through the parser and the replay into a page's model; the model must stay sound after
// every piece. The first byte picks the local tool and fill, which received drawing must not borrow.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "whiteboard/canvas/CanvasModel.h"
#include "whiteboard/canvas/CanvasReplay.h"

using namespace zavrel::whiteboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CanvasModel model;
    model.setPaintMode(data[0] % 14);
    model.setFillMode((data[0] >> 4) % 3);
    const int mode = model.mPaintMode(), fill = model.mFillMode();
    CanvasReplay replay(model, {"alice"});
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (auto piece : splitFrame(text)) {
        replay.apply(piece);
        const std::string problem = model.checkConsistency();
        if (!problem.empty()) {
            std::fprintf(stderr, "inconsistent: %s\n", problem.c_str());
            abort();
        }
        if (model.mPaintMode() != mode || model.mFillMode() != fill) abort();
    }
    // Undo and redo over whatever the page holds, then a selection and an edit.
    for (int i = 0; i < 3; ++i)
        model.receiveUndo();
    model.receiveRedo();
    model.getObjectBounds({10, 10});
    model.editLineWidth(4);
    if (const std::string problem = model.checkConsistency(); !problem.empty()) {
        std::fprintf(stderr, "inconsistent at the end: %s\n", problem.c_str());
        abort();
    }
    (void)model.summary();
    return 0;
}
