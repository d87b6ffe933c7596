// The speech-quality benchmark: every phrase the clock says, played from a clip set as the
// firmware plays it, against espeak-ng reading the same phrase whole (figures.h defines each
// figure). Prints the figures and their goals, the figures the tests hold and their limits, the weakest
// phrases, and writes a spectrogram of one phrase. With --before, a second clip set (an older
// generator's, say) is measured beside the first, and pictured too.
//
//   bench_speech [--before DIR] [--png FILE] [--clips] [DIR]     (--clips: each clip's figures too)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "figures.h"
#include "quality_limits.h"
#include "spectrogram.h"
#include "testbench/clipset.h"

namespace {

using namespace speechq;

// One clip set on its way through the benchmark: main fills in dir, clip_set_load fills set, and
// measure() then fills the three figure sets. The --before set, if given, is pushed first, so
// cols.back() is the current set and a size of 2 means that element 0 is the older one. The
// labels, the tables and the picture names all rest on that order.
struct column_t {
    std::string dir;
    clip_set_t set;
    figures_t fig;       // every phrase
    figures_t subset;    // the test's subset
    figures_t firmware;  // every phrase, against espeak-ng reading the firmware's own spelling
};

using getter_t = double (*)(const figures_t&);

// Prints one table line: the label, a cell for each clip set, then last as free text for the goal
// or limit. Each getter returns a double, so fmt must hold exactly one floating-point conversion.
// With of_subset the value comes from the test's phrases instead of the whole list.
void row(const char* what, const std::vector<column_t>& cols, getter_t get, const char* fmt, const std::string& last,
         bool of_subset = false) {
    std::printf("  %-46s", what);
    for (const column_t& c : cols) {
        // The value is formatted into v first, so that a caller's "%.2f" or "%+.1f" still ends up
        // right-aligned in a ten-character cell.
        char v[32];
        std::snprintf(v, sizeof v, fmt, get(of_subset ? c.subset : c.fig));
        std::printf(" %10s", v);
    }
    std::printf("   %s\n", last.c_str());
}

// A percentage as text: 3 of 8 gives "37.5 %". A whole of zero gives "0.0 %" instead of a division
// by zero, which covers a kind of join that a clip set does not have.
std::string share(size_t part, size_t whole) {
    char s[48];
    std::snprintf(s, sizeof s, "%.1f %%", whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
    return s;
}

// Builds the limit text for row(): "<=", 1.2 and "%.2f" give "<= 1.20". An empty op still leaves
// the leading space.
std::string bound(const char* op, double v, const char* fmt) {
    char s[32];
    std::snprintf(s, sizeof s, fmt, v);
    return std::string(op) + " " + s;
}

// Returns 2, so a caller can tell a bad command line from the 1 that main returns when loading,
// making references or drawing fails.
int usage() {
    std::fprintf(stderr, "usage: bench_speech [--before DIR] [--png FILE] [--clips] [DIR]\n");
    return 2;
}

}  // namespace

// Every input is loaded and measured before the first line goes to standard output, so a failure
// up to that point prints just its message on stderr. The figures do not affect the exit status: a
// missed goal or limit still returns 0.
int main(int argc, char** argv) {
    std::string now_dir = TORIVEL_CLIPS_DIR, before_dir;
    bool per_clip = false;
    std::string png = std::string(TORIVEL_BENCH_OUT_DIR) + "/speech-phrase.png";
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value matches only when another argument follows. A trailing
        // --before or --png therefore falls through to the test for a leading dash and ends in
        // usage().
        if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
            before_dir = argv[++i];
        } else if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            png = argv[++i];
        } else if (std::strcmp(argv[i], "--clips") == 0) {
            per_clip = true;
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            // A bare argument replaces the built-in clip directory; when several are given, the
            // last one counts.
            now_dir = argv[i];
        }
    }
    // Started before the loading, so the time printed at the end also covers making the
    // references, measuring and drawing.
    const auto started = std::chrono::steady_clock::now();
    std::vector<column_t> cols;
    // Must come before the push of the current set: later code takes element 0 as "before" and the
    // last element as "now".
    if (!before_dir.empty()) cols.push_back({before_dir, {}, {}, {}, {}});
    cols.push_back({now_dir, {}, {}, {}, {}});
    std::string error;
    for (column_t& c : cols) {
        if (!clip_set_load(c.dir + "/clips.bin", c.set, error)) {
            std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
            return 1;
        }
    }

    // The position in this list is a phrase's identity from here on: refs.audio, the phrases of
    // each figures_t and nearest_other are all indexed by it. Reordering or filtering the list
    // after this point would pair figures with the wrong phrase.
    const std::vector<phrase_t> phrases = clock_phrases();
    references_t refs;
    if (!references_make(phrases, refs, error)) {
        std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
        return 1;
    }
    // A subset name that matches no phrase stops the run; otherwise the subset rows would cover
    // fewer phrases than the test names.
    std::string missing;
    const std::vector<phrase_t> subset = phrases_named(phrases, QUALITY_SUBSET, missing);
    if (!missing.empty()) {
        std::fprintf(stderr, "bench_speech: the test's subset names phrases the clock does not say:%s\n", missing.c_str());
        return 1;
    }
    // Each measure() call needs references made from the very list it is given, so the subset gets
    // its own. The firmware set covers the full list again, but is read from the other spelling.
    references_t subset_refs, firmware_refs;
    if (!references_make(subset, subset_refs, error) ||
        !references_make(phrases, firmware_refs, error, spelling_t::FIRMWARE)) {
        std::fprintf(stderr, "bench_speech: %s\n", error.c_str());
        return 1;
    }
    for (column_t& c : cols) {
        c.fig = measure(c.set, phrases, refs);
        c.subset = measure(c.set, subset, subset_refs);
        c.firmware = measure(c.set, phrases, firmware_refs);
    }

    // Counted by the kind string. A kind with no phrases reads as 0 through operator[], and a kind
    // not named in the printf below would count in the total but not in the breakdown.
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
    // The getters with a name are used again in the tables further down; those needed once are
    // written in place. None captures anything, which is what lets them convert to the plain
    // function pointer getter_t.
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
    // The count goes through double to fit getter_t, and "%.0f" prints it as a whole number again.
    const getter_t right = [](F f) { return static_cast<double>(f.right); };
    const getter_t margin = [](F f) { return f.margin_smallest.value; };
    // The goals in this table are fixed text that nothing compares with the figures. The limits
    // the tests hold are printed separately, from QUALITY_LIMITS.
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
    // Shares are stored as fractions and shown as percentages, so 0.35 prints as 35.0. The limits
    // table scales its bounds by the same 100.
    const getter_t dip_share = [](F f) { return 100 * f.dip_share; };
    const getter_t pause_share = [](F f) { return 100 * f.pause_share; };
    const getter_t rate = [](F f) { return f.speech_rate_median; };
    const getter_t nucleus_spread = [](F f) { return f.vowel_loudness_spread; };
    const getter_t dc_local = [](F f) { return f.dc_local_worst.value; };
    row("joins with a dip deeper than 20 dB (%)", cols, dip_share, "%.1f", "<= 35");
    // The order must follow the index used by kind_joins and kind_dips. The array has JOIN_KINDS
    // entries, so a kind added without a name here would hand printf a null pointer.
    static const char* const KIND_NAMES[JOIN_KINDS] = {"vowel|vowel", "vowel|consonant", "consonant|vowel",
                                                       "consonant|consonant"};
    for (int k = 0; k < JOIN_KINDS; ++k) {
        // Four spaces and 44 columns add up to the width of row()'s label, which keeps the cells
        // in line while indenting the text.
        std::printf("    %-44s", KIND_NAMES[k]);
        for (const column_t& c : cols) std::printf(" %10s", share(c.fig.kind_dips[k], c.fig.kind_joins[k]).c_str());
        // This count belongs to the last set alone; an older set's percentage is taken over its
        // own joins, which may differ in number.
        std::printf("   of %zu\n", cols.back().fig.kind_joins[k]);
    }
    row("  espeak-ng, at its phoneme boundaries (%)", cols, [](F f) { return 100 * f.ref_dip_share; }, "%.1f", "");
    row("pause share of a phrase (%)", cols, pause_share, "%.1f", "<= 8");
    row("  espeak-ng's (%)", cols, [](F f) { return 100 * f.ref_pause_share; }, "%.1f", "");
    row("phrase with the most pause (%)", cols, [](F f) { return 100 * f.pause_share_worst.value; }, "%.1f", "");
    row("speech rate, median (syllables a second)", cols, rate, "%.2f", "");
    row("  espeak-ng's, vowels a second", cols, [](F f) { return f.ref_speech_rate_median; }, "%.2f", "");
    row("vowel loudness, spread over the clips (LU)", cols, nucleus_spread, "%.2f", "<= 1.0");
    // Written out by hand because each set has five values here, where row() takes one.
    std::printf("    %-44s", "mean by vowel a e i o u (LUFS)");
    for (const column_t& c : cols) {
        std::printf("  ");
        for (double v : c.fig.vowel_loudness_mean) std::printf(" %5.1f", v);
    }
    std::printf("\n");
    row("  quietest nucleus (LUFS)", cols, [](F f) { return f.vowel_loudness_quietest.value; }, "%.1f", "");
    row("DC of the noise at a clip's ends, worst (LSB)", cols, dc_local, "%.1f", "< 20");
    row("speech loudness, median phrase (LUFS)", cols, [](F f) { return f.speech_loudness_median; }, "%.1f", "");
    row("  espeak-ng's (LUFS)", cols, [](F f) { return f.ref_loudness_median; }, "%.1f", "");
    // Must stay in the order of sounds_over_speech, which is read by position.
    static const char* const SOUNDS[] = {"silbato", "camion", "gato", "estornudo"};
    for (size_t i = 0; i < std::size(SOUNDS); ++i) {
        std::printf("    %-44s", (std::string(SOUNDS[i]) + " against it (LU)").c_str());
        for (const column_t& c : cols) {
            // The dash stays when a clip set has fewer sound figures than there are names, so the
            // vector is not read past its end.
            char v[32] = "-";
            if (i < c.fig.sounds_over_speech.size()) std::snprintf(v, sizeof v, "%+.1f", c.fig.sounds_over_speech[i]);
            std::printf(" %10s", v);
        }
        std::printf("\n");
    }
    const getter_t balance = [](F f) { return f.sound_balance_worst.value; };
    row("  the sound furthest from the speech (LU)", cols, balance, "%+.1f", "");
    std::printf("  joins measured: %zu (%zu with pitch on both sides)\n", cols.back().fig.joins.size(),
                cols.back().fig.pitch_joins);

    // The same against espeak-ng reading the firmware's own spelling (manyana, anyo, doceen punto):
    // a clip set closer to this reading than to the Spanish one says what the firmware misspells.
    std::printf("\nagainst espeak-ng reading the firmware's own spelling\n");
    // Like row(), but it reads the figures taken against the firmware's spelling and has no goal
    // column.
    auto firmware = [&](const char* what, getter_t get, const char* fmt) {
        std::printf("  %-46s", what);
        for (const column_t& c : cols) {
            char v[32];
            std::snprintf(v, sizeof v, fmt, get(c.firmware));
            std::printf(" %10s", v);
        }
        std::printf("\n");
    };
    firmware("duration ratio, median", duration_median, "%.2f");
    firmware("nearest template right", right, "%.0f");
    firmware("MFCC-DTW distance to its own phrase, mean", [](F f) { return f.own_distance_mean; }, "%.3f");
    firmware("nearest-template margin, smallest", margin, "%.3f");
    {
        const column_t& c = cols.back();
        // Indexes are sorted instead of the phrases, so that each still finds the matching entry
        // in phrases and in both sets of figures.
        std::vector<size_t> order(phrases.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Positive when the clips lie nearer the firmware's spelling: a distance of 0.412 to the
        // Spanish reading and 0.350 to the firmware's gives +0.062. The sort puts the largest
        // first.
        auto closer = [&](size_t i) { return c.fig.phrases[i].own_distance - c.firmware.phrases[i].own_distance; };
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return closer(a) > closer(b); });
        std::printf("  nearer the firmware's spelling than Spanish (distance Spanish - firmware's):\n");
        // Up to five are listed whatever their sign, so a negative value marks a phrase that is
        // nearer the Spanish reading after all.
        for (size_t k = 0; k < 5 && k < order.size(); ++k) {
            const size_t i = order[k];
            std::printf("    %+.3f \"%s\" (Spanish \"%s\")\n", closer(i), phrases[i].text().c_str(),
                        spanish_text(phrases[i]).c_str());
        }
    }

    // Rows ending in true show the subset, because that is where the tests apply those limits. The
    // join, clip, pause and rate rows use the figures over every phrase. A limit has to be shown
    // against the same figures its test uses, or the row misleads.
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
    row("joins with a dip deeper than 20 dB (%)", cols, dip_share, "%.1f", bound("<=", 100 * L.dip_share, "%.1f"));
    row("pause share of a phrase (%)", cols, pause_share, "%.1f", bound("<=", 100 * L.pause_share, "%.1f"));
    // The one figure here with a lower and an upper limit of its own, so two bounds without an
    // operator are joined into a range.
    row("speech rate, median (syllables a second)", cols, rate, "%.2f",
        bound("", L.speech_rate_lowest, "%.2f") + " to " + bound("", L.speech_rate_highest, "%.2f"));
    row("vowel loudness, spread over the clips (LU)", cols, nucleus_spread, "%.2f",
        bound("<=", L.vowel_loudness_spread_lu, "%.2f"));
    row("DC of the noise at a clip's ends, worst (LSB)", cols, dc_local, "%.1f",
        bound("<=", L.dc_local_worst, "%.1f"));
    row("the sound furthest from the speech (LU)", cols, balance, "%+.1f",
        bound("within +-", L.sound_balance_lu, "%.1f"));

    if (per_clip) {
        std::printf("\nper clip (last set): frames, DC whole/head/tail/local 5 ms (LSB), F0 start/end (Hz), nucleus (LUFS)\n");
        const column_t& c = cols.back();
        // Stops before CLIP_ESPACIO, so that clip and any with a higher number are not listed. The
        // same id indexes both the figures and the samples.
        for (unsigned id = 0; id < CLIP_ESPACIO; ++id) {
            const clip_figures_t& k = c.fig.clips[id];
            // A loudness that is not finite prints as 0.0, so 0.0 in the last column means no
            // usable value rather than a very loud nucleus.
            std::printf("  %3u %-4s %6zu %7.1f %7.1f %7.1f %7.1f %6.1f %6.1f %6.1f\n", id,
                        board::clipset_syllable_name(id).c_str(), c.set.clips[id].size(), k.dc, k.dc_head, k.dc_tail,
                        k.dc_local, k.f0_start, k.f0_end, std::isfinite(k.loudness) ? k.loudness : 0.0);
        }
    }

    for (const column_t& c : cols) {
        const figures_t& f = c.fig;
        // Comparing addresses works because c is a reference into cols; a copy in the loop would
        // never match and both sets would be headed "now".
        std::printf("\n%s (%s):\n", cols.size() == 2 && &c == &cols[0] ? "before" : "now", c.dir.c_str());
        std::printf("  longest against espeak-ng: %.2f %s\n", f.duration_worst.value, f.duration_worst.where.c_str());
        std::printf("  largest pitch step: %.1f Hz at %s\n", f.pitch_step_worst.value, f.pitch_step_worst.where.c_str());
        std::printf("  longest zero run: %.2f ms at %s\n", f.zero_run_worst_ms.value, f.zero_run_worst_ms.where.c_str());
        std::printf("  loudest join above 11.5 kHz: %.1f dB at %s\n", f.join_hf_worst_db.value,
                    f.join_hf_worst_db.where.c_str());
        std::printf("  largest DC: %.1f LSB in %s\n", f.dc_worst.value, f.dc_worst.where.c_str());
        std::printf("  largest local DC: %.1f LSB in %s\n", f.dc_local_worst.value, f.dc_local_worst.where.c_str());
        std::printf("  quietest nucleus: %.1f LUFS in %s\n", f.vowel_loudness_quietest.value,
                    f.vowel_loudness_quietest.where.c_str());
        std::printf("  most pause: %.1f %% of %s\n", 100 * f.pause_share_worst.value, f.pause_share_worst.where.c_str());
        std::printf("  quietest word ending: %+.1f dB, %s\n", f.ending_level_lowest_db.value,
                    f.ending_level_lowest_db.where.c_str());
        std::printf("  weakest phrases (nearest-template margin, duration ratio):\n");
        // The indexes returned refer to the full phrase list, so they fit both f.phrases and
        // phrases.
        for (size_t i : weakest_phrases(f, 6)) {
            const phrase_figures_t& p = f.phrases[i];
            // When the nearest template is the phrase's own, the line names the runner-up.
            // Otherwise the phrase was mistaken, and the same nearest_other field names what it
            // was taken for.
            std::printf("    %+.3f %.2f \"%s\", %s \"%s\"\n", p.margin, p.duration_ratio, phrases[i].text().c_str(),
                        p.nearest == static_cast<int>(i) ? "next nearest" : "TAKEN FOR",
                        phrases[static_cast<size_t>(p.nearest_other)].text().c_str());
        }
    }

    // The picture: the clock's best-known phrase, from each set (the older one beside, "-before").
    size_t shown = 0;
    // The text compared is the firmware's spelling, hence "manyana". If no phrase matches, shown
    // stays 0 and the first phrase is drawn.
    for (size_t i = 0; i < phrases.size(); ++i) {
        if (phrases[i].text() == "son las diez y cuarto de la manyana") shown = i;
    }
    std::filesystem::create_directories(std::filesystem::path(png).parent_path());
    const phrase_t& p = phrases[shown];
    std::printf("\nspectrogram of \"%s\":", p.text().c_str());
    for (size_t i = 0; i < cols.size(); ++i) {
        std::filesystem::path file = png;
        // Gives the older set a file of its own beside the other: speech-phrase.png becomes
        // speech-phrase-before.png. Without it the second picture would overwrite the first.
        if (cols.size() == 2 && i == 0) file.replace_filename(file.stem().string() + "-before" + file.extension().string());
        // Draws the phrase rendered from this set's clips together with espeak-ng's Spanish
        // reading of it; refs.audio shares the index of phrases. A failure here returns 1 although
        // the report has already been printed.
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
