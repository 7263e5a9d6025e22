#pragma once

namespace zavrel::foundation {

// Gives the pages the process has freed back to the system. The allocator returns only the free end
// of each heap by itself; what start-up or a closed screen freed in the middle stays resident until
// asked for. Takes a few milliseconds: for moments the user waits on nothing (after start-up, in the
// background).
void returnFreedMemory();

} // namespace zavrel::foundation
