// The figures, from the definitions in figures.h.
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <thread>

#include "testbench/clipset.h"

namespace speechq {

using board::clipset_syllable_name;

namespace {

constexpr double JOIN_WINDOW_S = 0.016;
constexpr double HF_FROM_HZ = 11500;
constexpr double PITCH_SEARCH_S = 0.100;
constexpr double PITCH_HOP_S = 0.0025;
constexpr double DC_UNVOICED_S = 0.010;
constexpr double FLOOR_DB = -150;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double spread(const std::vector<double>& v) {
    if (v.size() < 2) return 0;
    double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    double ss = 0;
    for (double x : v) ss += (x - mean) * (x - mean);
    return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

double db(double power_ratio) { return power_ratio > 0 ? std::max(FLOOR_DB, 10 * std::log10(power_ratio)) : FLOOR_DB; }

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

clip_figures_t clip_figures(const samples_t& c) {
    clip_figures_t f;
    const long n = static_cast<long>(c.size());
    const long span = yin_span(FRAME_RATE);
    const long hop = std::lround(PITCH_HOP_S * FRAME_RATE);
    const long reach = std::lround(PITCH_SEARCH_S * FRAME_RATE);
    long head_end = std::min(n, reach), tail_start = std::max(0L, n - reach);
    for (long s = 0; s + span <= n && s <= reach; s += hop) {
        if ((f.f0_start = yin_f0(c, s, FRAME_RATE)) > 0) {
            head_end = s;
            break;
        }
    }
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
    return f;
}

// Runs fn(i) for i in [0, n) on a few threads; each i writes only its own results.
template <typename F>
void parallel_for(size_t n, F fn) {
    unsigned workers = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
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
        speech += mean_power(r.samples, s.start, s.start + s.length) * static_cast<double>(s.length);
        speech_n += s.length;
    }
    if (speech_n == 0) return;
    const double own_level = speech / static_cast<double>(speech_n);
    auto [ref_from, ref_to] = audible_range(ref);
    const double ref_level = mean_power(ref, ref_from, ref_to);

    // Level of samples [from, to) of the rendering, relative, minus that of the matched part of
    // the reference; false when the part is shorter than one frame.
    auto difference = [&](long from, long to, double& d) {
        long k_lo = std::max(0L, (from - len / 2 + hop - 1) / hop);
        long k_hi = std::min(frames - 1, (to - 1 - len / 2) / hop);
        if (from - len / 2 < 0) k_lo = 0;
        if (k_lo > k_hi) return false;
        int j0 = path.matched[static_cast<size_t>(k_lo)].first, j1 = path.matched[static_cast<size_t>(k_lo)].second;
        for (long k = k_lo; k <= k_hi; ++k) {
            j0 = std::min(j0, path.matched[static_cast<size_t>(k)].first);
            j1 = std::max(j1, path.matched[static_cast<size_t>(k)].second);
        }
        long rf = j0 * hop + len / 2 - hop / 2, rt = j1 * hop + len / 2 + hop / 2;
        d = db(mean_power(r.samples, from, to) / own_level) - db(mean_power(ref, rf, rt) / ref_level);
        return true;
    };

    size_t word_start = 0;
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
        word_start = k + 1;
    }
}

}  // namespace

