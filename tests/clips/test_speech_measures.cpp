// The speech benchmark's own measures, on signals whose answers are known: a figure that
// measures the wrong thing would let a worse clip set pass. No clip set or espeak-ng needed,
// except where the phrases meet the firmware's speech engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "clock_phrases.h"
#include "dsp.h"
#include "figures.h"
#include "loudness.h"
#include "rendering.h"
#include "testbench/clipset.h"

namespace {

using namespace speechq;

constexpr double PI = 3.14159265358979323846;

// A voice-like tone: the harmonics of f0 (the first six, or as many as fit under 7 kHz),
// falling off as 1/h, scaled to about the given peak amplitude.
samples_t harmonic(double f0, double seconds, double amplitude, bool full_band = false) {
    const int harmonics = full_band ? static_cast<int>(7000 / f0) : 6;
    samples_t x(static_cast<size_t>(seconds * FRAME_RATE));
    for (size_t i = 0; i < x.size(); ++i) {
        double t = static_cast<double>(i) / FRAME_RATE, v = 0;
        for (int h = 1; h <= harmonics; ++h) v += std::sin(2 * PI * f0 * h * t) / h;
        x[i] = static_cast<float>(amplitude * v / 2.45);
    }
    return x;
}

samples_t sine(double hz, double seconds, double amplitude) {
    samples_t x(static_cast<size_t>(seconds * FRAME_RATE));
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(amplitude * std::sin(2 * PI * hz * i / FRAME_RATE));
    return x;
}

// Fixed-seed uniform noise around `offset`.
samples_t noise(double seconds, double amplitude, double offset) {
    samples_t x(static_cast<size_t>(seconds * FRAME_RATE));
    uint32_t s = 12345;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(offset + amplitude * ((s >> 8) / 8388608.0 - 1.0));
    }
    return x;
}

// Rounded to whole sample units with raised-cosine ends of n samples, as a clip is stored.
samples_t as_clip(samples_t x, size_t fade) {
    for (size_t i = 0; i < fade && i < x.size(); ++i) {
        float w = static_cast<float>(0.5 - 0.5 * std::cos(PI * i / fade));
        x[i] *= w;
        x[x.size() - 1 - i] *= w;
    }
    for (float& v : x) v = std::round(v);
    return x;
}

TEST(speech_measures, yin_finds_the_pitch_of_a_voice_and_none_in_noise_or_silence) {
    for (double f0 : {70.0, 89.4, 115.0, 230.0}) {
        samples_t x = harmonic(f0, 0.1, 8000);
        EXPECT_NEAR(yin_f0(x, 100, FRAME_RATE), f0, 0.01 * f0) << f0 << " Hz";
    }
    EXPECT_EQ(yin_f0(noise(0.1, 8000, 0), 100, FRAME_RATE), 0.0);
    EXPECT_EQ(yin_f0(samples_t(4000, 0.0f), 100, FRAME_RATE), 0.0);
    samples_t short_one = harmonic(100, 0.02, 8000);  // shorter than the window and its lags
    EXPECT_EQ(yin_f0(short_one, 0, FRAME_RATE), 0.0);
}

TEST(speech_measures, band_power_is_the_mean_power_above_the_edge) {
    const double a = 1000;
    // A sine's mean power is a^2 / 2, all of it on its side of the edge.
    EXPECT_NEAR(band_power(sine(13000, 0.1, a), 200, 500, FRAME_RATE, 11500), a * a / 2, 0.05 * a * a / 2);
    EXPECT_LT(band_power(sine(2000, 0.1, a), 200, 500, FRAME_RATE, 11500), 1e-6 * a * a / 2);
    // A step, the click of a bad join, spreads over the whole band.
    samples_t step(2000, 0.0f);
    for (size_t i = 1000; i < step.size(); ++i) step[i] = static_cast<float>(a);
    EXPECT_GT(band_power(step, 750, 500, FRAME_RATE, 11500), 1e-4 * a * a);
}

