#include "tests/support/heap_in_use.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using zavrel::test::heapInUseKiB;

// The measure follows the program's own blocks in this build, whatever build it is: many small
// blocks (kept in the allocator's arenas) and one large one (mapped apart), counted while held and
// no longer once freed.
TEST(HeapInUse, CountsTheBlocksTheProgramHoldsAndNoLongerThoseItFreed) {
    struct Shape {
        const char* name;
        size_t blocks, bytes;
    };
    for (const Shape& shape : {Shape{"small blocks", 16384, 1024}, Shape{"one large block", 1, 16u << 20}}) {
        SCOPED_TRACE(shape.name);
        const long heldKiB = long(shape.blocks * shape.bytes / 1024);
        const long before = heapInUseKiB();
        std::vector<std::unique_ptr<char[]>> held;
        for (size_t i = 0; i < shape.blocks; ++i) {
            held.emplace_back(new char[shape.bytes]);
            std::memset(held.back().get(), int(i), shape.bytes);
        }
        const long holding = heapInUseKiB();
        EXPECT_GE(holding - before, heldKiB);
        EXPECT_LE(holding - before, heldKiB * 2);
        held.clear();
        EXPECT_LT(heapInUseKiB() - before, heldKiB / 8);
    }
}
