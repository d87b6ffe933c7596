// Spectra through FFTW, MFCCs, DTW and YIN, written out plainly: the benchmark's figures
// are only as good as these, so each follows its textbook definition.
#include "dsp.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace speechq {

namespace {

constexpr double PI = 3.14159265358979323846;

// One FFTW plan and its buffers per transform size, made once (FFTW_ESTIMATE: no timing runs,
// so the plan, and the figures, do not depend on the machine's load).
struct fft_t {
    int n;
    // The plan is bound to these two buffers: a caller fills in, executes the plan and reads out
    // before the next transform of that size overwrites both.
    double* in;
    fftw_complex* out;
    fftw_plan plan;
    explicit fft_t(int size) : n(size) {
        in = fftw_alloc_real(static_cast<size_t>(n));
        // The spectrum of real input is symmetric, so n / 2 + 1 bins hold all of it.
        out = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
        plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    ~fft_t() {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    // A copy would destroy the same plan and free the same buffers twice.
    fft_t(const fft_t&) = delete;
    fft_t& operator=(const fft_t&) = delete;
};

fft_t& fft_of_size(int n) {
    // Plans stay until the program ends. The map and its buffers are shared without a lock, so
    // calls must come from one thread at a time.
    static std::map<int, std::unique_ptr<fft_t>> plans;
    std::unique_ptr<fft_t>& p = plans[n];
    if (!p) p = std::make_unique<fft_t>(n);
    return *p;
}

// |X_k|^2 of the windowed frame, scaled so that the bins add up to the frame's mean power
// (one-sided: bins other than 0 and n/2 carry both halves).
std::vector<double> spectrum_of(const samples_t& x, long start, int n, int fft_size,
                                const std::vector<double>& window) {
    fft_t& f = fft_of_size(fft_size);
    double wsum = 0;
    for (int i = 0; i < fft_size; ++i) {
        long at = start + i;
        // Positions outside the signal read as zero, so a frame may start before it or run past
        // its end. From n up to fft_size the frame is zero padding.
        double v = (i < n && at >= 0 && at < static_cast<long>(x.size())) ? x[static_cast<size_t>(at)] : 0.0;
        double w = i < n ? window[static_cast<size_t>(i)] : 0.0;
        f.in[i] = v * w;
        // The sum of the squared window makes up for the power the window removes.
        wsum += w * w;
    }
    fftw_execute(f.plan);
    std::vector<double> p(static_cast<size_t>(fft_size / 2 + 1));
    for (int k = 0; k <= fft_size / 2; ++k) {
        double m = f.out[k][0] * f.out[k][0] + f.out[k][1] * f.out[k][1];
        double both = (k == 0 || k == fft_size / 2) ? 1.0 : 2.0;
        // Four samples of 3 under a window of ones give X_0 = 12, and 144 / (4 * 4) = 9, their
        // mean square. A window that sums to zero yields zeros instead of a division by zero.
        p[static_cast<size_t>(k)] = wsum > 0 ? both * m / (fft_size * wsum) : 0.0;
    }
    return p;
}

std::vector<double> hann(int n) {
    std::vector<double> w(static_cast<size_t>(n));
    // The half-sample offset makes the window symmetric with no zero at its ends: n = 4 gives
    // about 0.146, 0.854, 0.854, 0.146.
    for (int i = 0; i < n; ++i) w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2 * PI * (i + 0.5) / n);
    return w;
}

std::vector<double> hamming(int n) {
    std::vector<double> w(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) w[static_cast<size_t>(i)] = 0.54 - 0.46 * std::cos(2 * PI * (i + 0.5) / n);
    return w;
}

// Smallest power of two not below n: 400 gives 512, and 400 would stay 512 until n passes it.
int next_pow2(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

// The two functions are inverses, so filter edges can be spaced evenly in mel and turned back to
// Hz. 700 Hz is about 781 mel.
double hz_to_mel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double mel_to_hz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

}  // namespace

std::vector<double> power_spectrum(const samples_t& x, long start, int n, int fft_size) {
    return spectrum_of(x, start, n, fft_size, hann(n));
}

double band_power(const samples_t& x, long start, int n, int rate_hz, double lo_hz) {
    const int size = next_pow2(n);
    std::vector<double> p = power_spectrum(x, start, n, size);
    double sum = 0;
    for (size_t k = 0; k < p.size(); ++k) {
        // The bound is inclusive and there is no upper one but half the rate. At 16000 Hz and size
        // 512 bins lie 31.25 Hz apart, so 4000 Hz starts at bin 128.
        if (static_cast<double>(k) * rate_hz / size >= lo_hz) sum += p[k];
    }
    return sum;
}

int mfcc_hop(int rate_hz) { return static_cast<int>(std::lround(MFCC_HOP_S * rate_hz)); }
// A 25 ms window: 400 samples at 16000 Hz.
int mfcc_window(int rate_hz) { return static_cast<int>(std::lround(0.025 * rate_hz)); }

std::vector<mfcc_frame_t> mfcc(const samples_t& x, int rate_hz) {
    constexpr int BANDS = 26;
    // At rates under 16000 Hz, filters lying wholly above half the rate catch no bin, and their
    // logarithm stays at 0.
    constexpr double LO_HZ = 50, HI_HZ = 8000;
    // Below about -70 dB of full scale a band counts as silent: digital silence and espeak-ng's
    // near-silence then give the same cepstrum instead of the logarithm of nothing.
    constexpr double FLOOR = 1.0;
    const int len = mfcc_window(rate_hz);
    const int hop = mfcc_hop(rate_hz);
    const int size = next_pow2(len);
    const std::vector<double> window = hamming(len);

    // Triangular mel filters over the FFT bins.
    std::vector<double> edges(BANDS + 2);
    // 28 edges serve 26 bands: band b rises from edge b, peaks at b + 1 and ends at b + 2, so
    // neighbours overlap.
    for (int b = 0; b < BANDS + 2; ++b) {
        edges[static_cast<size_t>(b)] =
            mel_to_hz(hz_to_mel(LO_HZ) + (hz_to_mel(HI_HZ) - hz_to_mel(LO_HZ)) * b / (BANDS + 1));
    }
    std::vector<std::vector<double>> weights(BANDS, std::vector<double>(static_cast<size_t>(size / 2 + 1), 0.0));
    for (int b = 0; b < BANDS; ++b) {
        for (int k = 0; k <= size / 2; ++k) {
            double hz = static_cast<double>(k) * rate_hz / size;
            double lo = edges[static_cast<size_t>(b)], mid = edges[static_cast<size_t>(b + 1)],
                   hi = edges[static_cast<size_t>(b + 2)];
            // With edges 100, 200 and 400 Hz, both 150 and 300 Hz weigh 0.5, and 200 Hz weighs 1.
            double w = hz <= lo || hz >= hi ? 0.0 : hz <= mid ? (hz - lo) / (mid - lo) : (hi - hz) / (hi - mid);
            weights[static_cast<size_t>(b)][static_cast<size_t>(k)] = w;
        }
    }

    samples_t emph(x.size());
    // Pre-emphasis lifts the high frequencies: a steady 100 falls to 3 after the first sample,
    // which has no predecessor and is kept whole.
    for (size_t i = 0; i < x.size(); ++i) emph[i] = x[i] - (i > 0 ? 0.97f * x[i - 1] : 0.0f);

    std::vector<mfcc_frame_t> frames;
    // Only whole windows count, so a short tail is dropped and a signal shorter than len gives no
    // frames. With len 400 and hop 160, 1000 samples give 4.
    for (long start = 0; start + len <= static_cast<long>(emph.size()); start += hop) {
        std::vector<double> p = spectrum_of(emph, start, len, size, window);
        double logs[BANDS];
        for (int b = 0; b < BANDS; ++b) {
            double e = 0;
            for (size_t k = 0; k < p.size(); ++k) e += weights[static_cast<size_t>(b)][k] * p[k];
            logs[b] = std::log(e + FLOOR);
        }
        mfcc_frame_t c{};
        // The cosine transform starts at 1, leaving out term 0, which carries only the overall
        // level.
        for (int n = 1; n <= MFCC_COEFFS; ++n) {
            double s = 0;
            for (int b = 0; b < BANDS; ++b) s += logs[b] * std::cos(PI * n * (b + 0.5) / BANDS);
            c[static_cast<size_t>(n - 1)] = static_cast<float>(s * std::sqrt(2.0 / BANDS));
        }
        frames.push_back(c);
    }
    // Taking the mean off each coefficient removes colouring that is constant over the signal, so
    // recordings compare by how they change. A single frame becomes all zeros.
    if (!frames.empty()) {
        mfcc_frame_t mean{};
        for (const mfcc_frame_t& f : frames)
            for (int n = 0; n < MFCC_COEFFS; ++n) mean[static_cast<size_t>(n)] += f[static_cast<size_t>(n)];
        for (float& m : mean) m /= static_cast<float>(frames.size());
        for (mfcc_frame_t& f : frames)
            for (int n = 0; n < MFCC_COEFFS; ++n) f[static_cast<size_t>(n)] -= mean[static_cast<size_t>(n)];
    }
    return frames;
}

dtw_result_t dtw(const std::vector<mfcc_frame_t>& a, const std::vector<mfcc_frame_t>& b, bool want_path) {
    dtw_result_t r;
    const size_t n = a.size(), m = b.size();
    if (n == 0 || m == 0) {
        // Infinity ranks an empty sequence behind any real match; matched stays empty even if a
        // path was asked for.
        r.distance = std::numeric_limits<double>::infinity();
        return r;
    }
    // cost[i][j]: best summed distance from (0,0) to (i,j); steps[i][j]: that path's length.
    std::vector<float> cost(n * m);
    // A path has at most n + m - 1 cells, which must fit in 16 bits.
    std::vector<uint16_t> steps(n * m);
    std::vector<uint8_t> from(want_path ? n * m : 0);  // 0 diagonal, 1 from i-1, 2 from j-1
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < m; ++j) {
            float d = 0;
            for (int k = 0; k < MFCC_COEFFS; ++k) {
                float t = a[i][static_cast<size_t>(k)] - b[j][static_cast<size_t>(k)];
                d += t * t;
            }
            d = std::sqrt(d);
            float best;
            uint16_t len;
            uint8_t how = 0;
            if (i == 0 && j == 0) {
                best = 0;
                len = 0;
            } else {
                best = std::numeric_limits<float>::infinity();
                len = 0;
                // Reads only cells already filled by the row-by-row order. The comparison is
                // strict, so on a tie the first move tried wins, the diagonal before the other
                // two.
                auto take = [&](size_t pi, size_t pj, uint8_t h) {
                    float c = cost[pi * m + pj];
                    if (c < best) {
                        best = c;
                        len = steps[pi * m + pj];
                        how = h;
                    }
                };
                if (i > 0 && j > 0) take(i - 1, j - 1, 0);
                if (i > 0) take(i - 1, j, 1);
                if (j > 0) take(i, j - 1, 2);
            }
            cost[i * m + j] = best + d;
            steps[i * m + j] = static_cast<uint16_t>(len + 1);
            if (want_path) from[i * m + j] = how;
        }
    }
    // The path minimises the summed distance; the division comes afterwards. Cells of 1, 2 and 3
    // give 6 / 3 = 2, so long and short pairs can be compared.
    r.distance = cost[n * m - 1] / steps[n * m - 1];
    if (want_path) {
        // The start values lose to any real j, so the first visit sets both ends. The path passes
        // through every i, leaving each with its lowest and highest matched j.
        r.matched.assign(n, {std::numeric_limits<int>::max(), -1});
        size_t i = n - 1, j = m - 1;
        for (;;) {
            auto& mj = r.matched[i];
            mj.first = std::min(mj.first, static_cast<int>(j));
            mj.second = std::max(mj.second, static_cast<int>(j));
            if (i == 0 && j == 0) break;
            // On row 0 only the j - 1 move was offered and on column 0 only i - 1, so with finite
            // features the walk back ends at (0,0).
            uint8_t h = from[i * m + j];
            if (h == 0) {
                --i;
                --j;
            } else if (h == 1) {
                --i;
            } else {
                --j;
            }
        }
    }
    return r;
}

