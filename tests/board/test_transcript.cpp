// The transcript recogniser on its own: clips found in the frames of the IIS link, memory
// that stays flat on a long run when the frames are not kept, and starvation told apart
// from a pause between two clips.
#include <gtest/gtest.h>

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

    TranscriptTest() {
        clipset_t set;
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

}  // namespace
