// Resampling, trimming and WAV encoding of the clips.
#include <ebur128.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "clipgen.h"
#include "core/bytes.h"

namespace clipgen {

namespace {

// Adding 0.5 before the truncating cast rounds to the nearest frame, which holds only for
// durations that aren't negative: 1.5 ms is 46.875 frames and becomes 47.
constexpr int ms_frames(double ms) { return static_cast<int>(ms * FRAME_RATE / 1000.0 + 0.5); }

constexpr double PI = 3.14159265358979323846;

// Raised-cosine ramp: 0 at i = 0, close to 1 at i = n - 1.
float ramp(int i, int n) { return static_cast<float>(0.5 - 0.5 * std::cos(PI * i / n)); }
// The same, half a sample on: never 0, so every sample of a stretch takes part.
double ramp_weight(size_t i, size_t n) { return 0.5 - 0.5 * std::cos(PI * (static_cast<double>(i) + 0.5) / n); }

// A growable memory file for libsndfile.
struct memfile_t {
    std::vector<uint8_t> bytes;
    // May lie past the end of bytes after a seek; reads then yield nothing and a write fills the
    // gap with zeros.
    sf_count_t pos = 0;
};

sf_count_t mem_len(void* u) { return static_cast<sf_count_t>(static_cast<memfile_t*>(u)->bytes.size()); }
// A target before the start is refused with -1 and leaves the position where it was; one past the
// end is accepted.
sf_count_t mem_seek(sf_count_t off, int whence, void* u) {
    memfile_t* m = static_cast<memfile_t*>(u);
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : mem_len(u);
    if (base + off < 0) return -1;
    m->pos = base + off;
    return m->pos;
}
sf_count_t mem_read(void* p, sf_count_t n, void* u) {
    memfile_t* m = static_cast<memfile_t*>(u);
    sf_count_t have = std::max<sf_count_t>(0, mem_len(u) - m->pos);
    n = std::min(n, have);
    std::memcpy(p, m->bytes.data() + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
// Writes over what is already there and grows the buffer only when the write runs past its end, so
// going back to patch a header keeps the samples behind it.
sf_count_t mem_write(const void* p, sf_count_t n, void* u) {
    memfile_t* m = static_cast<memfile_t*>(u);
    size_t end = static_cast<size_t>(m->pos + n);
    if (end > m->bytes.size()) m->bytes.resize(end);
    std::memcpy(m->bytes.data() + m->pos, p, static_cast<size_t>(n));
    m->pos += n;
    return n;
}
sf_count_t mem_tell(void* u) { return static_cast<memfile_t*>(u)->pos; }

}  // namespace

bool audio_resample(const audio_t& in, int rate_hz, audio_t& out, std::string& error, double passband_end) {
    // The expected length rounded up, plus 16 frames of slack: 22050 samples at 22050 Hz get room
    // for 31266. The resize after the call cuts this to what soxr really delivered.
    size_t out_len = static_cast<size_t>(
        std::ceil(static_cast<double>(in.size()) * FRAME_RATE / rate_hz)) + 16;
    out.assign(out_len, 0.0f);
    size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    if (passband_end > 0) q.passband_end = passband_end;
    soxr_error_t e = soxr_oneshot(rate_hz, FRAME_RATE, 1, in.data(), in.size(), nullptr,
                                  out.data(), out.size(), &done, &io, &q, nullptr);
    if (e != nullptr) {
        error = std::string("soxr: ") + e;
        return false;
    }
    out.resize(done);
    return true;
}

float audio_peak(const audio_t& a) {
    float peak = 0.0f;
    for (float x : a) peak = std::max(peak, std::fabs(x));
    return peak;
}

namespace {
struct ebur128_deleter_t {
    // ebur128_destroy takes the address of the pointer and clears it, so it is given the local
    // copy.
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using loudness_meter_t = std::unique_ptr<ebur128_state, ebur128_deleter_t>;
}  // namespace

// The meter hears everything from a[0] up to `to`, then is asked only about the last window_ms,
// which is the stretch from `from` on, to the nearest millisecond and at least 1 ms. That way its
// filters have already settled on the earlier audio when the stretch begins.
double audio_loudness(const audio_t& a, int rate_hz, size_t from, size_t to) {
    to = std::min(to, a.size());
    if (to <= from) return -HUGE_VAL;
    const unsigned long window_ms = static_cast<unsigned long>(std::max(1L, std::lround((to - from) * 1000.0 / rate_hz)));
    loudness_meter_t m(ebur128_init(1, static_cast<unsigned long>(rate_hz), EBUR128_MODE_M));
    double l = -HUGE_VAL;
    // Momentary mode holds 400 ms of history, so a longer stretch needs a larger window, set
    // before any frames go in: samples 31250 to 46875 at 31250 Hz make 500 ms. The chain stops at
    // the first failure, so a null meter is never used.
    if (!m || (window_ms > 400 && ebur128_set_max_window(m.get(), window_ms) != EBUR128_SUCCESS) ||
        ebur128_add_frames_float(m.get(), a.data(), to) != EBUR128_SUCCESS ||
        ebur128_loudness_window(m.get(), window_ms, &l) != EBUR128_SUCCESS)
        return -HUGE_VAL;
    return l;
}

double audio_loudness_integrated(const audio_t& a, int rate_hz) {
    loudness_meter_t m(ebur128_init(1, static_cast<unsigned long>(rate_hz), EBUR128_MODE_I));
    double l = -HUGE_VAL;
    if (!m || ebur128_add_frames_float(m.get(), a.data(), a.size()) != EBUR128_SUCCESS ||
        ebur128_loudness_global(m.get(), &l) != EBUR128_SUCCESS)
        return -HUGE_VAL;
    return l;
}

// Works on a copy and swaps it in at the end, so silent audio leaves both `a` and cut_head
// untouched.
bool audio_trim(audio_t& a, const trim_t& how, size_t* cut_head) {
    const int KEEP_BEFORE = ms_frames(how.keep_before_ms), KEEP_AFTER = ms_frames(how.keep_after_ms);
    const int FADE_IN = ms_frames(how.fade_in_ms), FADE_OUT = ms_frames(how.fade_out_ms);
    int n = static_cast<int>(a.size());
    int first = 0;
    while (first < n && std::fabs(a[first]) < SILENCE_LEVEL) ++first;
    // Also covers empty input, and guarantees that the backward scan below meets an audible sample
    // before it runs off the front.
    if (first == n) return false;
    int last = n - 1;
    while (std::fabs(a[last]) < SILENCE_LEVEL) --last;
    int from = std::max(0, first - KEEP_BEFORE);
    if (cut_head != nullptr) *cut_head = static_cast<size_t>(from);
    int to = std::min(n, last + 1 + KEEP_AFTER);
    audio_t t(a.begin() + from, a.begin() + to);
    int len = static_cast<int>(t.size());
    // Each fade gets at most half the clip so that the two never overlap: with 47-frame fades, a
    // 60-frame clip gets 30 and 30.
    int fin = std::min(FADE_IN, len / 2);
    int fout = std::min(FADE_OUT, len / 2);
    for (int i = 0; i < fin; ++i) t[i] *= ramp(i, fin);
    for (int i = 0; i < fout; ++i) t[len - 1 - i] *= ramp(i, fout);
    a.swap(t);
    return true;
}

// Subtracts c times the window, with c chosen so that the amount removed adds up to the whole sum.
// Four samples of 1 with ramp 1 have weights 0.5, 1, 1, 0.5, so c is 4/3 and they become 1/3,
// -1/3, -1/3, 1/3, which sum to zero.
void audio_zero_mean(audio_t& a, size_t from, size_t to, size_t ramp, size_t whole_from) {
    to = std::min(to, a.size());
    if (to <= from) return;
    double outside = 0;
    // With the default whole_from the minimum is `from`, and the loop adds nothing.
    for (size_t i = std::min(whole_from, from); i < from; ++i) outside += a[i];
    const size_t n = to - from;
    // Keeps the two slopes from overlapping. The weights are all above zero, so wsum can't be zero
    // in the division.
    ramp = std::min(ramp, n / 2);
    auto w = [&](size_t i) {
        if (i < ramp) return ramp_weight(i, ramp);
        if (n - 1 - i < ramp) return ramp_weight(n - 1 - i, ramp);
        return 1.0;
    };
    double sum = outside, wsum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += a[from + i];
        wsum += w(i);
    }
    const double c = sum / wsum;
    for (size_t i = 0; i < n; ++i) a[from + i] = static_cast<float>(a[from + i] - c * w(i));
}

void audio_remove_low(audio_t& a, size_t from, size_t to, size_t ramp, double cutoff_hz, int rate_hz) {
    to = std::min(to, a.size());
    if (to <= from + 2) return;
    const size_t n = to - from;
    ramp = std::min(ramp, n / 2);
    // RBJ low-pass biquad (Butterworth Q), run forward and backward over the stretch, its ends
    // padded with their mirror images so that the filter starts where the stretch does.
    const double w = 2 * PI * cutoff_hz / rate_hz, alpha = std::sin(w) / (2 * std::sqrt(0.5)), cw = std::cos(w);
    const double a0 = 1 + alpha, b0 = (1 - cw) / 2 / a0, b1 = (1 - cw) / a0, b2 = b0, a1 = -2 * cw / a0, a2 = (1 - alpha) / a0;
    // One period of the cutoff frequency, for example 625 samples for 50 Hz at 31250 Hz, but at
    // most n - 1, so the mirrored reads stay inside the stretch.
    const size_t pad = std::min(n - 1, static_cast<size_t>(rate_hz / cutoff_hz));
    std::vector<double> x;
    // The mirror is taken through the end sample's value as well as in time: an end of 0.2
    // followed by 0.3 is preceded by 0.1, so level and slope carry on across the edge.
    for (size_t i = pad; i > 0; --i) x.push_back(2.0 * a[from] - a[from + i]);
    for (size_t i = 0; i < n; ++i) x.push_back(a[from + i]);
    for (size_t i = 1; i <= pad; ++i) x.push_back(2.0 * a[to - 1] - a[to - 1 - i]);
    auto run = [&](std::vector<double>& v) {
        // The history starts as if the first value had been there forever. The filter passes a
        // constant unchanged, so this avoids a start-up transient.
        double x1 = v.front(), x2 = v.front(), y1 = v.front(), y2 = v.front();
        for (double& s : v) {
            const double y = b0 * s + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = s;
            y2 = y1;
            y1 = y;
            s = y;
        }
    };
    // The backward pass undoes the delay of the forward one. Without it the low band would be out
    // of step with the signal it is subtracted from.
    run(x);
    std::reverse(x.begin(), x.end());
    run(x);
    std::reverse(x.begin(), x.end());
    for (size_t i = 0; i < n; ++i) {
        const double wgt = i < ramp ? ramp_weight(i, ramp) : n - 1 - i < ramp ? ramp_weight(n - 1 - i, ramp) : 1.0;
        // The filtered stretch starts at index pad of x, behind the leading mirror image.
        a[from + i] = static_cast<float>(a[from + i] - wgt * x[pad + i]);
    }
}

bool wav_encode(const audio_t& a, float gain, std::vector<uint8_t>& out, std::string& error) {
    std::vector<int16_t> frames(a.size() * 2);
    for (size_t i = 0; i < a.size(); ++i) {
        double v = std::lround(static_cast<double>(a[i]) * gain * 32767.0);
        // Clamping comes before the narrowing cast, so a loud sample saturates instead of
        // wrapping: 0.75 with gain 2 gives 49151 and is stored as 32767.
        int16_t s = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        frames[2 * i] = s;
        frames[2 * i + 1] = s;
    }
    memfile_t m;
    SF_VIRTUAL_IO vio{mem_len, mem_seek, mem_read, mem_write, mem_tell};
    SF_INFO info{};
    info.samplerate = FRAME_RATE;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open_virtual(&vio, SFM_WRITE, &info, &m);
    if (f == nullptr) {
        error = std::string("libsndfile: ") + sf_strerror(nullptr);
        return false;
    }
    // Must come before the first write; an extra chunk would push the data tag away from byte 36.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_count_t written = sf_writef_short(f, frames.data(), static_cast<sf_count_t>(a.size()));
    // Closing completes the header in m, so the bytes are examined only afterwards. It also comes
    // before the check on `written`, so the handle is released on failure too.
    int close_status = sf_close(f);
    if (written != static_cast<sf_count_t>(a.size()) || close_status != 0) {
        error = "libsndfile could not write the clip";
        return false;
    }
    // The firmware plays from the first "data" tag: the header must be the canonical one.
    const std::vector<uint8_t>& b = m.bytes;
    uint32_t data_bytes = static_cast<uint32_t>(a.size() * 4);
    // The size is compared first, which keeps the reads at fixed offsets inside the buffer. 1000
    // frames must give 4000 data bytes and a file of 4044.
    if (b.size() != WAV_HEADER_BYTES + data_bytes || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0 ||
        board::le32(b.data() + 40) != data_bytes) {
        error = "libsndfile wrote a WAV header other than the 44-byte canonical one";
        return false;
    }
    // Assigned only once every check has passed, so a failure leaves the caller's buffer as it
    // was.
    out = b;
    return true;
}

}  // namespace clipgen
