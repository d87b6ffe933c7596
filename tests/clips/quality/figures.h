#pragma once
// The speech-quality figures of a clip set against espeak-ng's own reading of the same
// phrases.
//
//   duration ratio     audible length of the clips played back to back over that of espeak-ng's
//                      whole phrase
//   pitch step         at each join of two spoken clips where both sides are voiced: |F0 at the
//                      start of the right clip - F0 at the end of the left one| (YIN, each clip on
//                      its own, the voiced analysis window nearest the join within 100 ms)
//   zero run           at each join of two spoken clips: the digital zeros ending the left clip
//                      and starting the right one, together
//   join energy        at each join next to speech: power above 11.5 kHz in 16 ms around the join
//                      (Hann) against the phrase's mean power; espeak-ng speaks at 22050 Hz, so
//                      above 11.5 kHz there is nothing but what a join or the rounding adds
//   DC                 mean of each spoken clip (and, shown per clip, of its unvoiced head and
//                      tail: before the first and after the last voiced pitch window, when 10 ms
//                      or longer)
//   vowel level        level of each clip with a vowel, in the phrase, minus the level of the part
//                      of espeak-ng's phrase the MFCC-DTW path matches it with (both against their
//                      phrase's level): the spread (standard deviation) over every clip said
//   ending level       the same for the last clip of each word (a final consonant or syllable):
//                      the median and the spread
//   nearest template   each phrase's clips against every phrase of espeak-ng by MFCC-DTW distance:
//                      right when the nearest is its own; the margin is (nearest other - own) / own
//   dip at a join      at each join of two spoken clips: the lowest mean power over 2 ms centred
//                      within 4 ms of the join against the mean power 10-25 ms either side of it; a
//                      dip deeper than 20 dB is a break a listener hears. espeak-ng's phrase is
//                      measured the same way at its phoneme boundaries away from a pause
//   pause share        the pause clips' part of the audible length of a phrase, over all phrases
//                      (espeak-ng: its pause phonemes)
//   speech rate        syllables (clips with a vowel) a second of audible length, the median; for
//                      espeak-ng, its vowels a second
//   vowel loudness     K-weighted loudness (BS.1770) of the loudest 25 ms of each clip with a vowel
//                      (its nucleus): the spread (standard deviation) over those clips, and the
//                      mean by vowel
//   local DC           the |mean| of the noise a spoken clip starts or ends with (a burst, a hiss:
//                      its 5 ms windows cross their own mean at 4 kHz or more), when 5 ms or longer:
//                      an offset there is a step where the clip meets its neighbour. The worst clip
//   speech loudness    integrated loudness (BS.1770, gated) of each phrase of 0.4 s or longer: the
//                      median; and each chronometer sound's own against it (LU), the furthest
#include <cmath>
#include <string>
#include <vector>

#include "clock_phrases.h"
#include "dsp.h"
#include "rendering.h"

namespace speechq {

// espeak-ng's readings of the phrases, their phonemes and cepstra, made once for any number of
// sets: of the phrase spelled as Spanish is (accents, the n with tilde, words apart), or as the
// firmware spells it, so that a misspelling the clips share with the firmware's text shows.
enum class spelling_t { SPANISH, FIRMWARE };
struct references_t {
    std::vector<samples_t> audio;
    std::vector<std::vector<ref_phoneme_t>> phonemes;
    std::vector<std::vector<mfcc_frame_t>> mfcc;
};
bool references_make(const std::vector<phrase_t>& phrases, references_t& refs, std::string& error,
                     spelling_t spelling = spelling_t::SPANISH);

struct phrase_figures_t {
    double duration_ratio = 0;
    double pause_share = 0, ref_pause_share = 0;
    double speech_rate = 0, ref_speech_rate = 0;  // syllables a second
    double loudness = -HUGE_VAL;                  // integrated, LUFS
    int nearest = -1;              // index of the nearest reference
    int nearest_other = -1;        // and of the nearest but its own
    double own_distance = 0;       // to its own reference
    double other_distance = 0;     // to the nearest other one
    double margin = 0;             // (other - own) / own; below 0 when it is taken for another
    std::vector<double> vowel_levels_db;   // one a clip with a vowel, in order
    std::vector<uint8_t> vowel_clips;      // which clip each is
    std::vector<double> ending_levels_db;  // one a word
    std::vector<uint8_t> ending_clips;
};

struct join_figures_t {
    size_t phrase;
    size_t span;  // index of the left clip in the phrase's rendering
    bool speech_both_sides;
    double zero_run_ms;
    double hf_db;
    double pitch_step_hz;  // below 0 where a side is unvoiced or not speech
    double dip_db;         // 0 unless speech_both_sides
    int kind;              // JOIN_VV.. by what ends the left clip and starts the right one
};
// Joins by kind: a vowel or a consonant ends the left clip, and one starts the right clip.
enum { JOIN_VV, JOIN_VC, JOIN_CV, JOIN_CC, JOIN_KINDS };
constexpr double DIP_DEPTH_DB = -20;

struct clip_figures_t {
    double dc = 0, dc_head = 0, dc_tail = 0;  // sample units; head and tail 0 when voiced
    double f0_start = 0, f0_end = 0;          // Hz, 0 when unvoiced there
    double dc_local = 0;                      // |mean| of the leading or trailing noise, the larger
    double loudness = -HUGE_VAL;              // LUFS of the loudest 25 ms, clips with a vowel only
};

// A figure with where it is worst, for the report.
struct worst_t {
    double value = 0;
    std::string where;
};

struct figures_t {
    std::vector<phrase_figures_t> phrases;
    std::vector<join_figures_t> joins;
    std::vector<clip_figures_t> clips;  // by identifier (pauses left at 0)

    double duration_median = 0;
    worst_t duration_worst;
    double pitch_step_median = 0;
    worst_t pitch_step_worst;
    size_t pitch_joins = 0;
    double zero_run_median_ms = 0;
    worst_t zero_run_worst_ms;
    worst_t join_hf_worst_db;
    worst_t dc_worst;  // largest |mean| of a spoken clip
    double vowel_level_spread_db = 0;
    double ending_level_median_db = 0;
    double ending_level_spread_db = 0;
    worst_t ending_level_lowest_db;
    size_t right = 0;
    double own_distance_mean = 0, other_distance_mean = 0;
    worst_t margin_smallest;

    size_t speech_joins = 0, dips = 0;
    size_t kind_joins[JOIN_KINDS] = {}, kind_dips[JOIN_KINDS] = {};
    double dip_share = 0;
    size_t ref_points = 0, ref_dips = 0;
    double ref_dip_share = 0;
    double pause_share = 0, ref_pause_share = 0;
    worst_t pause_share_worst;
    double speech_rate_median = 0, ref_speech_rate_median = 0;
    double vowel_loudness_spread = 0;
    double vowel_loudness_mean[5] = {};  // a e i o u
    worst_t vowel_loudness_quietest;
    worst_t dc_local_worst;
    double speech_loudness_median = -HUGE_VAL, ref_loudness_median = -HUGE_VAL;
    std::vector<double> sounds_over_speech;  // LU, each chronometer sound against the median phrase
    worst_t sound_balance_worst;             // the one furthest from the speech, either way
};

// `only_clips`: the clip and join figures alone (no reference needed, refs may be empty).
figures_t measure(const clip_set_t& set, const std::vector<phrase_t>& phrases, const references_t& refs,
                  bool only_clips = false);

// The phrases by their nearest-template margin, smallest first.
std::vector<size_t> weakest_phrases(const figures_t& f, size_t count);

}  // namespace speechq
