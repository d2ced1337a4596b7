// How the program's heap behaves during a flood of received text.
#pragma once

namespace plat {

// Freed memory stays with the program for reuse until it is handed back on
// purpose (malloc_trim, done by the terminal once the output has been quiet
// after a burst): buffers up to 32 MiB come from the heap rather than from a
// mapping of their own, and a heap's free top is given back only beyond
// 16 MiB (the top of a thread's heap is not reached by malloc_trim, so it
// must not grow without bound). A flood frees and allocates buffers of megabytes every few
// milliseconds (a view's text store, a read of the port); a fresh mapping
// for each costs its page faults on the GUI thread.
// Call once, first thing in main. Returns false where the allocator does not
// take the setting (a sanitizer's own allocator).
bool KeepFreedMemoryForReuse();

} // namespace plat
