#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/FreedMemory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

long residentAnonymousKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "RssAnon:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        std::getline(status, key);
    }
    return -1;
}

// Small blocks freed below one still held: the allocator cannot shrink its heap past the held one,
// so without being asked the freed pages stay resident.
TEST(FreedMemory, PagesFreedInTheMiddleOfTheHeapLeaveTheProcess) {
    if (kOwnAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
    constexpr size_t kBlocks = 64 * 1024;
    constexpr size_t kBlockSize = 512; // well under the size the allocator maps on its own
    std::vector<char*> blocks(kBlocks);
    for (char*& block : blocks) {
        block = static_cast<char*>(std::malloc(kBlockSize));
        block[0] = block[kBlockSize - 1] = 1;
    }
    char* held = static_cast<char*>(std::malloc(kBlockSize));
    held[0] = 1;
    for (char* block : blocks)
        std::free(block);

    const long before = residentAnonymousKiB();
    zavrel::foundation::returnFreedMemory();
    const long after = residentAnonymousKiB();
    std::free(held);

    ASSERT_GT(before, 0);
    // 32 MiB were freed; most of their pages go.
    EXPECT_LT(after, before - 16 * 1024) << "before " << before << " KiB, after " << after << " KiB";
}

} // namespace