int yin_span(int rate_hz) {
    // Same sum as the bounds test in yin_f0; change both together, or a caller that reserves this
    // span gets 0 back.
    return static_cast<int>(std::lround(PITCH_WINDOW_S * rate_hz)) + static_cast<int>(rate_hz / F0_MIN_HZ) + 2;
}

double yin_f0(const samples_t& x, long start, int rate_hz) {
    constexpr double THRESHOLD = 0.15;
    const int w = static_cast<int>(std::lround(PITCH_WINDOW_S * rate_hz));
    // Lag and pitch are inverse, so the highest pitch sets the shortest lag.
    const int tau_min = static_cast<int>(rate_hz / F0_MAX_HZ);
    const int tau_max = static_cast<int>(rate_hz / F0_MIN_HZ);
    if (start < 0 || start + w + tau_max + 2 > static_cast<long>(x.size())) return 0;
    const float* s = x.data() + start;
    // Difference function and its cumulative-mean normalisation.
    std::vector<double> d(static_cast<size_t>(tau_max + 2), 0.0);
    // Goes one lag past tau_max so the parabola has a right-hand neighbour even at the last
    // candidate.
    for (int tau = 1; tau <= tau_max + 1; ++tau) {
        double sum = 0;
        for (int j = 0; j < w; ++j) {
            double t = static_cast<double>(s[j]) - s[j + tau];
            sum += t * t;
        }
        d[static_cast<size_t>(tau)] = sum;
    }
    double energy = 0;
    for (int j = 0; j < w; ++j) energy += static_cast<double>(s[j]) * s[j];
    if (energy / w < 100.0) return 0;  // below about -50 dB of full scale: no voice to track
    std::vector<double> dn(d.size(), 1.0);
    double running = 0;
    for (int tau = 1; tau <= tau_max + 1; ++tau) {
        running += d[static_cast<size_t>(tau)];
        // Dividing by the mean of the differences so far keeps short lags from passing as periods:
        // lag 1 comes out as 1, and differences 4 then 2 give 2 * 2 / 6 = 0.67 at lag 2.
        dn[static_cast<size_t>(tau)] = running > 0 ? d[static_cast<size_t>(tau)] * tau / running : 1.0;
    }
    // The first lag whose normalised difference dips under the threshold, taken to the bottom
    // of its dip and refined by a parabola through its neighbours.
    for (int tau = tau_min; tau <= tau_max; ++tau) {
        // The first dip is taken, not the deepest, as multiples of the period dip too and would
        // give a pitch an octave or more too low.
        if (dn[static_cast<size_t>(tau)] >= THRESHOLD) continue;
        while (tau + 1 <= tau_max && dn[static_cast<size_t>(tau + 1)] < dn[static_cast<size_t>(tau)]) ++tau;
        double a = dn[static_cast<size_t>(tau - 1)], b = dn[static_cast<size_t>(tau)], c = dn[static_cast<size_t>(tau + 1)];
        double den = a - 2 * b + c;
        // Values 0.3, 0.1, 0.2 give 0.5 * 0.1 / 0.3 = 0.17, a shift towards the lower neighbour.
        // Without an upward curve there is no minimum to refine.
        double shift = den > 0 ? 0.5 * (a - c) / den : 0.0;
        // At 16000 Hz, lag 80 with that shift gives about 199.6 Hz instead of 200.
        return rate_hz / (tau + std::clamp(shift, -0.5, 0.5));
    }
    // No lag dipped under the threshold: 0 stands for no pitch, as in the early returns.
    return 0;
}

}  // namespace speechq
