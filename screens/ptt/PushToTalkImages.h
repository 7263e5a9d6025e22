// The pictures of the hold-to-talk button ("holdtotald1.png" at rest, "holdtotalk.png" held): the
// resource when one is installed, else drawn here.
#pragma once

#include "platform/ui/Image.h"

namespace zavrel::ptt {

ui::Image holdToTalkImage(bool held);

} // namespace zavrel::ptt
