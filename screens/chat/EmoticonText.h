// Emoticon codes inside a chat text: finding them, splitting the text, and placing every piece.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace zavrel::screens::chat {

// One entry of the emoticon table: the code typed and the picture drawn for it.
struct Emoticon {
    std::string code;
    std::string image;
};
using EmoticonTable = std::vector<Emoticon>;

// A piece of a text: a plain run (emoticon < 0) or the code of table entry `emoticon`.
struct TextPiece {
    std::string text;
    int emoticon = -1;
    bool operator==(const TextPiece&) const = default;
};

// True when some code of the table occurs in the text.
bool checkEmotions(const std::string& text, const EmoticonTable& table);

// Plain runs and codes in order. At each step the code found earliest wins; at the same
// position the one listed first in the table.
std::vector<TextPiece> getImageRange(const std::string& text, const EmoticonTable& table);

// One drawn item: a picture (emoticon >= 0) or one character.
struct EmoticonGlyph {
    ui::Rect frame;
    std::string text;
    int emoticon = -1;
};

struct EmoticonTextLayout {
    ui::Rect frame; // inside the bubble's text view
    std::vector<EmoticonGlyph> glyphs;
};

// Size of one character in the bubble's font.
using MeasureCharacter = std::function<ui::Size(const std::string&)>;

// Every picture 18 x 18, every character its own size, rows of 19 wrapped at 270.
EmoticonTextLayout assembleMessage(const std::string& text, const EmoticonTable& table,
                                   const MeasureCharacter& measure);

} // namespace zavrel::screens::chat
