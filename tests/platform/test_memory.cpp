// Large buffers go back to the system when freed, also after a larger one
// was freed before (the allocator's threshold for mapping stays put).
#include "Memory.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST(Memory, LargeBuffersGoBackToTheSystemWhenFreed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator does not take the setting";
#else
    ASSERT_TRUE(plat::ReturnLargeBuffersToTheSystem());
    for (size_t size : {size_t{1} << 20, size_t{4} << 20, size_t{1} << 20, size_t{256} << 10}) {
        SCOPED_TRACE(size);
        const size_t before = mallinfo2().hblkhd; // bytes in buffers mapped on their own
        void* p = std::malloc(size);
        ASSERT_NE(p, nullptr);
        std::memset(p, 1, size);
        EXPECT_GE(mallinfo2().hblkhd, before + size);
        std::free(p);
        EXPECT_EQ(mallinfo2().hblkhd, before);
    }
#endif
}
