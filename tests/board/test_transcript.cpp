// The transcript recogniser on its own: clips found in the frames of the IIS link, memory
// that stays flat on a long run when the frames are not kept, starvation told apart from a
// pause between two clips, and frames taken in batches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board.h"

namespace {

using namespace board;

constexpr cycles_t FRAME = 2048;

// Two made-up clips in a set's image: "ta" (frames 1..40) and "pa" (frames 101..160).
struct TranscriptTest : ::testing::Test {
    board_ram_t ram;
    transcript_t tr{ram};
    cycles_t t = 0;

    clipset_t set;

    TranscriptTest() {
        set.image.assign(4096, 0);
        add(set, 0, "ta", 0, 1, 40);
        add(set, 1, "pa", 1024, 101, 60);
        tr.set_clipset(set);
    }
    static void add(clipset_t& set, unsigned id, const char* name, uint32_t offset, int first, int count) {
        for (int i = 0; i < count; ++i)
            for (int b = 0; b < 4; ++b) set.image[offset + 4 * i + b] = static_cast<uint8_t>((first + i) >> (b % 2 ? 8 : 0));
        set.clips.push_back({id, name, true, CLIPSET_BASE + offset, 0x8000, 0, 0, static_cast<uint32_t>(4 * count)});
    }
    void send(int first, int count, cycles_t hold_at = 0, cycles_t hold = 0) {
        for (int i = 0; i < count; ++i) {
            if (hold && i == static_cast<int>(hold_at)) t += hold;
            const int16_t v = static_cast<int16_t>(first + i);
            tr.frame({v, v, t, FRAME, true});
            t += FRAME;
        }
    }
    std::string names() const {
        std::string s;
        for (const transcript_entry_t& e : tr.entries()) s += (s.empty() ? "" : " ") + e.name;
        return s;
    }
};

TEST_F(TranscriptTest, ClipsAreFoundAtTheirTimes) {
    send(1, 40);
    send(101, 60);
    const std::vector<transcript_entry_t> e = tr.entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].name, "ta");
    EXPECT_EQ(e[0].time, 0u);
    EXPECT_EQ(e[1].name, "pa");
    EXPECT_EQ(e[1].time, 40 * FRAME);
    EXPECT_EQ(e[0].end, 40 * FRAME) << "just after its last frame";
    EXPECT_EQ(e[1].end, 100 * FRAME);
    EXPECT_EQ(tr.starvations(), 0u);
}

TEST_F(TranscriptTest, AStallInsideAClipIsStarvationAndOneBetweenClipsIsNot) {
    send(1, 40);
    t += 20 * FRAME;          // the next clip starts late: a pause inside the phrase
    send(101, 60, 30, 5 * FRAME);  // the FIFO ran dry for five frames in the middle of "pa"
    EXPECT_EQ(names(), "ta pa");
    EXPECT_EQ(tr.starvations(), 1u);
    // The stall is inside the clip: it ends that much later.
    EXPECT_EQ(tr.entries()[1].end, (40 + 20 + 60 + 5) * FRAME);
}

TEST_F(TranscriptTest, ALongRunKeepsOnlyTheFramesTheParseStillNeeds) {
    tr.set_keep_frames(false);
    constexpr int REPEATS = 3000;  // 300,000 frames: far more than a parse batch
    for (int i = 0; i < REPEATS; ++i) {
        send(1, 40);
        send(101, 60);
    }
    const std::vector<transcript_entry_t> e = tr.entries();
    ASSERT_EQ(e.size(), 2u * REPEATS);
    EXPECT_EQ(e.back().name, "pa");
    EXPECT_EQ(e.back().time, (100u * REPEATS - 60) * FRAME);
    EXPECT_LT(tr.fed().size(), 200000u) << "the frames of the whole run are kept";
}