TEST(speech_measures, dtw_matches_a_sequence_with_its_stretched_copy_and_tells_others_apart) {
    samples_t voice = harmonic(100, 0.3, 6000), other = noise(0.3, 6000, 0);
    for (size_t i = 0; i < voice.size(); ++i) voice[i] *= static_cast<float>(0.3 + 0.7 * i / voice.size());
    std::vector<mfcc_frame_t> a = mfcc(voice, FRAME_RATE), b;
    for (const mfcc_frame_t& f : a) {  // every frame twice: the same sound, slower
        b.push_back(f);
        b.push_back(f);
    }
    dtw_result_t same = dtw(a, b, true);
    EXPECT_NEAR(same.distance, 0.0, 1e-6);
    ASSERT_EQ(same.matched.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {  // each frame with one or both of its copies
        EXPECT_GE(same.matched[i].first, static_cast<int>(2 * i));
        EXPECT_LE(same.matched[i].second, static_cast<int>(2 * i + 1));
        EXPECT_LE(same.matched[i].first, same.matched[i].second);
    }
    EXPECT_GT(dtw(a, mfcc(other, FRAME_RATE), false).distance, 1.0);
    EXPECT_TRUE(std::isinf(dtw(a, {}, false).distance));
}

TEST(speech_measures, cepstra_do_not_depend_on_the_level) {
    samples_t x = harmonic(120, 0.2, 2000, true), louder = x;
    for (float& v : louder) v *= 8;
    std::vector<mfcc_frame_t> a = mfcc(x, FRAME_RATE), b = mfcc(louder, FRAME_RATE);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    EXPECT_LT(dtw(a, b, false).distance, 0.05);
}

// A clip set made of known sounds: 'a' and 'e' tones a tenth of a tone apart in pitch, 'a'
// ending on three zeros and 'e' starting on two, 's' noise 40 units off zero, 'o' cut off at
// full swing (a click where it ends), all the rest silent.
class synthetic_set : public ::testing::Test {
protected:
    void SetUp() override {
        set.clips.assign(SYLLABLE_CLIPS, samples_t(100, 0.0f));
        set.clips[0] = as_clip(harmonic(100, 0.1, 8000), 31);
        set.clips[0].insert(set.clips[0].end(), 3, 0.0f);
        set.clips[1] = as_clip(harmonic(110, 0.1, 8000), 31);
        set.clips[1].insert(set.clips[1].begin(), 2, 0.0f);
        set.clips[3] = as_clip(sine(440, 0.1, 8000), 0);
        set.clips[3].back() = 8000;
        set.clips[18] = as_clip(noise(0.1, 200, 40), 31);
        for (uint8_t pause : {CLIP_ESPACIO, CLIP_COMA, CLIP_PUNTO}) set.clips[pause] = samples_t(1875, 0.0f);
    }
    const join_figures_t* join(const figures_t& f, size_t phrase, uint8_t left, uint8_t right) {
        for (const join_figures_t& j : f.joins) {
            const std::vector<uint8_t> ids = phrase_clips(phrases[phrase]);
            if (j.phrase == phrase && ids[j.span] == left && ids[j.span + 1] == right) return &j;
        }
        return nullptr;
    }
    clip_set_t set;
    std::vector<phrase_t> phrases = {{"prompt", {"ae"}}, {"prompt", {"as o"}}, {"prompt", {"oa"}}};
};

TEST_F(synthetic_set, join_figures_count_the_zeros_measure_the_pitch_step_and_find_the_click) {
    figures_t f = measure(set, phrases, references_t{}, true);
    const join_figures_t* ae = join(f, 0, 0, 1);
    ASSERT_NE(ae, nullptr);
    EXPECT_TRUE(ae->speech_both_sides);
    // Three zeros and two, and the faded ends' own first and last samples.
    EXPECT_NEAR(ae->zero_run_ms, 1000.0 * 7 / FRAME_RATE, 1000.0 * 2 / FRAME_RATE);
    EXPECT_NEAR(ae->pitch_step_hz, 10.0, 1.0);
    EXPECT_LT(ae->hf_db, -80);

    const join_figures_t* as = join(f, 1, 0, 18);
    ASSERT_NE(as, nullptr);
    EXPECT_LT(as->pitch_step_hz, 0) << "no pitch on the noise side";
    const join_figures_t* gap = join(f, 1, 18, CLIP_ESPACIO);
    ASSERT_NE(gap, nullptr);
    EXPECT_FALSE(gap->speech_both_sides);

    const join_figures_t* click = join(f, 2, 3, 0);
    ASSERT_NE(click, nullptr);
    EXPECT_GT(click->hf_db, -60);
    EXPECT_EQ(f.join_hf_worst_db.where, "\"oa\" o|a");

    EXPECT_NEAR(f.dc_worst.value, 40, 5);
    EXPECT_EQ(f.dc_worst.where, "s");
    EXPECT_LT(std::fabs(f.clips[0].dc), 5);
}

TEST_F(synthetic_set, dips_pauses_rate_loudness_and_local_dc_measure_what_they_say) {
    // 'i' and 'u' one tone cut in two, no fade: the voice runs on. 'ba' the same tone as 'a' at
    // half its level, behind 4 ms of silence: a break. "aaaaa" half a second of 'a', long enough
    // for its loudness; the sounds that tone at twice its level, and silence.
    const samples_t tone = harmonic(100, 0.2, 8000);
    set.clips[2].assign(tone.begin(), tone.begin() + 3125);
    set.clips[4].assign(tone.begin() + 3125, tone.end());
    set.clips[24] = samples_t(125, 0.0f);
    for (float v : set.clips[0]) set.clips[24].push_back(std::round(v / 2));
    samples_t twice = harmonic(100, 0.5, 16000);
    set.sounds = {twice, twice, twice, twice};
    phrases = {{"prompt", {"iu"}}, {"prompt", {"aba"}}, {"prompt", {"a o"}}, {"prompt", {"aaaaa"}}};
    const figures_t f = measure(set, phrases, references_t{}, true);

    const join_figures_t* runs_on = join(f, 0, 2, 4);
    ASSERT_NE(runs_on, nullptr);
    EXPECT_EQ(runs_on->kind, JOIN_VV);
    EXPECT_GT(runs_on->dip_db, -10) << "no more than the tone's own rise and fall within a period";
    const join_figures_t* broken = join(f, 1, 0, 24);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->kind, JOIN_VC);
    EXPECT_LT(broken->dip_db, DIP_DEPTH_DB);
    // 'a' fades in 1 ms: its joins with itself dip a little, no more.
    for (const join_figures_t& j : f.joins) {
        if (j.phrase == 3) {
            EXPECT_GT(j.dip_db, DIP_DEPTH_DB);
        }
    }
    EXPECT_EQ(f.speech_joins, 6u);
    EXPECT_EQ(f.dips, 1u);
    EXPECT_EQ(f.kind_dips[JOIN_VC], 1u);

    // "a o": a 60 ms pause between two 100 ms clips.
    EXPECT_NEAR(f.phrases[2].pause_share, 1875.0 / 8128, 0.003);
    EXPECT_NEAR(f.phrases[2].speech_rate, 2 * 31250.0 / 8128, 0.05);
    EXPECT_EQ(f.phrases[0].pause_share, 0.0);

    // Half the level is 6 LU less; the spread is over the clips with a vowel.
    EXPECT_NEAR(f.clips[24].loudness, f.clips[0].loudness - 6.02, 0.1);
    EXPECT_NEAR(f.clips[2].loudness, f.clips[0].loudness, 0.3);
    EXPECT_FALSE(std::isfinite(f.clips[18].loudness)) << "'s' holds no vowel";
    EXPECT_GT(f.vowel_loudness_spread, 1.0);
    EXPECT_EQ(f.vowel_loudness_quietest.where, "ba");

    // The noise 40 units off zero is an offset; a voice and a sine are no noise.
    EXPECT_NEAR(f.clips[18].dc_local, 40, 5);
    EXPECT_EQ(f.clips[0].dc_local, 0.0);
    EXPECT_EQ(f.clips[3].dc_local, 0.0);
    EXPECT_EQ(f.dc_local_worst.where, "s");

    // The sounds: twice the speech's level, 6 LU over it.
    ASSERT_EQ(f.sounds_over_speech.size(), 4u);
    EXPECT_NEAR(f.sounds_over_speech[0], 6.0, 0.3);
    EXPECT_NEAR(f.sound_balance_worst.value, 6.0, 0.3);
}

