// The general pasteboard: the desktop's clipboard.
#pragma once

#include <string>

namespace ui {

class Pasteboard {
public:
    static void setString(const std::string& text);
    // The clipboard's text now (empty when it holds none).
    static std::string string();
};

} // namespace ui