// A transcript that keeps no frames parses after so many; max_batch() tells a source how
// many it may hold back, so that the parse, and each clip told to on_entry, comes as the same
// frame arrives whether frames come one by one or in batches as large as it allows.
TEST_F(TranscriptTest, BatchesAsLargeAsItAllowsTellEachClipAtTheSameFrame) {
    transcript_t batched{ram};
    batched.set_clipset(set);
    for (transcript_t* x : {&tr, &batched}) {
        EXPECT_EQ(x->max_batch(), frame_sink_t::ANY_BATCH) << "frames kept: parsed only when asked";
        x->set_keep_frames(false);
    }
    // Phrases of "ta pa" with silent frames (not fed) between: 100 fed, 7 silent.
    std::vector<audio_frame_t> stream;
    for (int phrase = 0; stream.size() < 300000; ++phrase) {
        for (int v : {1, 101})
            for (int i = 0; i < (v == 1 ? 40 : 60); ++i)
                stream.push_back({static_cast<int16_t>(v + i), static_cast<int16_t>(v + i), stream.size() * FRAME,
                                  FRAME, true});
        for (int i = 0; i < 7; ++i) stream.push_back({0, 0, stream.size() * FRAME, FRAME, false});
    }
    size_t at = 0;  // frames handed over so far, the call in progress included
    std::vector<size_t> one_by_one, in_batches;
    tr.on_entry([&](const transcript_entry_t&) { one_by_one.push_back(at); });
    batched.on_entry([&](const transcript_entry_t&) { in_batches.push_back(at); });
    for (at = 1; at <= stream.size(); ++at) tr.frame(stream[at - 1]);
    size_t largest = 0;
    for (size_t sent = 0; sent < stream.size();) {
        const size_t n = std::min<uint64_t>(batched.max_batch(), stream.size() - sent);
        largest = std::max(largest, n);
        at = sent + n;
        batched.frames(stream.data() + sent, n);
        sent += n;
    }
    EXPECT_GT(largest, 1000u) << "batches were allowed";
    ASSERT_FALSE(one_by_one.empty()) << "no parse came before the end";
    EXPECT_EQ(in_batches, one_by_one);
}

}  // namespace

// Frames handed over in batches of any size give the clips, their times and ends, and the
// starvations that frames one by one give: through stalls inside a clip, a change of rate,
// a pause longer than a playback gap and silent frames between the clips.
TEST_F(TranscriptTest, AnyBatchSizeTellsWhatFramesOneByOneTell) {
    std::vector<audio_frame_t> stream;
    cycles_t at = 0;
    auto clip = [&](int first, int count, cycles_t period, int stall_at = -1, cycles_t stall = 0) {
        for (int i = 0; i < count; ++i) {
            if (i == stall_at) at += stall;
            const int16_t v = static_cast<int16_t>(first + i);
            stream.push_back({v, v, at, period, true});
            at += period;
        }
    };
    auto silent = [&](int count) {
        for (int i = 0; i < count; ++i, at += FRAME) stream.push_back({0, 0, at, FRAME, false});
    };
    clip(1, 40, FRAME);
    clip(101, 60, FRAME, 30, 5 * FRAME);  // starved inside the clip
    silent(7);
    clip(1, 40, 2 * FRAME);               // another rate
    at += transcript_t::PLAYBACK_GAP + FRAME;
    clip(101, 60, FRAME, 1, FRAME / 2);   // a frame off the period's beat
    silent(3);
    for (int k = 0; k < 20; ++k) {  // 2,000 frames back to back, longer than a playback gap
        clip(1, 40, FRAME);
        clip(101, 60, FRAME);
    }
    clip(101, 60, FRAME, 20, 10 * FRAME);  // then a short stall: inside the clip still

    struct seen_t {
        std::vector<transcript_entry_t> entries;
        uint64_t starvations;
    };
    auto run = [&](size_t batch) {
        transcript_t x{ram};
        x.set_clipset(set);
        for (size_t sent = 0; sent < stream.size(); sent += batch)
            x.frames(stream.data() + sent, std::min(batch, stream.size() - sent));
        return seen_t{x.entries(), x.starvations()};
    };
    const seen_t one = run(1);
    ASSERT_EQ(one.entries.size(), 45u);
    EXPECT_EQ(one.starvations, 3u) << "the two stalls and the frame off the beat, each inside a clip";
    for (size_t batch : {2u, 7u, 41u, 128u, 100000u}) {
        const seen_t b = run(batch);
        ASSERT_EQ(b.entries.size(), one.entries.size()) << "batches of " << batch;
        for (size_t i = 0; i < one.entries.size(); ++i) {
            EXPECT_EQ(b.entries[i].name, one.entries[i].name) << "batches of " << batch << ", clip " << i;
            EXPECT_EQ(b.entries[i].time, one.entries[i].time) << "batches of " << batch << ", clip " << i;
            EXPECT_EQ(b.entries[i].end, one.entries[i].end) << "batches of " << batch << ", clip " << i;
        }
        EXPECT_EQ(b.starvations, one.starvations) << "batches of " << batch;
    }
}
