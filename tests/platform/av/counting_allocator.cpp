/*
 * Keeps two process-wide tallies of heap allocation calls: one of all, one of those made while
 * inRealtimeSection() holds. Under a sanitizer a hook in its runtime feeds them; otherwise the
 * allocation functions are defined here, count first and forward to glibc's __libc_ entry points.
 * Frees are not counted. The tallies are never reset, so a test compares readings taken before and
 * after the code it measures.
 */
#include "tests/platform/av/counting_allocator.h"

#include <atomic>
#include <cstddef>

#include "platform/av/RealtimeSection.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAVREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZAVREL_SANITIZED 1
#endif
#endif

namespace {
std::atomic<long> g_realtime{0};
std::atomic<long> g_all{0};

void count() {
    // Nothing here may allocate: malloc itself calls this, so it would recurse without end.
    g_all.fetch_add(1, std::memory_order_relaxed);
    if (zavrel::av::inRealtimeSection()) g_realtime.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

namespace zavrel_test {
long realtimeAllocations() {
    return g_realtime.load();
}
long allAllocations() {
    return g_all.load();
}
} // namespace zavrel_test

#ifdef ZAVREL_SANITIZED
// The sanitizer runtimes export this hook; GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void on_malloc(const volatile void*, size_t) {
    count();
}
void on_free(const volatile void*) {}
// Runs during static initialization, so allocations made before it go uncounted in a sanitized
// build.
const bool g_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
} // namespace
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    count();
    void* p = __libc_memalign(alignment, size);
    // posix_memalign returns its error code and leaves *out untouched.
    if (!p) return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif
