#pragma once
// The signal measurements of the speech-quality benchmark: spectra, MFCCs, dynamic time
// warping, pitch by YIN. Audio is mono float in 16-bit sample units at any rate.
#include <array>
#include <cstddef>
#include <vector>

namespace speechq {

using samples_t = std::vector<float>;

// Power spectrum of n samples from x[start] (zero where the range leaves x) under a Hann
// window, on an FFT of fft_size points: bins 0 to fft_size / 2, each |X_k|^2 scaled so that
// the sum over all bins is the mean power of the windowed samples.
std::vector<double> power_spectrum(const samples_t& x, long start, int n, int fft_size);

// Mean power (squared sample units) above lo_hz in the n samples from x[start], Hann window.
double band_power(const samples_t& x, long start, int n, int rate_hz, double lo_hz);

// Mel-frequency cepstra: 25 ms Hamming frames every 10 ms, pre-emphasis 0.97, 26 mel bands
// from 50 Hz to 8 kHz, cepstra c1 to c12 (c0, the level, is left out) with their mean over
// the utterance taken off, so two renderings of a phrase compare whatever their levels.
constexpr int MFCC_COEFFS = 12;
constexpr double MFCC_HOP_S = 0.010;
using mfcc_frame_t = std::array<float, MFCC_COEFFS>;
std::vector<mfcc_frame_t> mfcc(const samples_t& x, int rate_hz);
// Frame k of mfcc() covers samples [k * mfcc_hop, k * mfcc_hop + mfcc_window).
int mfcc_hop(int rate_hz);
int mfcc_window(int rate_hz);

// Dynamic time warping of a against b with Euclidean frame distances and steps (1,0), (0,1),
// (1,1): the summed distance along the best path divided by the path's length, and, when
// asked for, for each frame of a the first and last frame of b it was matched with.
struct dtw_result_t {
    double distance = 0;
    std::vector<std::pair<int, int>> matched;  // by frame of a: [first, last] frame of b
};
dtw_result_t dtw(const std::vector<mfcc_frame_t>& a, const std::vector<mfcc_frame_t>& b, bool want_path);

// Fundamental frequency by YIN (de Cheveigne and Kawahara) of the analysis window starting
// at x[start]: PITCH_WINDOW_S of samples, compared over lags for F0_MIN_HZ to F0_MAX_HZ.
// 0 when the window is unvoiced (no dip of the normalised difference below the threshold)
// or does not fit inside x.
constexpr double F0_MIN_HZ = 60;
constexpr double F0_MAX_HZ = 400;
constexpr double PITCH_WINDOW_S = 0.015;
double yin_f0(const samples_t& x, long start, int rate_hz);
// Samples a YIN window reaches: the window and the longest lag.
int yin_span(int rate_hz);

}  // namespace speechq
