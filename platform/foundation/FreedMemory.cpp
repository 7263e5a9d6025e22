/*
 * Has glibc trim the heap, keeping no spare room on top.
 */
#include "platform/foundation/FreedMemory.h"

#include <malloc.h>

namespace zavrel::foundation {

void returnFreedMemory() {
    malloc_trim(0);
}

} // namespace zavrel::foundation