bool references_make(const std::vector<phrase_t>& phrases, references_t& refs, std::string& error) {
    refs = references_t{};
    for (const phrase_t& p : phrases) {
        samples_t a;
        if (!render_reference(spanish_text(p), a, error)) return false;
        auto [from, to] = audible_range(a);
        if (to <= from) {
            error = "espeak-ng said nothing for \"" + spanish_text(p) + "\"";
            return false;
        }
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
        const clip_figures_t& c = f.clips[id];
        double dc = std::fabs(c.dc);
        if (dc > f.dc_worst.value || f.dc_worst.where.empty()) f.dc_worst = {dc, clipset_syllable_name(id)};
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
        for (size_t k = 0; k + 1 < r.spans.size(); ++k) {
            const clip_span_t& a = r.spans[k];
            const clip_span_t& b = r.spans[k + 1];
            if (clip_is_pause(a.id) && clip_is_pause(b.id)) continue;
            join_figures_t j{pi, k, !clip_is_pause(a.id) && !clip_is_pause(b.id), 0, 0, -1};
            const long at = b.start;
            j.hf_db = db(band_power(r.samples, at - window / 2, static_cast<int>(window), FRAME_RATE, HF_FROM_HZ) / level);
            const std::string where =
                "\"" + phrases[pi].text() + "\" " + clipset_syllable_name(a.id) + "|" + clipset_syllable_name(b.id);
            if (j.hf_db > f.join_hf_worst_db.value || f.join_hf_worst_db.where.empty()) f.join_hf_worst_db = {j.hf_db, where};
            if (j.speech_both_sides) {
                long z = 0;
                for (long i = at - 1; i >= a.start && r.samples[static_cast<size_t>(i)] == 0.0f; --i) ++z;
                for (long i = at; i < b.start + b.length && r.samples[static_cast<size_t>(i)] == 0.0f; ++i) ++z;
                j.zero_run_ms = 1000.0 * static_cast<double>(z) / FRAME_RATE;
                zeros.push_back(j.zero_run_ms);
                if (j.zero_run_ms > f.zero_run_worst_ms.value || f.zero_run_worst_ms.where.empty())
                    f.zero_run_worst_ms = {j.zero_run_ms, where};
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
    if (only_clips) return f;

    // Against the references.
    const size_t n = phrases.size();
    std::vector<std::vector<mfcc_frame_t>> cepstra(n);
    for (size_t i = 0; i < n; ++i) {
        auto [from, to] = audible_range(renders[i].samples);
        cepstra[i] = mfcc(samples_t(renders[i].samples.begin() + from, renders[i].samples.begin() + to), FRAME_RATE);
    }
    std::vector<std::vector<double>> distance(n, std::vector<double>(n));
    parallel_for(n * n, [&](size_t ij) { distance[ij / n][ij % n] = dtw(cepstra[ij / n], refs.mfcc[ij % n], false).distance; });

    f.phrases.resize(n);
    std::vector<double> durations, vowels, endings;
    for (size_t i = 0; i < n; ++i) {
        phrase_figures_t& p = f.phrases[i];
        const rendering_t& r = renders[i];
        auto [rf, rt] = audible_range(r.samples);
        auto [ef, et] = audible_range(refs.audio[i]);
        p.duration_ratio = static_cast<double>(rt - rf) / static_cast<double>(et - ef);
        durations.push_back(p.duration_ratio);
        if (p.duration_ratio > f.duration_worst.value) f.duration_worst = {p.duration_ratio, "\"" + phrases[i].text() + "\""};

        p.own_distance = distance[i][i];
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
        for (clip_span_t& s : cut.spans) s.start -= rf;
        samples_t ref(refs.audio[i].begin() + ef, refs.audio[i].begin() + et);
        level_figures(cut, ref, dtw(cepstra[i], refs.mfcc[i], true), p);
        vowels.insert(vowels.end(), p.vowel_levels_db.begin(), p.vowel_levels_db.end());
        endings.insert(endings.end(), p.ending_levels_db.begin(), p.ending_levels_db.end());
        for (size_t k = 0; k < p.ending_levels_db.size(); ++k) {
            const double d = p.ending_levels_db[k];
            if (f.ending_level_lowest_db.where.empty() || d < f.ending_level_lowest_db.value)
                f.ending_level_lowest_db = {
                    d, clipset_syllable_name(p.ending_clips[k]) + " in \"" + phrases[i].text() + "\""};
        }
    }
    f.duration_median = median(durations);
    f.vowel_level_spread_db = spread(vowels);
    f.ending_level_median_db = median(endings);
    f.ending_level_spread_db = spread(endings);
    return f;
}

std::vector<size_t> weakest_phrases(const figures_t& f, size_t count) {
    std::vector<size_t> order(f.phrases.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return f.phrases[a].margin < f.phrases[b].margin; });
    order.resize(std::min(count, order.size()));
    return order;
}

}  // namespace speechq
