#include "tests/support/heap_in_use.h"

#include <cstddef>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAVREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAVREL_SANITIZED 1
#endif
#endif

#ifdef ZAVREL_SANITIZED
// The sanitizers' runtimes have it (their header does not come with GCC).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zavrel::test {

long heapInUseKiB() {
#ifdef ZAVREL_SANITIZED
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 info = mallinfo2();
    return long((info.uordblks + info.hblkhd) / 1024);
#endif
}

} // namespace zavrel::test
