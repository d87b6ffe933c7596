#include "core/zeroed.h"

#include <cstdlib>
#include <cstring>

#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#endif

namespace board {

#ifdef __EMSCRIPTEN__
// One linear memory and no pages to map: calloc's zeros.
void* zeroed_pages(size_t bytes) {
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void zeroed_pages_free(void* p, size_t) { std::free(p); }
void zeroed_pages_clear(void* p, size_t bytes) { std::memset(p, 0, bytes); }
#else
void* zeroed_pages(size_t bytes) {
    void* p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}
void zeroed_pages_free(void* p, size_t bytes) { munmap(p, bytes ? bytes : 1); }
// Should the kernel refuse to take the pages back, they are zeroed by hand.
void zeroed_pages_clear(void* p, size_t bytes) {
    if (madvise(p, bytes, MADV_DONTNEED) != 0) std::memset(p, 0, bytes);
}
#endif

}  // namespace board
