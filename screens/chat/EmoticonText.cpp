/*
 * Turns a chat text with emoticon codes into placed glyphs. assembleMessage cuts the text at line
 * breaks, has getImageRange split each line into plain runs and codes, and lays the pieces out
 * from left to right, measuring plain text one UTF-8 character at a time. checkEmotions only tells
 * whether a code occurs at all.
 */
#include "screens/chat/EmoticonText.h"

#include <algorithm>

#include "screens/chat/ChatStyle.h"

namespace zavrel::screens::chat {

namespace {

// Length of the UTF-8 sequence that starts with `lead`; a stray byte counts as one.
size_t sequenceLength(unsigned char lead) {
    // The lead byte gives the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4. Continuation bytes
    // (0x80 to 0xBF) and bytes from 0xF8 up give 1, so the caller moves on even in malformed text.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Whole characters, so a multi-byte letter is never cut into two labels.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        // A sequence cut off by the end of the text yields just the bytes that are left.
        const size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

} // namespace

bool checkEmotions(const std::string& text, const EmoticonTable& table) {
    return std::any_of(table.begin(), table.end(), [&](const Emoticon& e) {
        return !e.code.empty() && text.find(e.code) != std::string::npos;
    });
}

std::vector<TextPiece> getImageRange(const std::string& text, const EmoticonTable& table) {
    std::vector<TextPiece> pieces;
    size_t from = 0;
    while (from < text.size()) {
        size_t bestAt = std::string::npos;
        int best = -1;
        for (size_t i = 0; i < table.size(); ++i) {
            // An empty code would match at once with length zero, and the loop would never
            // advance.
            if (table[i].code.empty()) continue;
            const size_t at = text.find(table[i].code, from);
            // The strict comparison keeps the earlier table entry on a tie, and a code that is not
            // found (npos) never wins. With ":)" in the table, "a:)b" becomes "a", ":)" and "b".
            if (at < bestAt) {
                bestAt = at;
                best = static_cast<int>(i);
            }
        }
        if (best < 0) {
            pieces.push_back({text.substr(from), -1});
            break;
        }
        if (bestAt > from) pieces.push_back({text.substr(from, bestAt - from), -1});
        pieces.push_back({table[static_cast<size_t>(best)].code, best});
        from = bestAt + table[static_cast<size_t>(best)].code.size();
    }
    return pieces;
}

EmoticonTextLayout assembleMessage(const std::string& text, const EmoticonTable& table,
                                   const MeasureCharacter& measure) {
    using namespace style;
    EmoticonTextLayout out;
    double y = 0, overall = 0;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        const std::string line =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        double x = 0, top = y, w = 0;
        const auto place = [&](double width, double height, EmoticonGlyph glyph) {
            // Checked before placing, so an item that starts below 270 may stick out past it.
            // Fifteen pictures of 18 fill 270 exactly, and the sixteenth opens a new row at x = 0.
            if (x >= emoticonWrapWidth) {
                top += emoticonRowHeight;
                x = 0;
                w = emoticonWrapWidth;
            }
            glyph.frame = ui::Rect(x, top, width, height);
            out.glyphs.push_back(std::move(glyph));
            x += width;
            if (w < emoticonWrapWidth) w = x;
        };
        for (const TextPiece& piece : getImageRange(line, table)) {
            if (piece.emoticon >= 0) {
                place(emoticonSide, emoticonSide, {{}, piece.text, piece.emoticon});
                continue;
            }
            for (const std::string& c : characters(piece.text)) {
                const ui::Size size = measure(c);
                place(size.width, size.height, {{}, c, -1});
            }
        }
        // The widest line counts until one reaches 270, and from then on the width stays 270:
        // lines of 100 and 150 give 150, one of 275 gives 270.
        overall =
            (overall < emoticonWrapWidth && w < emoticonWrapWidth) ? std::max(overall, w) : emoticonWrapWidth;
        // An empty line takes a row of 19 too, so a text ending in a line break gets an empty last
        // row.
        y = top + emoticonRowHeight;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    out.frame = ui::Rect(emoticonOriginX, emoticonOriginY, overall, y);
    return out;
}

} // namespace zavrel::screens::chat
