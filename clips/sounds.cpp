// The four chronometer sounds, made procedurally: a pea whistle, a truck's air horn (two honks),
// a cat's "miau" and a sneeze. Voiced sounds are additive: the harmonics of a moving fundamental,
// each weighted by a cascade of three formant resonances. Noise comes from a fixed-seed
// generator, so every build makes the same sounds.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "clipgen.h"

namespace clipgen {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DT = 1.0 / FRAME_RATE;
// Each sound peaks at about the level of a spoken vowel before the set's gain.
constexpr float SOUND_LEVEL = 0.6f;

int frames(double seconds) { return static_cast<int>(seconds * FRAME_RATE + 0.5); }

// xorshift32 with a fixed seed: uniform noise in [-1, 1).
struct noise_t {
    uint32_t state;
    explicit noise_t(uint32_t seed) : state(seed) {}
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    }
};

// RBJ band-pass biquad, 0 dB at the centre.
struct bandpass_t {
    double b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bandpass_t(double centre_hz, double q) {
        double w = 2 * PI * centre_hz / FRAME_RATE;
        double alpha = std::sin(w) / (2 * q);
        double a0 = 1 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha) / a0;
    }
    float run(float x) {
        double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
};

// Raised-cosine attack and release around a sustained middle.
float envelope(double t, double length, double attack, double release) {
    if (t < 0 || t >= length) return 0.0f;
    if (t < attack) return static_cast<float>(0.5 - 0.5 * std::cos(PI * t / attack));
    if (t > length - release)
        return static_cast<float>(0.5 - 0.5 * std::cos(PI * (length - t) / release));
    return 1.0f;
}

// A point of a voiced sound's course: time, fundamental, three formants, amplitude.
struct key_t {
    double t, f0, f1, f2, f3, amp;
};

key_t key_at(const std::vector<key_t>& keys, double t) {
    if (t <= keys.front().t) return keys.front();
    for (size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].t) {
            const key_t& a = keys[i - 1];
            const key_t& b = keys[i];
            double u = (t - a.t) / (b.t - a.t);
            auto mix = [u](double x, double y) { return x + (y - x) * u; };
            return {t, mix(a.f0, b.f0), mix(a.f1, b.f1), mix(a.f2, b.f2), mix(a.f3, b.f3),
                    mix(a.amp, b.amp)};
        }
    }
    return keys.back();
}

// Magnitude of a second-order resonance at f (1 at 0 Hz).
double resonance(double f, double centre, double bandwidth) {
    double r = f / centre;
    double d = 1 - r * r;
    double b = f * bandwidth / (centre * centre);
    return 1.0 / std::sqrt(d * d + b * b);
}

// Additive voiced sound following `keys`, with a light vibrato; its length is the last key's time.
audio_t voiced(const std::vector<key_t>& keys, double vibrato_hz, double vibrato_depth) {
    constexpr int MAX_HARMONICS = 48;
    int n = frames(keys.back().t);
    audio_t out(static_cast<size_t>(n), 0.0f);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        double t = i * DT;
        key_t k = key_at(keys, t);
        double f0 = k.f0 * (1 + vibrato_depth * std::sin(2 * PI * vibrato_hz * t));
        phase += 2 * PI * f0 * DT;
        if (phase > 2 * PI) phase -= 2 * PI;
        // Harmonics up to 7 kHz, each weighted by the formants where it falls (the weights move
        // with the formants sample by sample, so nothing steps).
        int harmonics = std::min(MAX_HARMONICS, static_cast<int>(7000.0 / f0));
        double s = 0;
        for (int h = 1; h <= harmonics; ++h) {
            double f = h * f0;
            s += resonance(f, k.f1, 80 + 0.06 * k.f1) * resonance(f, k.f2, 100 + 0.06 * k.f2) *
                 resonance(f, k.f3, 150 + 0.06 * k.f3) / h * std::sin(h * phase);
        }
        out[static_cast<size_t>(i)] = static_cast<float>(s * k.amp);
    }
    return out;
}

void scale_to(audio_t& a, float level) {
    float peak = audio_peak(a);
    if (peak > 0) {
        for (float& x : a) x *= level / peak;
    }
}

void mix_into(audio_t& dst, const audio_t& src, double at_seconds, float gain) {
    size_t at = static_cast<size_t>(frames(at_seconds));
    if (dst.size() < at + src.size()) dst.resize(at + src.size(), 0.0f);
    for (size_t i = 0; i < src.size(); ++i) dst[at + i] += src[i] * gain;
}

}  // namespace

audio_t sound_whistle() {
    // A pea whistle: a tone near 2.9 kHz warbled by the pea at 28 Hz, with some breath.
    constexpr double LENGTH = 0.5;
    noise_t noise(0x5111BA70u);
    bandpass_t breath(2900, 3.0);
    audio_t out(static_cast<size_t>(frames(LENGTH)));
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = static_cast<double>(i) * DT;
        double pea = std::sin(2 * PI * 28 * t);
        double f = 2900 + 180 * pea - 250 * std::exp(-t / 0.02);
        phase += 2 * PI * f * DT;
        double tone = std::sin(phase) + 0.08 * std::sin(2 * phase);
        double am = 1 + 0.25 * std::sin(2 * PI * 28 * t + 0.5);
        double env = envelope(t, LENGTH, 0.015, 0.06);
        out[i] = static_cast<float>(env * (tone * am + 0.6 * breath.run(noise.next())));
    }
    scale_to(out, SOUND_LEVEL);
    return out;
}

