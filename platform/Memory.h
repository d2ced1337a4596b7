// How the program's memory goes back to the system.
#pragma once

namespace plat {

// Large buffers (a read of the port, a batch of text for a view, a
// document's text) are given back to the system as soon as they are freed,
// also after a flood: the allocator keeps its threshold for mapping a
// buffer of its own at 128 KiB instead of raising it to the largest buffer
// freed so far, which left hundreds of MB of freed memory with the program.
// Call once, first thing in main. Returns false where the allocator does not
// take the setting (a sanitizer's own allocator).
bool ReturnLargeBuffersToTheSystem();

} // namespace plat
