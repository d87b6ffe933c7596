// The speech-quality benchmark: every phrase the clock says, played from a clip set as the
// firmware plays it, against espeak-ng reading the same phrase whole (figures.h defines each
// figure). Prints the figures and their goals, the figures the tests hold and their limits, the weakest
// phrases, and writes a spectrogram of one phrase. With --before, a second clip set (an older
// generator's, say) is measured beside the first, and pictured too.
//
//   bench_speech [--before DIR] [--png FILE] [--clips] [DIR]     (--clips: each clip's figures too)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "figures.h"
#include "quality_limits.h"
#include "spectrogram.h"
#include "testbench/clipset.h"

namespace {

using namespace speechq;

struct column_t {
    std::string dir;
    clip_set_t set;
    figures_t fig;     // every phrase
    figures_t subset;  // the test's subset
};

using getter_t = double (*)(const figures_t&);

void row(const char* what, const std::vector<column_t>& cols, getter_t get, const char* fmt, const std::string& last,
         bool of_subset = false) {
    std::printf("  %-46s", what);
    for (const column_t& c : cols) {
        char v[32];
        std::snprintf(v, sizeof v, fmt, get(of_subset ? c.subset : c.fig));
        std::printf(" %10s", v);
    }
    std::printf("   %s\n", last.c_str());
}

std::string bound(const char* op, double v, const char* fmt) {
    char s[32];
    std::snprintf(s, sizeof s, fmt, v);
    return std::string(op) + " " + s;
}

int usage() {
    std::fprintf(stderr, "usage: bench_speech [--before DIR] [--png FILE] [--clips] [DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string now_dir = TORIVEL_CLIPS_DIR, before_dir;
    bool per_clip = false;
    std::string png = std::string(TORIVEL_BENCH_OUT_DIR) + "/speech-phrase.png";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
            before_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            png = argv[++i];
        } else if (std::strcmp(argv[i], "--clips") == 0) {
            per_clip = true;
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            now_dir = argv[i];
        }
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<column_t> cols;
    if (!before_dir.empty()) cols.push_back({before_dir, {}, {}, {}});
    cols.push_back({now_dir, {}, {}, {}});
    std::string error;
    for (column_t& c : cols) {
        if (!clip_set_load(c.dir + "/clips.bin", c.set, error)) {
            std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
            return 1;
        }
    }

    const std::vector<phrase_t> phrases = clock_phrases();
    references_t refs;
    if (!references_make(phrases, refs, error)) {
        std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
        return 1;
    }
    std::string missing;
    const std::vector<phrase_t> subset = phrases_named(phrases, QUALITY_SUBSET, missing);
    if (!missing.empty()) {
        std::fprintf(stderr, "bench_speech: the test's subset names phrases the clock does not say:%s\n", missing.c_str());
        return 1;
    }
    references_t subset_refs;
    if (!references_make(subset, subset_refs, error)) {
        std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
        return 1;
    }
    for (column_t& c : cols) {
        c.fig = measure(c.set, phrases, refs);
        c.subset = measure(c.set, subset, subset_refs);
    }

    std::map<std::string, int> kinds;
    for (const phrase_t& p : phrases) kinds[p.kind]++;
    std::printf("speech quality: %zu phrases (%d times, %d dates, %d chronometer results, %d prompts) against espeak-ng\n",
                phrases.size(), kinds["time"], kinds["date"], kinds["crono"], kinds["prompt"]);
    for (size_t i = 0; i < cols.size(); ++i)
        std::printf("  %s: %s\n", cols.size() == 2 && i == 0 ? "before" : "now", cols[i].dir.c_str());
    std::printf("  %-46s", "");
    for (size_t i = 0; i < cols.size(); ++i) std::printf(" %10s", cols.size() == 2 && i == 0 ? "before" : "now");
    std::printf("   %s\n", "goal");

    using F = const figures_t&;
    const getter_t duration_median = [](F f) { return f.duration_median; };
    const getter_t duration_worst = [](F f) { return f.duration_worst.value; };
    const getter_t pitch_median = [](F f) { return f.pitch_step_median; };
    const getter_t pitch_worst = [](F f) { return f.pitch_step_worst.value; };
    const getter_t zero_worst = [](F f) { return f.zero_run_worst_ms.value; };
    const getter_t hf_worst = [](F f) { return f.join_hf_worst_db.value; };
    const getter_t dc_worst = [](F f) { return f.dc_worst.value; };
    const getter_t vowel_spread = [](F f) { return f.vowel_level_spread_db; };
    const getter_t ending_median = [](F f) { return f.ending_level_median_db; };
    const getter_t ending_spread = [](F f) { return f.ending_level_spread_db; };
    const getter_t right = [](F f) { return static_cast<double>(f.right); };
    const getter_t margin = [](F f) { return f.margin_smallest.value; };
    row("duration ratio, median", cols, duration_median, "%.2f", "<= 1.2");
    row("duration ratio, worst", cols, duration_worst, "%.2f", "");
    row("pitch step at joins, median (Hz)", cols, pitch_median, "%.1f", "<= 2");
    row("pitch step at joins, worst (Hz)", cols, pitch_worst, "%.1f", "");
    row("zero run at speech joins, median (ms)", cols, [](F f) { return f.zero_run_median_ms; }, "%.2f", "");
    row("zero run at speech joins, worst (ms)", cols, zero_worst, "%.2f", "<= 0.5");
    row("energy > 11.5 kHz at joins, worst (dB)", cols, hf_worst, "%.1f", "< -60");
    row("DC of a clip, worst |mean| (LSB)", cols, dc_worst, "%.1f", "< 10");
    row("vowel level against espeak-ng, spread (dB)", cols, vowel_spread, "%.2f", "");
    row("word-ending level against espeak-ng (dB)", cols, ending_median, "%+.2f", "");
    row("word-ending level, spread (dB)", cols, ending_spread, "%.2f", "");
    row("nearest template right", cols, right, "%.0f", "all " + std::to_string(phrases.size()));
    row("MFCC-DTW distance to its own phrase, mean", cols, [](F f) { return f.own_distance_mean; }, "%.3f", "");
    row("MFCC-DTW distance to the nearest other, mean", cols, [](F f) { return f.other_distance_mean; }, "%.3f", "");
    row("nearest-template margin, smallest", cols, margin, "%.3f", "no smaller than before");
    std::printf("  joins measured: %zu (%zu with pitch on both sides)\n", cols.back().fig.joins.size(),
                cols.back().fig.pitch_joins);

    const limits_t& L = QUALITY_LIMITS;
    std::printf("\nheld by make test (test_speech_quality): joins and clips over every phrase, the rest over "
                "%zu phrases\n", subset.size());
    row("duration ratio, median", cols, duration_median, "%.2f", bound("<=", L.duration_median, "%.2f"), true);
    row("duration ratio, worst", cols, duration_worst, "%.2f", bound("<=", L.duration_worst, "%.2f"), true);
    row("pitch step at joins, median (Hz)", cols, pitch_median, "%.1f", bound("<=", L.pitch_step_median_hz, "%.1f"));
    row("pitch step at joins, worst (Hz)", cols, pitch_worst, "%.1f", bound("<=", L.pitch_step_worst_hz, "%.1f"));
    row("zero run at speech joins, worst (ms)", cols, zero_worst, "%.2f", bound("<=", L.zero_run_worst_ms, "%.2f"));
    row("energy > 11.5 kHz at joins, worst (dB)", cols, hf_worst, "%.1f", bound("<=", L.join_hf_worst_db, "%.1f"));
    row("DC of a clip, worst |mean| (LSB)", cols, dc_worst, "%.1f", bound("<=", L.dc_worst, "%.1f"));
    row("vowel level against espeak-ng, spread (dB)", cols, vowel_spread, "%.2f",
        bound("<=", L.vowel_level_spread_db, "%.2f"), true);
    row("word-ending level against espeak-ng (dB)", cols, ending_median, "%+.2f",
        bound("within +-", L.ending_level_offset_db, "%.2f"), true);
    row("word-ending level, spread (dB)", cols, ending_spread, "%.2f", bound("<=", L.ending_level_spread_db, "%.2f"),
        true);
    row("nearest template right", cols, right, "%.0f", "all " + std::to_string(subset.size()), true);
    row("nearest-template margin, smallest", cols, margin, "%.3f", bound(">=", L.margin_smallest, "%.3f"), true);

    if (per_clip) {
        std::printf("\nper clip (last set): frames, DC whole/head/tail (LSB), F0 start/end (Hz)\n");
        const column_t& c = cols.back();
        for (unsigned id = 0; id < CLIP_ESPACIO; ++id) {
            const clip_figures_t& k = c.fig.clips[id];
            std::printf("  %3u %-4s %6zu %7.1f %7.1f %7.1f %6.1f %6.1f\n", id, board::clipset_syllable_name(id).c_str(),
                        c.set.clips[id].size(), k.dc, k.dc_head, k.dc_tail, k.f0_start, k.f0_end);
        }
    }

    for (const column_t& c : cols) {
        const figures_t& f = c.fig;
        std::printf("\n%s (%s):\n", cols.size() == 2 && &c == &cols[0] ? "before" : "now", c.dir.c_str());
        std::printf("  longest against espeak-ng: %.2f %s\n", f.duration_worst.value, f.duration_worst.where.c_str());
        std::printf("  largest pitch step: %.1f Hz at %s\n", f.pitch_step_worst.value, f.pitch_step_worst.where.c_str());
        std::printf("  longest zero run: %.2f ms at %s\n", f.zero_run_worst_ms.value, f.zero_run_worst_ms.where.c_str());
        std::printf("  loudest join above 11.5 kHz: %.1f dB at %s\n", f.join_hf_worst_db.value,
                    f.join_hf_worst_db.where.c_str());
        std::printf("  largest DC: %.1f LSB in %s\n", f.dc_worst.value, f.dc_worst.where.c_str());
        std::printf("  quietest word ending: %+.1f dB, %s\n", f.ending_level_lowest_db.value,
                    f.ending_level_lowest_db.where.c_str());
        std::printf("  weakest phrases (nearest-template margin, duration ratio):\n");
        for (size_t i : weakest_phrases(f, 6)) {
            const phrase_figures_t& p = f.phrases[i];
            std::printf("    %+.3f %.2f \"%s\", %s \"%s\"\n", p.margin, p.duration_ratio, phrases[i].text().c_str(),
                        p.nearest == static_cast<int>(i) ? "next nearest" : "TAKEN FOR",
                        phrases[static_cast<size_t>(p.nearest_other)].text().c_str());
        }
    }

    // The picture: the clock's best-known phrase, from each set (the older one beside, "-before").
    size_t shown = 0;
    for (size_t i = 0; i < phrases.size(); ++i) {
        if (phrases[i].text() == "son las diez y cuarto de la manyana") shown = i;
    }
    std::filesystem::create_directories(std::filesystem::path(png).parent_path());
    const phrase_t& p = phrases[shown];
    std::printf("\nspectrogram of \"%s\":", p.text().c_str());
    for (size_t i = 0; i < cols.size(); ++i) {
        std::filesystem::path file = png;
        if (cols.size() == 2 && i == 0) file.replace_filename(file.stem().string() + "-before" + file.extension().string());
        if (!spectrogram_png(file.string(), "\"" + p.text() + "\"  " + cols[i].dir,
                             render_clips(cols[i].set, phrase_clips(p)), refs.audio[shown], error)) {
            std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
            return 1;
        }
        std::printf(" %s", file.c_str());
    }
    std::printf("\n");
    std::printf("measured in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}
