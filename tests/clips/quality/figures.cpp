// The figures, from the definitions in figures.h.
#include "figures.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <cmath>
#include <numeric>
#include <thread>

#include "loudness.h"
#include "testbench/clipset.h"

namespace speechq {

using board::clipset_syllable_name;

namespace {

// The lengths in seconds are turned into samples with std::lround(... * FRAME_RATE) where they are
// used, so they hold at whatever rate FRAME_RATE gives.
constexpr double JOIN_WINDOW_S = 0.016;
constexpr double HF_FROM_HZ = 11500;
constexpr double PITCH_SEARCH_S = 0.100;
constexpr double PITCH_HOP_S = 0.0025;
constexpr double DC_UNVOICED_S = 0.010;
// What db() gives for no power at all. It is finite so that one silent stretch does not turn a
// mean, a spread or a comparison into infinity or NaN.
constexpr double FLOOR_DB = -150;
constexpr double DIP_ENVELOPE_S = 0.002;
constexpr double DIP_REACH_S = 0.004;
constexpr double DIP_LEVEL_NEAR_S = 0.010, DIP_LEVEL_FAR_S = 0.025;
constexpr double DC_LOCAL_S = 0.005;
constexpr double DC_LOCAL_HOP_S = 0.001;
// A window of DC_LOCAL_S must therefore cross its mean 8000 * 0.005 = 40 times to count as noise.
constexpr double NOISE_CROSSINGS_PER_S = 8000;  // two a cycle at 4 kHz
constexpr double NUCLEUS_S = 0.025;
constexpr double LOUDNESS_SHORTEST_S = 0.4;

// Takes its own copy because it sorts. An even count gives the mean of the middle two: {10, 1, 4,
// 3} sorts to {1, 3, 4, 10} and gives 3.5. An empty list gives 0, so callers for whom 0 would be a
// real reading must test for empty first.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Sample standard deviation, dividing by n - 1: {1, 3} has mean 2 and squares summing to 2, so
// sqrt(2 / 1) = 1.41. Fewer than two values have no spread and give 0, which also keeps the
// divisor above zero.
double spread(const std::vector<double>& v) {
    if (v.size() < 2) return 0;
    double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

// For ratios of power, not of amplitude: 0.01 is -20 dB. A NaN ratio, as 0 / 0 from a silent
// phrase, fails the > 0 test as well and ends at the floor.
double db(double power_ratio) { return power_ratio > 0 ? std::max(FLOOR_DB, 10 * std::log10(power_ratio)) : FLOOR_DB; }

// The range is clipped to the signal and the sum divided by what is left, not by the length asked
// for, so a range hanging over an end is not diluted by samples that do not exist.
double mean_power(const samples_t& x, long from, long to) {
    from = std::max(0L, from);
    to = std::min(static_cast<long>(x.size()), to);
    if (to <= from) return 0;
    double s = 0;
    for (long i = from; i < to; ++i) s += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
    return s / static_cast<double>(to - from);
}

double mean_of(const samples_t& x, long from, long to) {
    from = std::max(0L, from);
    to = std::min(static_cast<long>(x.size()), to);
    if (to <= from) return 0;
    double s = 0;
    for (long i = from; i < to; ++i) s += x[static_cast<size_t>(i)];
    return s / static_cast<double>(to - from);
}

// Running sums of x and of its square, for the means of any stretch.
struct sums_t {
    // Entry i is the total of the first i samples, hence one entry more than there are samples.
    // For x = {1, 2, 3}, sum is {0, 1, 3, 6} and the mean over [1, 3) is (6 - 1) / 2 = 2.5. The
    // sums are doubles because differences of large totals would lose too much in float.
    std::vector<double> sum, square;
    explicit sums_t(const samples_t& x) : sum(x.size() + 1, 0.0), square(x.size() + 1, 0.0) {
        for (size_t i = 0; i < x.size(); ++i) {
            sum[i + 1] = sum[i] + x[i];
            square[i + 1] = square[i] + static_cast<double>(x[i]) * x[i];
        }
    }
    long size() const { return static_cast<long>(sum.size()) - 1; }
    // Over [from, to) clipped to the signal; 0 when nothing is left.
    double mean(long from, long to) const { return over(sum, from, to); }
    double power(long from, long to) const { return over(square, from, to); }

private:
    double over(const std::vector<double>& v, long from, long to) const {
        from = std::clamp(from, 0L, size());
        to = std::clamp(to, 0L, size());
        return to > from ? (v[static_cast<size_t>(to)] - v[static_cast<size_t>(from)]) / static_cast<double>(to - from) : 0;
    }
};

// The dip at sample `at`, in dB (0 or below when the level falls there).
double dip_db(const sums_t& p, long at) {
    const long env = std::lround(DIP_ENVELOPE_S * FRAME_RATE), reach = std::lround(DIP_REACH_S * FRAME_RATE);
    const long near = std::lround(DIP_LEVEL_NEAR_S * FRAME_RATE), far = std::lround(DIP_LEVEL_FAR_S * FRAME_RATE);
    double lowest = INFINITY;
    // Slides the short envelope window one sample at a time over both sides of the join, since the
    // deepest point need not lie exactly on it. The running sums make each step two lookups,
    // whatever the window's length.
    for (long c = at - reach; c <= at + reach; ++c) lowest = std::min(lowest, p.power(c - env / 2, c - env / 2 + env));
    const double before = p.power(at - far, at - near), after = p.power(at + near, at + far);
    // A side that is digital silence or outside the signal has power 0 and is left out: with 100
    // before and 0 after, the level is 100. Averaging it in would give 50 and make the dip look 3
    // dB shallower.
    const double around = before > 0 && after > 0 ? 0.5 * (before + after) : std::max(before, after);
    // A join louder than its surroundings is no dip, so the figure stops at 0; so does one with
    // silence on both sides, where there is no level to fall from. A lowest power of 1 against 100
    // around it is -20 dB.
    return around > 0 ? std::min(0.0, db(lowest / around)) : 0.0;
}

int join_kind(uint8_t left, uint8_t right) {
    // The left clip is judged by its end and the right one by its start, so the two tests differ:
    // only identifiers 0 to 4 count as starting with a vowel, and a clip such as a consonant and a
    // vowel ends in one but does not start with one.
    const bool vowel_ends = clip_has_vowel(left), vowel_starts = right <= 4;  // a e i o u
    return vowel_ends ? (vowel_starts ? JOIN_VV : JOIN_VC) : (vowel_starts ? JOIN_CV : JOIN_CC);
}

// Which of a e i o u a clip with a vowel holds (its name ends in it).
int vowel_of(uint8_t id) {
    const std::string n = clipset_syllable_name(id);
    // The offset into "aeiou" is the index into the by-vowel arrays, so a name ending in i gives
    // 2. Anything else gives -1, which a caller must not use as an index.
    const char* v = std::strchr("aeiou", n.back());
    return v != nullptr ? static_cast<int>(v - "aeiou") : -1;
}

// The test for empty is needed: strchr also finds the terminating zero, and name[0] of an empty
// string is that zero, so an empty name would pass for a vowel.
bool is_vowel_phoneme(const std::string& name) { return !name.empty() && std::strchr("aeiou", name[0]) != nullptr; }
bool is_pause_phoneme(const std::string& name) { return !name.empty() && name[0] == '_'; }

clip_figures_t clip_figures(const samples_t& c) {
    clip_figures_t f;
    const long n = static_cast<long>(c.size());
    const long span = yin_span(FRAME_RATE);
    const long hop = std::lround(PITCH_HOP_S * FRAME_RATE);
    const long reach = std::lround(PITCH_SEARCH_S * FRAME_RATE);
    // These stand when no voiced window is found: the head and the tail then reach PITCH_SEARCH_S
    // into the clip, or cover all of it when it is shorter, and may overlap.
    long head_end = std::min(n, reach), tail_start = std::max(0L, n - reach);
    // Steps forward from the clip's start and stops at the first voiced window, whose start ends
    // the unvoiced head. The assignment inside the test leaves f0_start at 0 when every window
    // tried was unvoiced. A clip shorter than span has no window to try.
    for (long s = 0; s + span <= n && s <= reach; s += hop) {
        if ((f.f0_start = yin_f0(c, s, FRAME_RATE)) > 0) {
            head_end = s;
            break;
        }
    }
    // The same search backwards, with the first window flush with the clip's end. The tail starts
    // where the voiced window ends, at s + span, not where it starts.
    for (long s = n - span; s >= 0 && n - (s + span) <= reach; s -= hop) {
        if ((f.f0_end = yin_f0(c, s, FRAME_RATE)) > 0) {
            tail_start = s + span;
            break;
        }
    }
    // The mean of a voiced stretch is not its DC (a part of a period is left over at each
    // end), so the head and the tail are taken only as far as the voice.
    const long shortest = std::lround(DC_UNVOICED_S * FRAME_RATE);
    f.dc = mean_of(c, 0, n);
    if (head_end >= shortest) f.dc_head = mean_of(c, 0, head_end);
    if (n - tail_start >= shortest) f.dc_tail = mean_of(c, tail_start, n);
    // The noise a clip starts or ends with (a burst, a hiss: 5 ms windows that cross their own
    // mean at 4 kHz or more), as a whole: its mean is an offset the fade does not take away. A
    // voiced stretch's is a part of a period, and 5 ms of noise alone have a mean of chance.
    const long window = std::lround(DC_LOCAL_S * FRAME_RATE), step = std::lround(DC_LOCAL_HOP_S * FRAME_RATE);
    // Counts how often neighbouring samples lie on different sides of the window's mean. Digital
    // silence has no crossings, so it is not noise. The samples are read without clipping, so
    // callers must keep [s, s + window) inside the clip, as both loops below do.
    auto noise = [&](long s) {
        const double m = mean_of(c, s, s + window);
        int crossings = 0;
        for (long i = s + 1; i < s + window; ++i) crossings += (c[static_cast<size_t>(i)] > m) != (c[static_cast<size_t>(i - 1)] > m);
        return crossings >= NOISE_CROSSINGS_PER_S * DC_LOCAL_S;
    };
    // lead moves on by one step for each noisy window and ends at the start of the first window
    // that is not; trail does the same from the end. With 5 ms windows and 1 ms steps it takes
    // about five noisy windows in a row for the stretch to reach the 5 ms that counts below. A
    // clip that is noise throughout can have both stretches cover most of it.
    long lead = 0, trail = n;
    while (lead + window <= n && noise(lead)) lead += step;
    while (trail - window >= 0 && noise(trail - window)) trail -= step;
    if (lead >= window) f.dc_local = std::fabs(mean_of(c, 0, lead));
    if (n - trail >= window) f.dc_local = std::max(f.dc_local, std::fabs(mean_of(c, trail, n)));
    return f;
}

// Runs fn(i) for i in [0, n) on a few threads; each i writes only its own results.
template <typename F>
void parallel_for(size_t n, F fn) {
    // hardware_concurrency() may return 0 when the count is unknown, so at least one worker is
    // started; without that nothing would run.
    unsigned workers = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        // w is captured by value because the loop goes on changing it while the threads start; the
        // rest is captured by reference, which holds because all threads are joined before the
        // function returns. Worker w takes every workers-th index: with 4 workers and n = 10,
        // worker 1 runs 1, 5 and 9. An exception leaving fn would end the program.
        pool.emplace_back([&, w] {
            for (size_t i = w; i < n; i += workers) fn(i);
        });
    }
    for (std::thread& t : pool) t.join();
}

// Level differences of the clips of one phrase against the reference, along the DTW path.
void level_figures(const rendering_t& r, const samples_t& ref, const dtw_result_t& path, phrase_figures_t& out) {
    const long hop = mfcc_hop(FRAME_RATE), len = mfcc_window(FRAME_RATE);
    const long frames = static_cast<long>(path.matched.size());
    double speech = 0;
    long speech_n = 0;
    for (const clip_span_t& s : r.spans) {
        if (clip_is_pause(s.id)) continue;
        // Weighting each clip's mean power by its length gives the mean over all spoken samples,
        // so a short loud clip does not count as much as a long one. Pauses are left out, as they
        // would lower the level with every silence.
        speech += mean_power(r.samples, s.start, s.start + s.length) * static_cast<double>(s.length);
        speech_n += s.length;
    }
    // A rendering of pauses alone has no level to compare with, so the lists in out stay as they
    // are.
    if (speech_n == 0) return;
    const double own_level = speech / static_cast<double>(speech_n);
    auto [ref_from, ref_to] = audible_range(ref);
    const double ref_level = mean_power(ref, ref_from, ref_to);

    // Level of samples [from, to) of the rendering, relative, minus that of the matched part of
    // the reference; false when the part is shorter than one frame.
    auto difference = [&](long from, long to, double& d) {
        // The frames taken are those whose centre, k * hop + len / 2, lies in [from, to); the
        // division is rounded up here and down for k_hi. With hop 10 and len 25, the range [100,
        // 150) gives k_lo = (88 + 9) / 10 = 9, centred at 102, and k_hi = 137 / 10 = 13, centred
        // at 142.
        long k_lo = std::max(0L, (from - len / 2 + hop - 1) / hop);
        long k_hi = std::min(frames - 1, (to - 1 - len / 2) / hop);
        if (from - len / 2 < 0) k_lo = 0;
        if (k_lo > k_hi) return false;
        // One frame can be matched with several of the reference, so the range grows to the lowest
        // first and the highest last frame over all of the clip's frames.
        int j0 = path.matched[static_cast<size_t>(k_lo)].first, j1 = path.matched[static_cast<size_t>(k_lo)].second;
        for (long k = k_lo; k <= k_hi; ++k) {
            j0 = std::min(j0, path.matched[static_cast<size_t>(k)].first);
            j1 = std::max(j1, path.matched[static_cast<size_t>(k)].second);
        }
        // Back from frames to samples: half a hop either side of the outer centres, not the whole
        // windows, which would take in the neighbouring sounds. With hop 10 and len 25, frames 9
        // to 13 give [97, 147).
        long rf = j0 * hop + len / 2 - hop / 2, rt = j1 * hop + len / 2 + hop / 2;
        // Each side is set against its own phrase's level first, so the overall volume of either
        // voice cancels. A clip at twice its phrase's level (+3 dB) matched with a stretch at half
        // of its own (-3 dB) gives +6 dB.
        d = db(mean_power(r.samples, from, to) / own_level) - db(mean_power(ref, rf, rt) / ref_level);
        return true;
    };

    size_t word_start = 0;
    // Runs one past the last span so that the end of the phrase closes the last word as a pause
    // would. For clips A B pause C, k = 2 closes the word [0, 2) with ending B, and k = 4 closes
    // [3, 4) with ending C. A last clip with a vowel goes into both lists.
    for (size_t k = 0; k <= r.spans.size(); ++k) {
        bool boundary = k == r.spans.size() || clip_is_pause(r.spans[k].id);
        if (k < r.spans.size() && !boundary && clip_has_vowel(r.spans[k].id)) {
            double d;
            if (difference(r.spans[k].start, r.spans[k].start + r.spans[k].length, d)) {
                out.vowel_levels_db.push_back(d);
                out.vowel_clips.push_back(r.spans[k].id);
            }
        }
        if (!boundary) continue;
        // The word r.spans[word_start, k): its ending is its last clip.
        if (k > word_start) {
            const clip_span_t& last = r.spans[k - 1];
            double d;
            if (difference(last.start, last.start + last.length, d)) {
                out.ending_levels_db.push_back(d);
                out.ending_clips.push_back(last.id);
            }
        }
        // The next word starts after the pause. A second pause in a row then finds k equal to
        // word_start and adds no ending.
        word_start = k + 1;
    }
}

}  // namespace

bool references_make(const std::vector<phrase_t>& phrases, references_t& refs, std::string& error,
                     spelling_t spelling) {
    // Entry i of each list belongs to phrases[i], so the lists are cleared first and grow
    // together. After a failure refs holds only the phrases before the one that failed.
    refs = references_t{};
    for (const phrase_t& p : phrases) {
        samples_t a;
        std::vector<ref_phoneme_t> phonemes;
        const std::string text = spelling == spelling_t::SPANISH ? spanish_text(p) : p.text();
        if (!render_reference(text, a, error, &phonemes)) return false;
        auto [from, to] = audible_range(a);
        if (to <= from) {
            error = "espeak-ng said nothing for \"" + text + "\"";
            return false;
        }
        refs.phonemes.push_back(std::move(phonemes));
        // The cepstra cover the audible part only, while the audio is kept whole because the
        // phoneme starts count from its first sample. The audio is moved last, as the cepstra are
        // still read from it here.
        refs.mfcc.push_back(mfcc(samples_t(a.begin() + from, a.begin() + to), FRAME_RATE));
        refs.audio.push_back(std::move(a));
    }
    return true;
}

figures_t measure(const clip_set_t& set, const std::vector<phrase_t>& phrases, const references_t& refs,
                  bool only_clips) {
    figures_t f;
    f.clips.assign(SYLLABLE_CLIPS, {});
    for (unsigned id = 0; id < SYLLABLE_CLIPS; ++id) {
        if (clip_is_pause(static_cast<uint8_t>(id))) continue;
        f.clips[id] = clip_figures(set.clips[id]);
        clip_figures_t& c = f.clips[id];
        const std::string name = clipset_syllable_name(id);
        double dc = std::fabs(c.dc);
        // The test for an empty name lets the first clip in whatever its value. The other worst
        // figures do the same, and those in dB need it: their values are mostly below the 0 that
        // value starts from.
        if (dc > f.dc_worst.value || f.dc_worst.where.empty()) f.dc_worst = {dc, name};
        if (c.dc_local > f.dc_local_worst.value || f.dc_local_worst.where.empty()) f.dc_local_worst = {c.dc_local, name};
        if (clip_has_vowel(static_cast<uint8_t>(id))) c.loudness = loudness_loudest(set.clips[id], FRAME_RATE, NUCLEUS_S);
    }
    // The nuclei's loudness: spread over the clips, mean by vowel.
    std::vector<double> nuclei;
    std::vector<double> by_vowel[5];
    for (unsigned id = 0; id < SYLLABLE_CLIPS; ++id) {
        const double l = f.clips[id].loudness;
        // Pauses and clips without a vowel still have their initial loudness of minus infinity and
        // drop out here. That is also what keeps vowel_of() below from giving -1 as an index.
        if (!std::isfinite(l)) continue;
        nuclei.push_back(l);
        by_vowel[vowel_of(static_cast<uint8_t>(id))].push_back(l);
        if (f.vowel_loudness_quietest.where.empty() || l < f.vowel_loudness_quietest.value)
            f.vowel_loudness_quietest = {l, clipset_syllable_name(id)};
    }
    f.vowel_loudness_spread = spread(nuclei);
    for (int v = 0; v < 5; ++v) {
        const std::vector<double>& b = by_vowel[v];
        f.vowel_loudness_mean[v] = b.empty() ? 0 : std::accumulate(b.begin(), b.end(), 0.0) / static_cast<double>(b.size());
    }

    std::vector<rendering_t> renders;
    for (const phrase_t& p : phrases) renders.push_back(render_clips(set, phrase_clips(p)));

    // Joins.
    const long window = std::lround(JOIN_WINDOW_S * FRAME_RATE);
    std::vector<double> pitch, zeros;
    for (size_t pi = 0; pi < phrases.size(); ++pi) {
        const rendering_t& r = renders[pi];
        auto [from, to] = audible_range(r.samples);
        const double level = mean_power(r.samples, from, to);
        const sums_t sums(r.samples);
        // Written as k + 1 < size() because size() - 1 would wrap round to a huge number for a
        // phrase without clips.
        for (size_t k = 0; k + 1 < r.spans.size(); ++k) {
            const clip_span_t& a = r.spans[k];
            const clip_span_t& b = r.spans[k + 1];
            if (clip_is_pause(a.id) && clip_is_pause(b.id)) continue;
            // The -1 is the pitch step and means not measured, since 0 is a real step between two
            // equal pitches. The kind is set beside a pause too, but is counted only where there
            // is speech on both sides.
            join_figures_t j{pi, k, !clip_is_pause(a.id) && !clip_is_pause(b.id), 0, 0, -1, 0, join_kind(a.id, b.id)};
            const long at = b.start;
            // The window starts half its length before the join, which puts the join in the
            // middle, where the Hann window weighs most.
            j.hf_db = db(band_power(r.samples, at - window / 2, static_cast<int>(window), FRAME_RATE, HF_FROM_HZ) / level);
            const std::string where =
                "\"" + phrases[pi].text() + "\" " + clipset_syllable_name(a.id) + "|" + clipset_syllable_name(b.id);
            if (j.hf_db > f.join_hf_worst_db.value || f.join_hf_worst_db.where.empty()) f.join_hf_worst_db = {j.hf_db, where};
            if (j.speech_both_sides) {
                j.dip_db = dip_db(sums, at);
                const bool dip = j.dip_db < DIP_DEPTH_DB;
                f.speech_joins++;
                f.dips += dip;
                f.kind_joins[j.kind]++;
                f.kind_dips[j.kind] += dip;
                long z = 0;
                // Counts exact zeros outwards from the join and stays within the two clips, so
                // zeros of a third clip are never added. With 3 before the join and 5 after it, z
                // is 8, which at 16000 Hz would be 0.5 ms.
                for (long i = at - 1; i >= a.start && r.samples[static_cast<size_t>(i)] == 0.0f; --i) ++z;
                for (long i = at; i < b.start + b.length && r.samples[static_cast<size_t>(i)] == 0.0f; ++i) ++z;
                j.zero_run_ms = 1000.0 * static_cast<double>(z) / FRAME_RATE;
                zeros.push_back(j.zero_run_ms);
                if (j.zero_run_ms > f.zero_run_worst_ms.value || f.zero_run_worst_ms.where.empty())
                    f.zero_run_worst_ms = {j.zero_run_ms, where};
                // Taken from the clip figures filled in above, so that pass has to come before
                // this one.
                double f0a = f.clips[a.id].f0_end, f0b = f.clips[b.id].f0_start;
                if (f0a > 0 && f0b > 0) {
                    j.pitch_step_hz = std::fabs(f0b - f0a);
                    pitch.push_back(j.pitch_step_hz);
                    if (j.pitch_step_hz > f.pitch_step_worst.value || f.pitch_step_worst.where.empty())
                        f.pitch_step_worst = {j.pitch_step_hz, where};
                }
            }
            f.joins.push_back(j);
        }
    }
    f.pitch_step_median = median(pitch);
    f.pitch_joins = pitch.size();
    f.zero_run_median_ms = median(zeros);
    f.dip_share = f.speech_joins > 0 ? static_cast<double>(f.dips) / static_cast<double>(f.speech_joins) : 0;

    // Pauses, rate and loudness of each phrase.
    const size_t n = phrases.size();
    f.phrases.resize(n);
    double paused = 0, audible = 0;
    std::vector<double> rates, loudness;
    for (size_t i = 0; i < n; ++i) {
        phrase_figures_t& p = f.phrases[i];
        const rendering_t& r = renders[i];
        auto [rf, rt] = audible_range(r.samples);
        // A phrase without audible samples keeps its initial figures and adds nothing to the
        // medians or totals.
        if (rt <= rf) continue;
        long pause = 0, syllables = 0;
        for (const clip_span_t& s : r.spans) {
            // Only the part of a pause inside the audible range counts: with a range of [100,
            // 1000), a pause over [50, 150) adds 50. std::max turns a pause wholly outside into 0
            // instead of a negative length.
            if (clip_is_pause(s.id)) pause += std::max(0L, std::min(rt, s.start + s.length) - std::max(rf, s.start));
            syllables += clip_has_vowel(s.id);
        }
        p.pause_share = static_cast<double>(pause) / static_cast<double>(rt - rf);
        p.speech_rate = static_cast<double>(syllables) * FRAME_RATE / static_cast<double>(rt - rf);
        paused += static_cast<double>(pause);
        audible += static_cast<double>(rt - rf);
        rates.push_back(p.speech_rate);
        if (p.pause_share > f.pause_share_worst.value || f.pause_share_worst.where.empty())
            f.pause_share_worst = {p.pause_share, "\"" + phrases[i].text() + "\""};
        // BS.1770 gates on blocks of 400 ms, so a shorter phrase has no whole block to measure.
        if (static_cast<double>(rt - rf) >= LOUDNESS_SHORTEST_S * FRAME_RATE) {
            p.loudness = loudness_integrated(samples_t(r.samples.begin() + rf, r.samples.begin() + rt), FRAME_RATE);
            if (std::isfinite(p.loudness)) loudness.push_back(p.loudness);
        }
    }
    f.pause_share = audible > 0 ? paused / audible : 0;
    f.speech_rate_median = median(rates);
    // Without a measured phrase the median stays at minus infinity. median() would give 0, which
    // reads as a very loud level, and the loop below relies on the infinity to skip the sounds.
    if (!loudness.empty()) f.speech_loudness_median = median(loudness);
    for (size_t i = 0; i < set.sounds.size() && std::isfinite(f.speech_loudness_median); ++i) {
        const double over = loudness_integrated(set.sounds[i], FRAME_RATE) - f.speech_loudness_median;
        f.sounds_over_speech.push_back(over);
        // Matched to set.sounds by position, so the order here must follow the order of the sounds
        // there.
        static const char* const SOUND_NAMES[] = {"silbato", "camion", "gato", "estornudo"};
        if (f.sound_balance_worst.where.empty() || std::fabs(over) > std::fabs(f.sound_balance_worst.value))
            f.sound_balance_worst = {over, i < std::size(SOUND_NAMES) ? SOUND_NAMES[i] : "?"};
    }
    // Nothing above reads refs, which is why it may be empty with only_clips. Everything below
    // indexes it by phrase.
    if (only_clips) return f;

    // Against the references.
    std::vector<std::vector<mfcc_frame_t>> cepstra(n);
    for (size_t i = 0; i < n; ++i) {
        auto [from, to] = audible_range(renders[i].samples);
        cepstra[i] = mfcc(samples_t(renders[i].samples.begin() + from, renders[i].samples.begin() + to), FRAME_RATE);
    }
    std::vector<std::vector<double>> distance(n, std::vector<double>(n));
    // One index covers the whole table: with n = 10, ij = 37 is the clips of phrase 3 against
    // reference 7. The rows are sized beforehand, so the threads write to separate elements and
    // need no lock. Paths are not kept here; only the pair of a phrase and its own reference needs
    // one, further down.
    parallel_for(n * n, [&](size_t ij) { distance[ij / n][ij % n] = dtw(cepstra[ij / n], refs.mfcc[ij % n], false).distance; });

    std::vector<double> durations, vowels, endings, ref_rates, ref_loudness;
    double ref_paused = 0, ref_audible = 0;
    for (size_t i = 0; i < n; ++i) {
        phrase_figures_t& p = f.phrases[i];
        const rendering_t& r = renders[i];
        auto [rf, rt] = audible_range(r.samples);
        auto [ef, et] = audible_range(refs.audio[i]);
        // references_make() refuses a reference with no audible part, so et - ef is above 0 here
        // and in the divisions below.
        p.duration_ratio = static_cast<double>(rt - rf) / static_cast<double>(et - ef);

        // espeak-ng's pauses, rate, loudness and dips at its phoneme boundaries.
        const std::vector<ref_phoneme_t>& ph = refs.phonemes[i];
        const sums_t ref_sums(refs.audio[i]);
        long pause = 0, vowels_said = 0;
        for (size_t k = 0; k < ph.size(); ++k) {
            // A phoneme lasts until the next one starts, and the last one until the end of the
            // audio.
            const long start = ph[k].start, end = k + 1 < ph.size() ? ph[k + 1].start : static_cast<long>(refs.audio[i].size());
            if (is_pause_phoneme(ph[k].name)) pause += std::max(0L, std::min(et, end) - std::max(ef, start));
            vowels_said += is_vowel_phoneme(ph[k].name);
            // A boundary next to a pause is left out because the level falls there by design, and
            // one at or beyond the edge of the audible range because silence lies on one side of
            // it.
            if (k > 0 && !is_pause_phoneme(ph[k - 1].name) && !is_pause_phoneme(ph[k].name) && start > ef && start < et) {
                f.ref_points++;
                f.ref_dips += dip_db(ref_sums, start) < DIP_DEPTH_DB;
            }
        }
        p.ref_pause_share = static_cast<double>(pause) / static_cast<double>(et - ef);
        p.ref_speech_rate = static_cast<double>(vowels_said) * FRAME_RATE / static_cast<double>(et - ef);
        ref_paused += static_cast<double>(pause);
        ref_audible += static_cast<double>(et - ef);
        ref_rates.push_back(p.ref_speech_rate);
        if (static_cast<double>(et - ef) >= LOUDNESS_SHORTEST_S * FRAME_RATE) {
            const double l = loudness_integrated(samples_t(refs.audio[i].begin() + ef, refs.audio[i].begin() + et), FRAME_RATE);
            if (std::isfinite(l)) ref_loudness.push_back(l);
        }
        durations.push_back(p.duration_ratio);
        if (p.duration_ratio > f.duration_worst.value) f.duration_worst = {p.duration_ratio, "\"" + phrases[i].text() + "\""};

        p.own_distance = distance[i][i];
        // Starts at infinity so that the first other phrase is always nearer; with a single phrase
        // it stays there and so does the margin. With own 2.0 and others 3.0 and 1.5, the last
        // becomes both nearest_other and nearest, and the margin is (1.5 - 2.0) / 2.0 = -0.25. On
        // a tie the phrase keeps its own reference.
        p.other_distance = INFINITY;
        p.nearest = static_cast<int>(i);
        for (size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            if (distance[i][j] < p.other_distance) {
                p.other_distance = distance[i][j];
                p.nearest_other = static_cast<int>(j);
                if (p.other_distance < p.own_distance) p.nearest = static_cast<int>(j);
            }
        }
        p.margin = (p.other_distance - p.own_distance) / p.own_distance;
        f.right += p.nearest == static_cast<int>(i);
        f.own_distance_mean += p.own_distance / static_cast<double>(n);
        f.other_distance_mean += p.other_distance / static_cast<double>(n);
        if (i == 0 || p.margin < f.margin_smallest.value) f.margin_smallest = {p.margin, "\"" + phrases[i].text() + "\""};

        // The path is wanted of the clips' own audible part; shift the spans to match.
        rendering_t cut = r;
        cut.samples.assign(r.samples.begin() + rf, r.samples.begin() + rt);
        // The path's frames count from the first audible sample, as the cepstra were made from
        // that range. A leading pause can now start below 0, which the clipping in mean_power()
        // allows for.
        for (clip_span_t& s : cut.spans) s.start -= rf;
        samples_t ref(refs.audio[i].begin() + ef, refs.audio[i].begin() + et);
        level_figures(cut, ref, dtw(cepstra[i], refs.mfcc[i], true), p);
        vowels.insert(vowels.end(), p.vowel_levels_db.begin(), p.vowel_levels_db.end());
        endings.insert(endings.end(), p.ending_levels_db.begin(), p.ending_levels_db.end());
        for (size_t k = 0; k < p.ending_levels_db.size(); ++k) {
            // ending_clips has the same index, as both lists are added to together.
            const double d = p.ending_levels_db[k];
            if (f.ending_level_lowest_db.where.empty() || d < f.ending_level_lowest_db.value)
                f.ending_level_lowest_db = {
                    d, clipset_syllable_name(p.ending_clips[k]) + " in \"" + phrases[i].text() + "\""};
        }
    }
    f.duration_median = median(durations);
    f.ref_dip_share = f.ref_points > 0 ? static_cast<double>(f.ref_dips) / static_cast<double>(f.ref_points) : 0;
    f.ref_pause_share = ref_audible > 0 ? ref_paused / ref_audible : 0;
    f.ref_speech_rate_median = median(ref_rates);
    if (!ref_loudness.empty()) f.ref_loudness_median = median(ref_loudness);
    f.vowel_level_spread_db = spread(vowels);
    f.ending_level_median_db = median(endings);
    f.ending_level_spread_db = spread(endings);
    return f;
}

std::vector<size_t> weakest_phrases(const figures_t& f, size_t count) {
    // Sorts indices, not the figures, so the result still points into f.phrases. The margins must
    // come from measure() without only_clips; otherwise all are 0 and the order means nothing.
    std::vector<size_t> order(f.phrases.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return f.phrases[a].margin < f.phrases[b].margin; });
    // A count above the number of phrases gives them all.
    order.resize(std::min(count, order.size()));
    return order;
}

}  // namespace speechq
