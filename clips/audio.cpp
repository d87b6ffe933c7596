// Resampling, trimming and WAV encoding of the clips.
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "clipgen.h"
#include "core/bytes.h"

namespace clipgen {

namespace {

constexpr int ms_frames(double ms) { return static_cast<int>(ms * FRAME_RATE / 1000.0 + 0.5); }

constexpr double PI = 3.14159265358979323846;

// Raised-cosine ramp: 0 at i = 0, close to 1 at i = n - 1.
float ramp(int i, int n) { return static_cast<float>(0.5 - 0.5 * std::cos(PI * i / n)); }
// The same, half a sample on: never 0, so every sample of a stretch takes part.
double ramp_weight(size_t i, size_t n) { return 0.5 - 0.5 * std::cos(PI * (static_cast<double>(i) + 0.5) / n); }

// A growable memory file for libsndfile.
struct memfile_t {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t mem_len(void* u) { return static_cast<sf_count_t>(static_cast<memfile_t*>(u)->bytes.size()); }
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

bool audio_resample(const audio_t& in, int rate_hz, audio_t& out, std::string& error) {
    size_t out_len = static_cast<size_t>(
        std::ceil(static_cast<double>(in.size()) * FRAME_RATE / rate_hz)) + 16;
    out.assign(out_len, 0.0f);
    size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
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

bool audio_trim(audio_t& a, const trim_t& how) {
    const int KEEP_BEFORE = ms_frames(how.keep_before_ms), KEEP_AFTER = ms_frames(how.keep_after_ms);
    const int FADE_IN = ms_frames(how.fade_in_ms), FADE_OUT = ms_frames(how.fade_out_ms);
    int n = static_cast<int>(a.size());
    int first = 0;
    while (first < n && std::fabs(a[first]) < SILENCE_LEVEL) ++first;
    if (first == n) return false;
    int last = n - 1;
    while (std::fabs(a[last]) < SILENCE_LEVEL) --last;
    int from = std::max(0, first - KEEP_BEFORE);
    int to = std::min(n, last + 1 + KEEP_AFTER);
    audio_t t(a.begin() + from, a.begin() + to);
    int len = static_cast<int>(t.size());
    int fin = std::min(FADE_IN, len / 2);
    int fout = std::min(FADE_OUT, len / 2);
    for (int i = 0; i < fin; ++i) t[i] *= ramp(i, fin);
    for (int i = 0; i < fout; ++i) t[len - 1 - i] *= ramp(i, fout);
    a.swap(t);
    return true;
}

void audio_zero_mean(audio_t& a, size_t from, size_t to, size_t ramp) {
    to = std::min(to, a.size());
    if (to <= from) return;
    const size_t n = to - from;
    ramp = std::min(ramp, n / 2);
    auto w = [&](size_t i) {
        if (i < ramp) return ramp_weight(i, ramp);
        if (n - 1 - i < ramp) return ramp_weight(n - 1 - i, ramp);
        return 1.0;
    };
    double sum = 0, wsum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += a[from + i];
        wsum += w(i);
    }
    const double c = sum / wsum;
    for (size_t i = 0; i < n; ++i) a[from + i] = static_cast<float>(a[from + i] - c * w(i));
}

bool wav_encode(const audio_t& a, float gain, std::vector<uint8_t>& out, std::string& error) {
    std::vector<int16_t> frames(a.size() * 2);
    for (size_t i = 0; i < a.size(); ++i) {
        double v = std::lround(static_cast<double>(a[i]) * gain * 32767.0);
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
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_count_t written = sf_writef_short(f, frames.data(), static_cast<sf_count_t>(a.size()));
    int close_status = sf_close(f);
    if (written != static_cast<sf_count_t>(a.size()) || close_status != 0) {
        error = "libsndfile could not write the clip";
        return false;
    }
    // The firmware plays from the first "data" tag: the header must be the canonical one.
    const std::vector<uint8_t>& b = m.bytes;
    uint32_t data_bytes = static_cast<uint32_t>(a.size() * 4);
    if (b.size() != WAV_HEADER_BYTES + data_bytes || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0 ||
        board::le32(b.data() + 40) != data_bytes) {
        error = "libsndfile wrote a WAV header other than the 44-byte canonical one";
        return false;
    }
    out = b;
    return true;
}

}  // namespace clipgen
