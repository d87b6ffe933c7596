/*
 * Measures loudness by scaling mono samples to full-scale floats and pushing them through a
 * libebur128 state that lives for one call. The integrated figure feeds everything at once and
 * then asks for the gated result. The loudest figure feeds one whole window, then small hops, and
 * keeps the highest reading. Every failure comes back as -HUGE_VAL.
 */
#include "loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace speechq {

namespace {

struct state_deleter_t {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using state_t = std::unique_ptr<ebur128_state, state_deleter_t>;

// Feeds x[from, to) in full-scale units.
bool feed(ebur128_state* st, const samples_t& x, size_t from, size_t to) {
    std::vector<float> chunk(x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(to));
    for (float& v : chunk) v /= 32768.0f;
    return ebur128_add_frames_float(st, chunk.data(), chunk.size()) == EBUR128_SUCCESS;
}

}  // namespace

double loudness_integrated(const samples_t& x, int rate_hz) {
    state_t st(ebur128_init(1, static_cast<unsigned long>(rate_hz), EBUR128_MODE_I));
    double l = -HUGE_VAL;
    if (!st || !feed(st.get(), x, 0, x.size()) || ebur128_loudness_global(st.get(), &l) != EBUR128_SUCCESS) return -HUGE_VAL;
    return l;
}

double loudness_loudest(const samples_t& x, int rate_hz, double window_s) {
    state_t st(ebur128_init(1, static_cast<unsigned long>(rate_hz), EBUR128_MODE_M));
    const size_t window = static_cast<size_t>(std::lround(window_s * rate_hz));
    const size_t hop = static_cast<size_t>(std::max(1L, std::lround(0.001 * rate_hz)));
    const unsigned long window_ms = static_cast<unsigned long>(std::lround(window_s * 1000));
    double loudest = -HUGE_VAL;
    if (!st || x.size() < window) return loudest;
    size_t fed = 0;
    while (fed < x.size()) {
        // The first feed fills a whole window, so no reading covers a part-filled one. With 0.4 s
        // at 31250 Hz it takes 12500 samples, then 31 at a time, the last hop cut to what remains.
        size_t to = std::min(x.size(), fed + (fed == 0 ? window : hop));
        if (!feed(st.get(), x, fed, to)) return -HUGE_VAL;
        fed = to;
        double l;
        if (ebur128_loudness_window(st.get(), window_ms, &l) == EBUR128_SUCCESS) loudest = std::max(loudest, l);
    }
    return loudest;
}

}  // namespace speechq
