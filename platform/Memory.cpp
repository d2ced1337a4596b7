#include "Memory.h"

#include <malloc.h>

namespace plat {

bool KeepFreedMemoryForReuse() {
    // Fixed thresholds also turn the allocator's own adjusting off.
    const bool mmap = mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1;
    const bool trim = mallopt(M_TRIM_THRESHOLD, 16 << 20) == 1;
    return mmap && trim;
}

} // namespace plat
