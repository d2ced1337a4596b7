// Millisecond ticks from the steady clock (never jumps with the wall clock).
#pragma once

#include <cstdint>

namespace plat {

// Milliseconds since an arbitrary start, as a 32-bit count that wraps after
// about 49.7 days. Compare two ticks only by unsigned difference:
// (uint32_t)(now - start) < limit stays right across the wrap.
uint32_t TickCount();
// Milliseconds since an arbitrary start, 64-bit (does not wrap).
uint64_t TickCount64();
// Microseconds since an arbitrary start, 64-bit; for rates and benchmarks.
uint64_t TickMicros();

} // namespace plat
