/*
 * Hands out zero-filled blocks, from calloc under Emscripten and from a private anonymous mapping
 * elsewhere; each is freed by the matching call.
 */
#include "core/zeroed.h"

#include <cstdlib>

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
#else
void* zeroed_pages(size_t bytes) {
    // mmap refuses a length of 0, so an empty request asks for one byte.
    void* p = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}
void zeroed_pages_free(void* p, size_t bytes) { munmap(p, bytes ? bytes : 1); }
#endif

}  // namespace board
