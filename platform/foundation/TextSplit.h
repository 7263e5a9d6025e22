// Cutting a text at a separator, as stored lists and received fields are written, and cutting a UTF-8
// text short without splitting a character.
#pragma once

#include <string>
#include <vector>

namespace zavrel::foundation {

// The parts of text between separators, empty ones included (an empty text gives one empty part).
std::vector<std::string> splitText(const std::string& text, char separator);

// The number of characters (code points) of a UTF-8 text.
size_t characterCount(const std::string& text);
// The first `count` characters of a UTF-8 text (all of it when it has no more).
std::string firstCharacters(const std::string& text, size_t count);
// A UTF-8 text in consecutive pieces of at most `maxBytes` each (at least 4), joined again they give
// the text. A piece ends after the last line break of its second half, else after the last space
// there, else between two characters, so that a long text can be laid out piece by piece in time
// linear in its length.
std::vector<std::string> textPieces(const std::string& text, size_t maxBytes);

} // namespace zavrel::foundation
