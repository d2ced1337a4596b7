// Memory the program's C++ code frees is cleared first.
//
// A PIN, PUK or password typed in the terminal passes through many short-
// lived strings on its way to the module (the line trimmed, upper-cased,
// split into a directive's fields, rewritten, queued); freed, their buffers
// would keep it until the allocator hands them out again. So the program
// replaces the plain deallocation functions: each clears the block it frees
// and then hands it to the deallocation function it replaces (the C++
// library's, or a sanitizer's), which stays in charge of the memory.
//
// Blocks larger than kLargestCleared are not cleared: those are the bulk
// buffers of a flood of received text (a view's text store, a read of the
// port, megabytes every few milliseconds), and what in them can hold a
// secret is wiped by its owner (the channel's rings, the receive loop's
// block after an echo of a secret).
#include <dlfcn.h>
#include <malloc.h>
#include <string.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kLargestCleared = 64 * 1024;

using Delete = void (*)(void*) noexcept;
using SizedDelete = void (*)(void*, std::size_t) noexcept;

// The deallocation function this file replaces, found under its mangled name.
template <class F> F Replaced(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void Clear(void* p, std::size_t size) noexcept {
    if (size != 0 && size <= kLargestCleared) ::explicit_bzero(p, size);
}

} // namespace

// Named at link time (cmake/QuvaFolders.cmake), so that this file is part of
// every program that links the platform library, even one whose other
// libraries already offer the functions it replaces.
extern "C" const int quva_clears_freed_memory = 1;

void operator delete(void* p) noexcept {
    static const Delete next = Replaced<Delete>("_ZdlPv");
    if (p == nullptr) return;
    Clear(p, ::malloc_usable_size(p));
    if (next != nullptr)
        next(p);
    else
        std::free(p);
}

void operator delete(void* p, std::size_t size) noexcept {
    static const SizedDelete next = Replaced<SizedDelete>("_ZdlPvm");
    if (p == nullptr) return;
    Clear(p, size);
    if (next != nullptr)
        next(p, size);
    else
        std::free(p);
}
