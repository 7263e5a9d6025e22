// What the program itself holds from the allocator, in every build.
#pragma once

namespace zavrel::test {

// KiB allocated by this process and not yet freed. Resident memory is no measure of the program's
// growth where a sanitizer runs: the address sanitizer keeps freed blocks in its quarantine and the
// thread sanitizer grows its own shadow and history as a call goes on, both counted in the resident
// pages. So under a sanitizer this is the sanitizer allocator's count of live user blocks, and in a
// plain build the C library's (blocks in use in its arenas and those it mapped apart).
long heapInUseKiB();

} // namespace zavrel::test
