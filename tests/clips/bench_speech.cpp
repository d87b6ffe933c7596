// The speech-quality benchmark: every phrase the clock says, played from a clip set as the
// firmware plays it, against espeak-ng reading the same phrase whole (figures.h defines each
// figure). Prints the figures, the goals and the limits the tests hold them to, the weakest
// phrases, and writes a spectrogram of one phrase. With --before, a second clip set (an older
// generator's, say) is measured beside the first.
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

namespace {

using namespace speechq;

struct column_t {
    std::string dir;
    clip_set_t set;
    figures_t fig;
};

void row(const char* what, const std::vector<column_t>& cols, double (*get)(const figures_t&), const char* fmt,
         const std::string& goal, const std::string& limit) {
    std::printf("  %-44s", what);
    for (const column_t& c : cols) {
        char v[32];
        std::snprintf(v, sizeof v, fmt, get(c.fig));
        std::printf(" %10s", v);
    }
    std::printf("   %-10s %s\n", goal.c_str(), limit.c_str());
}

std::string le(double v, const char* fmt = "%.2f") {
    char s[32];
    std::snprintf(s, sizeof s, fmt, v);
    return std::string("<= ") + s;
}
std::string ge(double v, const char* fmt = "%.2f") {
    char s[32];
    std::snprintf(s, sizeof s, fmt, v);
    return std::string(">= ") + s;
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
    if (!before_dir.empty()) cols.push_back({before_dir, {}, {}});
    cols.push_back({now_dir, {}, {}});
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
    for (column_t& c : cols) c.fig = measure(c.set, phrases, refs);

    std::map<std::string, int> kinds;
    for (const phrase_t& p : phrases) kinds[p.kind]++;
    std::printf("speech quality: %zu phrases (%d times, %d dates, %d chronometer results, %d prompts) against espeak-ng\n",
                phrases.size(), kinds["time"], kinds["date"], kinds["crono"], kinds["prompt"]);
    for (size_t i = 0; i < cols.size(); ++i)
        std::printf("  %s: %s\n", cols.size() == 2 && i == 0 ? "before" : "now", cols[i].dir.c_str());
    std::printf("  %-44s", "");
    for (size_t i = 0; i < cols.size(); ++i) std::printf(" %10s", cols.size() == 2 && i == 0 ? "before" : "now");
    std::printf("   %-10s %s\n", "goal", "test limit (on its subset)");

    using F = const figures_t&;
    const limits_t& L = QUALITY_LIMITS;
    row("duration ratio, median", cols, [](F f) { return f.duration_median; }, "%.2f", le(1.2), le(L.duration_median));
    row("duration ratio, worst", cols, [](F f) { return f.duration_worst.value; }, "%.2f", "", le(L.duration_worst));
    row("pitch step at joins, median (Hz)", cols, [](F f) { return f.pitch_step_median; }, "%.1f", le(2, "%.0f"),
        le(L.pitch_step_median, "%.1f"));
    row("pitch step at joins, worst (Hz)", cols, [](F f) { return f.pitch_step_worst.value; }, "%.1f", "",
        le(L.pitch_step_worst, "%.1f"));
    row("zero run at speech joins, median (ms)", cols, [](F f) { return f.zero_run_median_ms; }, "%.2f", "", "");
    row("zero run at speech joins, worst (ms)", cols, [](F f) { return f.zero_run_worst_ms.value; }, "%.2f",
        le(0.5, "%.1f"), le(L.zero_run_worst_ms));
    row("energy > 11.5 kHz at joins, worst (dB)", cols, [](F f) { return f.join_hf_worst_db.value; }, "%.1f",
        "< -60", le(L.join_hf_worst_db, "%.0f"));
    row("DC of a clip, worst |mean| (LSB)", cols, [](F f) { return f.dc_worst.value; }, "%.1f", "< 10",
        le(L.dc_worst, "%.0f"));
    row("vowel level against espeak-ng, spread (dB)", cols, [](F f) { return f.vowel_level_spread_db; }, "%.2f", "",
        le(L.vowel_level_spread_db, "%.1f"));
    row("word-ending level against espeak-ng (dB)", cols, [](F f) { return f.ending_level_median_db; }, "%+.2f", "",
        ge(L.ending_level_median_db, "%+.1f"));
    row("word-ending level, spread (dB)", cols, [](F f) { return f.ending_level_spread_db; }, "%.2f", "",
        le(L.ending_level_spread_db, "%.1f"));
    row("nearest template right (of all phrases)", cols, [](F f) { return static_cast<double>(f.right); }, "%.0f",
        "all", "all");
    row("MFCC-DTW distance to its own phrase, mean", cols, [](F f) { return f.own_distance_mean; }, "%.3f", "", "");
    row("MFCC-DTW distance to the nearest other, mean", cols, [](F f) { return f.other_distance_mean; }, "%.3f", "", "");
    row("nearest-template margin, smallest", cols, [](F f) { return f.margin_smallest.value; }, "%.3f",
        "no smaller", ge(L.margin_smallest, "%.3f"));
    std::printf("  joins measured: %zu (%zu with pitch on both sides)\n", cols.back().fig.joins.size(),
                cols.back().fig.pitch_joins);
    if (per_clip) {
        std::printf("\nper clip (last set): frames, DC whole/head/tail (LSB), F0 start/end (Hz)\n");
        const column_t& c = cols.back();
        for (unsigned id = 0; id < CLIP_ESPACIO; ++id) {
            const clip_figures_t& k = c.fig.clips[id];
            std::printf("  %3u %-4s %6zu %7.1f %7.1f %7.1f %6.1f %6.1f\n", id, clip_name(static_cast<uint8_t>(id)).c_str(),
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
        std::printf("  quietest word ending: %+.1f dB in %s\n", f.ending_level_lowest_db.value,
                    f.ending_level_lowest_db.where.c_str());
        std::printf("  weakest phrases (nearest-template margin, duration ratio):\n");
        for (size_t i : weakest_phrases(f, 6)) {
            const phrase_figures_t& p = f.phrases[i];
            std::printf("    %+.3f %.2f \"%s\"%s\n", p.margin, p.duration_ratio, phrases[i].text().c_str(),
                        p.nearest == static_cast<int>(i) ? "" : ("  taken for \"" + phrases[static_cast<size_t>(p.nearest)].text() + "\"").c_str());
        }
    }

    // The picture: the clock's best-known phrase, from the set measured last.
    size_t shown = 0;
    for (size_t i = 0; i < phrases.size(); ++i) {
        if (phrases[i].text() == "son las diez y cuarto de la manyana") shown = i;
    }
    std::filesystem::create_directories(std::filesystem::path(png).parent_path());
    const phrase_t& p = phrases[shown];
    if (!spectrogram_png(png, "\"" + p.text() + "\"  " + cols.back().dir, render_clips(cols.back().set, phrase_clips(p)),
                         refs.audio[shown], error)) {
        std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
        return 1;
    }
    std::printf("\nspectrogram of \"%s\": %s\n", p.text().c_str(), png.c_str());
    std::printf("measured in %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}
