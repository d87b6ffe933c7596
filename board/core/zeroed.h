#pragma once
// Big tables that start as all zeros and are mostly never written (the JIT's page table, what
// each word of RAM is to the JIT): fresh anonymous pages from the kernel, never filled by hand.
// Only the pages a run uses are touched, one fault each; the rest cost nothing, at start or
// at exit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace board {

// `bytes` of zeros, in whole pages of their own; throws std::bad_alloc when refused.
void* zeroed_pages(size_t bytes);
void zeroed_pages_free(void* p, size_t bytes);

template <class T>
struct zeroed_delete_t {
    void operator()(T* p) const { zeroed_pages_free(p, sizeof(T)); }
};
template <class T>
using zeroed_ptr_t = std::unique_ptr<T, zeroed_delete_t<T>>;

// One T whose bytes are all zero: for tables of integers and pointers, where that is a value.
template <class T>
zeroed_ptr_t<T> zeroed_make() {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>,
                  "only plain tables start as zeros");
    return zeroed_ptr_t<T>(std::launder(static_cast<T*>(zeroed_pages(sizeof(T)))));
}

// n bytes, all zero at first.
class zeroed_bytes_t {
public:
    zeroed_bytes_t() = default;
    explicit zeroed_bytes_t(size_t n) : p_(static_cast<uint8_t*>(zeroed_pages(n))), n_(n) {}
    ~zeroed_bytes_t() {
        if (p_) zeroed_pages_free(p_, n_);
    }
    zeroed_bytes_t(zeroed_bytes_t&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    zeroed_bytes_t& operator=(zeroed_bytes_t&& o) noexcept {
        if (this != &o) {
            if (p_) zeroed_pages_free(p_, n_);
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    zeroed_bytes_t(const zeroed_bytes_t&) = delete;
    zeroed_bytes_t& operator=(const zeroed_bytes_t&) = delete;

    uint8_t& operator[](size_t i) { return p_[i]; }
    const uint8_t& operator[](size_t i) const { return p_[i]; }
    uint8_t* begin() { return p_; }
    uint8_t* end() { return p_ + n_; }
    const uint8_t* begin() const { return p_; }
    const uint8_t* end() const { return p_ + n_; }
    size_t size() const { return n_; }

private:
    uint8_t* p_ = nullptr;
    size_t n_ = 0;
};

}  // namespace board
