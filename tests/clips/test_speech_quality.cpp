// The clip set the build generated, measured as the benchmark measures it (bench_speech has
// every phrase; here the join and clip figures take every phrase, the figures against
// espeak-ng a subset of them), held to the limits in quality_limits.h: a generator that
// makes the speech worse on any of them fails here, with the figure.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "figures.h"
#include "quality_limits.h"

namespace {

using namespace speechq;

// Each test gets its own freshly loaded clip set, since gtest builds a new fixture object per
// test. A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies can use
// the set without checking it.
class speech_quality : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bin = std::string(TORIVEL_CLIPS_DIR) + "/clips.bin";
        // Only a build that does not generate clips may skip. Where TORIVEL_CLIPS_BUILT is set, an
        // absent file goes on to the load below, and a load that returns false fails the test
        // instead of passing unnoticed.
        if (!std::filesystem::exists(bin) && !TORIVEL_CLIPS_BUILT)
            GTEST_SKIP() << "this build does not generate the clip set, and none is in " << TORIVEL_CLIPS_DIR;
        std::string error;
        ASSERT_TRUE(clip_set_load(bin, set, error)) << error;
    }
    clip_set_t set;
};

TEST_F(speech_quality, joins_and_clips_of_every_phrase_hold_their_figures) {
    const limits_t& L = QUALITY_LIMITS;
    // The empty references_t leaves espeak-ng out of this measurement, so the checks below compare
    // the clips only with themselves and with fixed limits.
    const figures_t f = measure(set, clock_phrases(), references_t{}, true);
    EXPECT_LE(f.pitch_step_median, L.pitch_step_median_hz) << "pitch step at joins, median (Hz)";
    EXPECT_LE(f.pitch_step_worst.value, L.pitch_step_worst_hz) << "pitch step at joins, worst (Hz), at " << f.pitch_step_worst.where;
    EXPECT_LE(f.zero_run_worst_ms.value, L.zero_run_worst_ms) << "zero run at a join (ms), at " << f.zero_run_worst_ms.where;
    EXPECT_LE(f.join_hf_worst_db.value, L.join_hf_worst_db)
        << "energy above 11.5 kHz at a join against the phrase (dB), at " << f.join_hf_worst_db.where;
    EXPECT_LE(f.dc_worst.value, L.dc_worst) << "DC of a clip (LSB), in " << f.dc_worst.where;
    // Keeps the pitch limits above from passing on almost no data. The division is integral and
    // the comparison strict: 41 joins need at least 11 with pitch, and a set with no joins fails,
    // as 0 is not greater than 0.
    EXPECT_GT(f.pitch_joins, f.joins.size() / 4) << "joins with pitch on both sides: too few to tell";
    EXPECT_LE(f.dip_share, L.dip_share) << "joins with a dip deeper than 20 dB: " << f.dips << " of " << f.speech_joins;
    EXPECT_LE(f.pause_share, L.pause_share) << "pause share of the phrases; the most in " << f.pause_share_worst.where;
    // The rate is bounded on both sides, as speech that is too slow and speech that is too fast
    // are both faults.
    EXPECT_GE(f.speech_rate_median, L.speech_rate_lowest) << "syllables a second, the median phrase";
    EXPECT_LE(f.speech_rate_median, L.speech_rate_highest) << "syllables a second, the median phrase";
    EXPECT_LE(f.vowel_loudness_spread, L.vowel_loudness_spread_lu)
        << "vowel loudness spread over the clips (LU); the quietest " << f.vowel_loudness_quietest.where;
    EXPECT_LE(f.dc_local_worst.value, L.dc_local_worst) << "offset of a clip's leading or trailing noise (LSB), in "
                                                        << f.dc_local_worst.where;
    // Checked before the balance, so that the worst value below is never accepted when a sound was
    // left unmeasured.
    ASSERT_EQ(f.sounds_over_speech.size(), 4u) << "the four chronometer sounds, measured against the speech";
    // The sign is dropped: a sound too loud and one too quiet by the same amount count alike.
    EXPECT_LE(std::fabs(f.sound_balance_worst.value), L.sound_balance_lu)
        << "a chronometer sound against the speech (LU): " << f.sound_balance_worst.where;
}

TEST_F(speech_quality, a_subset_of_phrases_holds_its_figures_against_espeak_ng) {
    const limits_t& L = QUALITY_LIMITS;
    std::string missing;
    const std::vector<phrase_t> phrases = phrases_named(clock_phrases(), QUALITY_SUBSET, missing);
    // A renamed or removed phrase stops the test here; otherwise the figures would be taken over a
    // smaller subset than the limits were meant for.
    ASSERT_TRUE(missing.empty()) << "no longer among the clock's phrases:" << missing;
    references_t refs;
    std::string error;
    ASSERT_TRUE(references_make(phrases, refs, error)) << error;
    const figures_t f = measure(set, phrases, refs);
    EXPECT_LE(f.duration_median, L.duration_median) << "duration ratio against espeak-ng, median";
    EXPECT_LE(f.duration_worst.value, L.duration_worst) << "duration ratio, worst, of " << f.duration_worst.where;
    EXPECT_LE(f.vowel_level_spread_db, L.vowel_level_spread_db) << "vowel level against espeak-ng, spread (dB)";
    EXPECT_LE(std::fabs(f.ending_level_median_db), L.ending_level_offset_db)
        << "word-ending level against espeak-ng (dB): " << f.ending_level_median_db;
    EXPECT_LE(f.ending_level_spread_db, L.ending_level_spread_db) << "word-ending level, spread (dB)";
    EXPECT_EQ(f.right, phrases.size()) << "phrases whose nearest espeak-ng phrase is their own";
    // The count above tells how many phrases went astray, this loop which ones. A phrase and its
    // reference share an index, so phrase 3 must have nearest equal to 3; a 5 there prints both
    // texts.
    for (size_t i = 0; i < phrases.size(); ++i) {
        EXPECT_EQ(f.phrases[i].nearest, static_cast<int>(i))
            << "\"" << phrases[i].text() << "\" is nearest to \""
            << phrases[static_cast<size_t>(f.phrases[i].nearest)].text() << "\"";
    }
    EXPECT_GE(f.margin_smallest.value, L.margin_smallest) << "nearest-template margin, smallest, of " << f.margin_smallest.where;
}

}  // namespace
