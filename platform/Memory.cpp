#include "Memory.h"

#include <malloc.h>

namespace plat {

bool ReturnLargeBuffersToTheSystem() {
    // A fixed threshold also turns the allocator's dynamic raising off.
    return mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;
}

} // namespace plat
