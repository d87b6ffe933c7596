// Every phrase the clock says, played by the firmware's own driver through the IIS to the
// codec on the board model: no clip may starve (the FIFO running dry while a clip still has
// frames to send, which a listener hears as a stutter). Stalls between two clips of a phrase
// are counted and printed, not failed: the next clip starts a few frames late.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio_test_support.h"
#include "clock_phrases.h"
#include "iis.h"
#include "sintesisVoz.h"
#include "testbench/clipset.h"
#include "uda1341ts.h"

namespace {

struct SpeechStarvation : ::testing::Test, audio_test::bench_t {};

TEST_F(SpeechStarvation, NoClipOfAnyPhraseRunsDry) {
    board::clipset_t set;
    std::string error;
    if (!board::clipset_load(TORIVEL_CLIPS_DIR "/clips.bin", b.ram, set, error))
        GTEST_SKIP() << "clip set not available (" << error << ")";
    b.transcript.set_clipset(set);
    b.transcript.set_keep_frames(false);
    b.audio.set_recording(false);
    uda1341ts_init();
    iis_init(IIS_POLLING);
    const std::vector<speechq::phrase_t> phrases = speechq::clock_phrases();
    ASSERT_GT(phrases.size(), 50u);
    for (const speechq::phrase_t& p : phrases) {
        const uint64_t before = b.transcript.starvations();
        for (const std::string& piece : p.pieces) iis_textToSpeech(piece.c_str());
        host.idle_for(board::ms_to_cycles(300));  // between phrases, as a listener hears them
        EXPECT_EQ(b.transcript.starvations(), before) << "a clip ran dry in \"" << p.text() << "\"";
    }
    std::printf("%zu phrases, %zu clips: %llu starved inside a clip, %llu stalls between clips\n", phrases.size(),
                b.transcript.entries().size(), static_cast<unsigned long long>(b.transcript.starvations()),
                static_cast<unsigned long long>(b.audio.underruns()));
}

}  // namespace
