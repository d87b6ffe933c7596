// Speech through the whole audio path with the real clip set: engine, IIS driver, codec, and
// the transcript the board hears. Skipped when the clip set has not been built.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "testbench/clipset.h"

#include "iis.h"
#include "sintesisVoz.h"
#include "uda1341ts.h"

using namespace audio_test;

namespace {

struct speech_test : ::testing::Test, bench_t {
    board::clipset_t set;
    std::map<std::string, uint64_t> frames_of;  // clip name -> frames

    void SetUp() override {
        const std::string bin = std::string(TORIVEL_CLIPS_DIR) + "/clips.bin";
        std::string error;
        if (!board::clipset_load(bin, b.ram, set, error))
            GTEST_SKIP() << "clip set not available (" << error << "); build it with the clipset target";
        for (const board::clip_info_t& c : set.clips) frames_of[c.name] = c.data_bytes / 4;
        b.transcript.set_clipset(set);
        uda1341ts_init();
        iis_init(IIS_POLLING);
        uda1341ts_setvol(VOL_MAX);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const board::transcript_entry_t& e : b.transcript.entries()) n.push_back(e.name);
        return n;
    }
    // Every frame fed to the IIS belongs to a recognised clip.
    uint64_t recognised_frames() const {
        uint64_t n = 0;
        for (const board::transcript_entry_t& e : b.transcript.entries()) n += frames_of.at(e.name);
        return n;
    }
};

TEST_F(speech_test, SonLasIsHeardSyllableBySyllable) {
    iis_textToSpeech("son las ");
    host.idle_for(board::ms_to_cycles(500));
    EXPECT_EQ(names(), (std::vector<std::string>{"so", "n", "espacio", "la", "s", "espacio"}));
    EXPECT_EQ(recognised_frames(), b.transcript.fed().size());
    EXPECT_EQ(b.audio.underruns(), 0u);
    EXPECT_GT(b.audio.last_sound_time(), 0u);
}

TEST_F(speech_test, NoUnderrunAcrossTheLongestPhrase) {
    // The chronometer's longest answer, piece by piece as the application speaks it.
    const char* const pieces[] = {"Has tardado ", "veintitres", " horas", " y", " cincuentaicuatro",
                                  " minutos", " y", " cincuentaisiete", " segundos"};
    const board::cycles_t t0 = b.clock.now();
    for (const char* p : pieces) iis_textToSpeech(p);
    host.idle_for(board::ms_to_cycles(500));
    const uint64_t fed = b.transcript.fed().size();
    std::printf("longest phrase: %.2f s of sound, %llu underruns, %zu clips\n",
                static_cast<double>(fed) / 31250.0, static_cast<unsigned long long>(b.audio.underruns()),
                b.transcript.entries().size());
    EXPECT_EQ(b.audio.underruns(), 0u);
    EXPECT_EQ(recognised_frames(), fed);
    EXPECT_GT(fed, 31250u);  // several seconds of speech
    EXPECT_GE(b.clock.now() - t0, (fed - 4) * FRAME);

    const std::string wav = testing::TempDir() + "torivel_longest_phrase.wav";
    std::string error;
    EXPECT_TRUE(b.audio.write_wav(wav, error)) << error;
    std::remove(wav.c_str());
}

}  // namespace
