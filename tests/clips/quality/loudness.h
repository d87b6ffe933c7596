#pragma once
// Loudness after ITU-R BS.1770 (K-weighting, LUFS), through libebur128: of a whole phrase or
// sound (gated, as a listener hears a programme), and of the loudest short stretch of a clip
// (ungated, the nucleus of a syllable). Samples in 16-bit units, mono.
#include "dsp.h"

namespace speechq {

// Integrated loudness; -HUGE_VAL when x is shorter than one 400 ms block or silent.
double loudness_integrated(const samples_t& x, int rate_hz);

// The loudest window_s of x (hops of 1 ms), ungated; -HUGE_VAL when x is shorter than the window.
double loudness_loudest(const samples_t& x, int rate_hz, double window_s);

}  // namespace speechq
