// Freed buffers stay with the program for reuse during a flood, and go back
// to the system when trimmed on purpose or when a heap's free top grows large.
#include "Memory.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

TEST(Memory, FreedBuffersStayUntilTrimmed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not take the setting";
#else
    ASSERT_TRUE(plat::KeepFreedMemoryForReuse());
    const size_t mappedBefore = mallinfo2().hblkhd; // bytes in buffers mapped on their own
    std::vector<void*> buffers;
    buffers.reserve(4); // nothing of its own above the buffers
    for (size_t size : {size_t{1} << 20, size_t{4} << 20, size_t{3} << 20, size_t{20} << 20}) {
        void* p = std::malloc(size);
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, size);
        buffers.push_back(p);
        EXPECT_EQ(mallinfo2().hblkhd, mappedBefore) << size << " bytes were mapped on their own";
    }
    // A free top beyond the bound goes back at once.
    std::free(buffers.back());
    buffers.pop_back();
    EXPECT_LT(mallinfo2().fordblks, size_t{16} << 20);
    // Below it, the freed buffers stay for the next ones.
    for (void* p : buffers)
        std::free(p);
    EXPECT_GE(mallinfo2().fordblks, size_t{8} << 20) << "the freed buffers were given back at once";
    malloc_trim(0);
    EXPECT_LT(mallinfo2().fordblks, size_t{4} << 20) << "a trim kept the freed buffers";
#endif
}