audio_t sound_horn() {
    // A truck's air horn: two reed tones a major third apart (165 and 208 Hz), harmonics rolled
    // off above 1.8 kHz, the pitch settling in as the air comes on; two honks.
    auto honk = [](double length) {
        audio_t out(static_cast<size_t>(frames(length)));
        const double tones[] = {165.0, 208.0, 165.0 * 1.004};
        double phase[3] = {0, 0, 0};
        for (size_t i = 0; i < out.size(); ++i) {
            double t = static_cast<double>(i) * DT;
            double bend = 1 - 0.06 * std::exp(-t / 0.04);
            double s = 0;
            for (int v = 0; v < 3; ++v) {
                double f0 = tones[v] * bend;
                phase[v] += 2 * PI * f0 * DT;
                for (int h = 1; h * f0 < 5000; ++h) {
                    double f = h * f0;
                    s += std::sin(h * phase[v]) / h / (1 + (f / 1800) * (f / 1800));
                }
            }
            out[i] = static_cast<float>(s * envelope(t, length, 0.02, 0.05));
        }
        return out;
    };
    audio_t out;
    mix_into(out, honk(0.40), 0.0, 1.0f);
    mix_into(out, honk(0.58), 0.52, 1.0f);
    scale_to(out, SOUND_LEVEL);
    return out;
}

audio_t sound_meow() {
    // "miau": a high, rising and falling voice through m, i, a, u.
    const std::vector<key_t> keys = {
        {0.00, 480, 300, 1300, 2600, 0.0},  {0.06, 520, 300, 1500, 2700, 0.35},
        {0.12, 600, 400, 2600, 3500, 0.8},  {0.25, 760, 1000, 1800, 3200, 1.0},
        {0.45, 700, 950, 1500, 3000, 1.0},  {0.58, 560, 500, 1000, 2800, 0.7},
        {0.68, 480, 400, 850, 2700, 0.0},
    };
    audio_t out = voiced(keys, 6.0, 0.015);
    scale_to(out, SOUND_LEVEL);
    return out;
}

audio_t sound_sneeze() {
    // "ah... ah... a-CHIS": two breathy rising vowels, then a burst of noise with a short "i"
    // in it and a hissing tail.
    noise_t noise(0xA7C415u);
    audio_t out;
    auto breathy_ah = [&noise](double length, double f0_from, double f0_to, float amp) {
        const std::vector<key_t> keys = {{0.0, f0_from, 750, 1250, 2600, 0.0},
                                         {length * 0.3, f0_from, 800, 1250, 2600, 1.0},
                                         {length * 0.8, f0_to, 800, 1300, 2600, 1.0},
                                         {length, f0_to, 750, 1300, 2600, 0.0}};
        audio_t a = voiced(keys, 5.0, 0.01);
        scale_to(a, amp);
        bandpass_t f1(800, 2.0), f2(1250, 3.0);
        for (size_t i = 0; i < a.size(); ++i) {
            double t = static_cast<double>(i) * DT;
            float n = noise.next();
            a[i] += 0.12f * amp * (f1.run(n) + f2.run(n)) * envelope(t, length, 0.05, 0.08);
        }
        return a;
    };
    mix_into(out, breathy_ah(0.30, 210, 290, 0.45f), 0.00, 1.0f);
    mix_into(out, breathy_ah(0.28, 250, 350, 0.6f), 0.42, 1.0f);

    // The burst: band-limited noise with a sharp attack and a fast decay.
    constexpr double BURST_AT = 0.80;
    constexpr double BURST_LENGTH = 0.45;
    audio_t burst(static_cast<size_t>(frames(BURST_LENGTH)));
    bandpass_t body(3500, 0.8), hiss(6000, 2.0);
    for (size_t i = 0; i < burst.size(); ++i) {
        double t = static_cast<double>(i) * DT;
        double attack = t < 0.005 ? t / 0.005 : 1.0;
        double decay = std::exp(-t / 0.07);
        double tail = 0.35 * std::exp(-t / 0.15) * envelope(t, BURST_LENGTH, 0.03, 0.1);
        float n = noise.next();
        burst[i] = static_cast<float>(attack * decay * 2.5 * body.run(n) + tail * 3.0 * hiss.run(n));
    }
    const std::vector<key_t> chis = {{0.0, 380, 300, 2300, 3000, 0.0},
                                     {0.02, 380, 300, 2300, 3000, 1.0},
                                     {0.12, 300, 300, 2300, 3000, 0.8},
                                     {0.16, 290, 300, 2300, 3000, 0.0}};
    audio_t vowel = voiced(chis, 0.0, 0.0);
    scale_to(vowel, 0.35f);
    mix_into(burst, vowel, 0.0, 1.0f);
    mix_into(out, burst, BURST_AT, 1.0f);
    scale_to(out, SOUND_LEVEL);
    return out;
}

}  // namespace clipgen
