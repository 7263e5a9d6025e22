// Cutting a text at a separator, as stored lists and received fields are written.
#pragma once

#include <string>
#include <vector>

namespace zavrel::foundation {

// The parts of text between separators, empty ones included (an empty text gives one empty part).
std::vector<std::string> splitText(const std::string& text, char separator);

} // namespace zavrel::foundation
