#pragma once
// Counts the program's heap allocations, for tests that check a path allocates nothing:
// replaces the global operator new and delete, so include it in one source of a test
// program only.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloccount {
inline unsigned long g_count = 0;
// Allocations made so far in the whole program.
inline unsigned long allocations() { return g_count; }
}  // namespace alloccount

// Out of line, so the compiler does not pair an inlined free() with new and warn.
#define ALLOCCOUNT_OUT_OF_LINE __attribute__((noinline))
ALLOCCOUNT_OUT_OF_LINE void* operator new(std::size_t n) {
    ++alloccount::g_count;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
ALLOCCOUNT_OUT_OF_LINE void* operator new[](std::size_t n) { return operator new(n); }
ALLOCCOUNT_OUT_OF_LINE void operator delete(void* p) noexcept { std::free(p); }
ALLOCCOUNT_OUT_OF_LINE void operator delete[](void* p) noexcept { std::free(p); }
ALLOCCOUNT_OUT_OF_LINE void operator delete(void* p, std::size_t) noexcept { std::free(p); }
ALLOCCOUNT_OUT_OF_LINE void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
