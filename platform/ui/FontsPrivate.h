// Private: the mapping of font names onto the fonts the layer ships.
#pragma once

#include <QFont>

#include "platform/ui/Font.h"

namespace ui {

struct ResolvedFont {
    const char* family;
    bool bold;
    bool italic;
};

// The shipped family and style a font name stands for ("HelveticaNeue-Bold" is the sans in bold).
ResolvedFont resolveFont(const Font& font);
// Whether every shipped font file was found and loaded.
bool shippedFontsLoaded();

} // namespace ui