TEST(speech_measures, loudness_is_bs1770s) {
    // A 997 Hz sine at a tenth of full scale reads -23.0 LUFS; its loudest 25 ms the same.
    const samples_t x = sine(997, 1.0, 3276.8);
    EXPECT_NEAR(loudness_integrated(x, FRAME_RATE), -23.0, 0.1);
    EXPECT_NEAR(loudness_loudest(x, FRAME_RATE, 0.025), -23.0, 0.2);
    // Gated and windowed: too short a signal has no loudness, silence none either.
    EXPECT_FALSE(std::isfinite(loudness_integrated(sine(997, 0.3, 3276.8), FRAME_RATE)));
    EXPECT_FALSE(std::isfinite(loudness_integrated(samples_t(31250, 0.0f), FRAME_RATE)));
    EXPECT_FALSE(std::isfinite(loudness_loudest(sine(997, 0.02, 3276.8), FRAME_RATE, 0.025)));
    // K-weighting: 100 Hz counts for less than 1 kHz, 4 kHz for more.
    EXPECT_LT(loudness_integrated(sine(100, 1.0, 3276.8), FRAME_RATE), -23.5);
    EXPECT_GT(loudness_integrated(sine(4000, 1.0, 3276.8), FRAME_RATE), -20.0);
}

