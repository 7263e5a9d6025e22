// A toolbar that lets what is under it show through.
#pragma once

#include "platform/ui/Bars.h"

namespace zavrel::screens {

class TransparentToolbar : public ui::Toolbar {
public:
    TransparentToolbar();
    explicit TransparentToolbar(const ui::Rect& frame);
    void applyTranslucentBackground();
};

} // namespace zavrel::screens
