#include "whiteboard/command/PathCell.h"

namespace zavrel::whiteboard {

int32_t PathCell::pathTypeForShapeWord(const std::string& word) {
    if (word == "line") return 1;
    if (word == "brush" || word == "eraser") return 2;
    if (word == "circle" || word == "oval") return 4;
    if (word == "rect") return 5;
    return 0;
}

} // namespace zavrel::whiteboard