TEST(clock_phrases, are_composed_as_the_application_composes_them) {
    std::vector<phrase_t> all = clock_phrases();
    ASSERT_EQ(all.size(), 120u);
    auto find = [&](const std::vector<std::string>& pieces) {
        for (const phrase_t& p : all)
            if (p.pieces == pieces) return true;
        return false;
    };
    // Every hour word, minute phrase, day and month is in a phrase; these as the clock says them.
    EXPECT_TRUE(find({"son las ", "diez", " y cuarto", " de la manyana"}));
    EXPECT_TRUE(find({"son las ", "doce", "menos veinte", " de la manyana"}));  // 11:40
    EXPECT_TRUE(find({"son las ", "5", " menos cuarto", " de la tarde"}));      // 16:45
    EXPECT_TRUE(find({"son las ", "doce", " y cuarentaiuno minutos", " de la manyana"}));  // 12:41
    EXPECT_TRUE(find({"son las ", "8", " y un minuto", " de la tarde"}));       // 20:01
    EXPECT_TRUE(find({"es dia ", "1", " de ", "enero"}));
    EXPECT_TRUE(find({"es dia ", "treintaiuno", " de ", "julio"}));
    EXPECT_TRUE(find({"Has tardado ", "una", " hora", " y", " un", " minuto", " y", " un", " segundo"}));
    EXPECT_TRUE(find({"Has tardado ", "2", " horas", " y", " treinta", " segundos"}));
    EXPECT_TRUE(find({"Has tardado ", " 5", " minutos", " y", " treinta", " segundos"}));
    EXPECT_TRUE(find({"Has tardado "}));
    EXPECT_TRUE(find({"ERROR, prueba otra vez"}));
    for (unsigned m = 0; m < 60; ++m) EXPECT_EQ(all[m].kind, "time");
}

TEST(clock_phrases, clips_come_from_the_firmwares_speech_engine) {
    EXPECT_EQ(phrase_clips({"prompt", {"son las "}}), (std::vector<uint8_t>{92, 13, 179, 54, 18, 179}));
    std::vector<uint8_t> error = phrase_clips({"prompt", {"ERROR, prueba otra vez"}});
    EXPECT_EQ(error, (std::vector<uint8_t>{1, 87, 16, 180, 179, 168, 1, 24, 179, 3, 169, 179, 25, 22}));
    // Labelled by the clip set's names: "do" is the clip Do, as the manifest has it.
    std::vector<std::string> labels;
    for (uint8_t id : phrase_clips({"prompt", {"Has dado"}})) labels.push_back(board::clipset_syllable_name(id));
    EXPECT_EQ(labels, (std::vector<std::string>{"a", "s", "espacio", "da", "Do"}));
    EXPECT_TRUE(clip_has_vowel(87) && clip_has_vowel(0) && !clip_has_vowel(22) && !clip_has_vowel(CLIP_ESPACIO));
}

TEST(clock_phrases, are_given_to_espeak_ng_as_spanish_text) {
    const struct {
        std::vector<std::string> pieces;
        std::string spanish;
    } cases[] = {
        {{"son las ", " una", " y treintaiuno minutos", " de la manyana"}, "son las una y treinta y un minutos de la mañana"},
        {{"son las ", "doce", "en punto", " de la tarde"}, "son las doce en punto de la tarde"},
        {{"son las ", "doce", "menos veinte", " de la manyana"}, "son las doce menos veinte de la mañana"},
        {{"son las ", "7", "en punto", " de la tarde"}, "son las 7 en punto de la tarde"},
        {{"son las ", "8", " y veintiuno minutos", " de la tarde"}, "son las 8 y veintiún minutos de la tarde"},
        {{"es dia ", "veintiseis", " de ", "enero"}, "es día veintiséis de enero"},
        {{"Has tardado ", " cincuenta", " segundos"}, "Has tardado cincuenta segundos"},
        {{"decidete mejor la proxima vez"}, "decídete mejor la próxima vez"},
    };
    for (const auto& c : cases) EXPECT_EQ(spanish_text({"x", c.pieces}), c.spanish);
}

TEST(clip_set_load, refuses_an_image_too_short_or_a_slot_without_data) {
    // A name of this process's own: other builds on the machine run this test too.
    const std::string path = testing::TempDir() + "speechq_clips_" + std::to_string(getpid()) + ".bin";
    clip_set_t set;
    std::string error;
    EXPECT_FALSE(clip_set_load(path + ".missing", set, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;

    std::vector<char> image(0x0C200000 - 0x0C120000 + 0x8000 * 182, 0);
    std::ofstream(path, std::ios::binary).write(image.data(), 1000);
    EXPECT_FALSE(clip_set_load(path, set, error));
    EXPECT_NE(error.find("too short"), std::string::npos) << error;

    // Every slot a canonical empty data chunk but the one of 'ka' (49), which has none.
    for (unsigned id = 0; id < 182; ++id) {
        char* slot = image.data() + (0x0C200000 - 0x0C120000) + 0x8000 * id;
        if (id != 49) std::memcpy(slot + 36, "data\4\0\0\0\1\0\1\0", 12);
    }
    std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
    EXPECT_FALSE(clip_set_load(path, set, error));
    EXPECT_NE(error.find("clip 49 ka has no \"data\""), std::string::npos) << error;
    std::remove(path.c_str());
}

}  // namespace
