#include "platform/Tick.h"

#include <chrono>

namespace plat {

uint64_t TickMicros() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t TickCount64() {
    return TickMicros() / 1000;
}

uint32_t TickCount() {
    return static_cast<uint32_t>(TickCount64());
}

} // namespace plat
