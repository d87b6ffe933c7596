// The IIS driver on the board model: polling and DMA playback, WAV clips, recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio_test_support.h"

#include "iis.h"
#include "s3c44b0x.h"

using namespace audio_test;
using board::cycles_t;

namespace {

constexpr uint32_t SLOT = board::SYLLABLE_BASE, SLOT_SIZE = board::SYLLABLE_SLOT_SIZE;
constexpr uint32_t RAM_END = board::RAM_BASE + board::RAM_SIZE;

struct iis_test : ::testing::Test, bench_t {
    std::vector<uint32_t> play_clip(const std::vector<uint8_t>& bytes, uint32_t addr = SLOT) {
        put(addr, bytes);
        const size_t before = b.transcript.fed().size();
        iis_playwawFile(reinterpret_cast<const uint8*>(static_cast<uintptr_t>(addr)));
        drain();
        const std::vector<uint32_t>& fed = b.transcript.fed();
        return std::vector<uint32_t>(fed.begin() + static_cast<std::ptrdiff_t>(before), fed.end());
    }
};

TEST_F(iis_test, PollingInitStartsTheInterfaceForGood) {
    iis_init(IIS_POLLING);
    EXPECT_EQ(b.bus.read(0x01D18008, 4), 0x77u);
    EXPECT_EQ(b.bus.read(0x01D18004, 4), 0xC9u);
    EXPECT_EQ(b.bus.read(0x01D1800C, 4) & 0xF00u, 0x300u);
    EXPECT_EQ(b.bus.read(0x01D18000, 4) & 0x3Fu, 0x03u);
    EXPECT_DOUBLE_EQ(b.iis.frame_rate(), 31250.0);
    EXPECT_EQ(iis_status(), 0xFF);
    iis_pause();  // no effect in polling mode
    EXPECT_EQ(b.bus.read(0x01D18000, 4) & 0x3Fu, 0x03u);
    iis_continue();
    EXPECT_EQ(iis_status(), 0xFF);
}

TEST_F(iis_test, PlayWavPlaysExactlyTheFirstDataChunk) {
    iis_init(IIS_POLLING);
    const std::vector<uint32_t> pcm = noise(1, 700);
    const std::vector<uint32_t> tail = noise(2, 300);

    // The slot holds more than the chunk: only the chunk plays.
    std::vector<uint8_t> wav = wav_bytes(pcm);
    for (uint32_t f : tail)
        for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(f >> (8 * i)));
    EXPECT_EQ(play_clip(wav), pcm);

    // "data" inside an earlier chunk, followed by what reads as a size of 8: that is played.
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 16, 0, 0, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0,
                                       1, 0, 2, 0, 3, 0, 4, 0};
    const std::vector<uint32_t> fake = {frame(1, 2), frame(3, 4)};
    EXPECT_EQ(play_clip(wav_bytes(pcm, list)), fake);

    // A size that is not a multiple of 4: the trailing lone sample is not sent.
    std::vector<uint8_t> odd = wav_bytes(pcm);
    odd[40] = static_cast<uint8_t>(odd[40] - 2);
    EXPECT_EQ(play_clip(odd), std::vector<uint32_t>(pcm.begin(), pcm.end() - 1));
    EXPECT_EQ(b.iis.tx_count(), 0u);
}

TEST_F(iis_test, DataScanStopsAtTheSlotBound) {
    iis_init(IIS_POLLING);
    struct case_t { uint32_t tag_at; size_t frames_played; };
    // The tag and its size must both lie in the first 32 KiB; samples may lie beyond.
    const case_t cases[] = {{0x8000 - 8, 2}, {0x8000 - 7, 0}, {0x8000, 0}, {0x9000, 0}};
    for (const case_t& c : cases) {
        std::memset(b.ram.at(SLOT), 0x11, 0x10000);
        const std::vector<uint8_t> chunk = {'d', 'a', 't', 'a', 8, 0, 0, 0, 5, 0, 6, 0, 7, 0, 8, 0};
        put(SLOT + c.tag_at, chunk);
        const std::vector<uint32_t> got = play_clip({});
        EXPECT_EQ(got.size(), c.frames_played) << std::hex << c.tag_at;
        if (c.frames_played == 2) {
            EXPECT_EQ(got, (std::vector<uint32_t>{frame(5, 6), frame(7, 8)}));
        }
    }
}

TEST_F(iis_test, DamagedSizeNeverReadsPastTheEndOfRam) {
    iis_init(IIS_POLLING);
    constexpr uint32_t LAST_PAGE = RAM_END - 0x1000;
    std::memset(b.ram.at(LAST_PAGE), 0x22, 0x1000);
    put(LAST_PAGE, {'d', 'a', 't', 'a', 0xF0, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(play_clip({}, LAST_PAGE).size(), (0x1000u - 8) / 4);
    // No tag in the last bytes of RAM: the scan ends at the end of RAM, nothing plays.
    std::memset(b.ram.at(LAST_PAGE), 0, 0x1000);
    EXPECT_TRUE(play_clip({}, RAM_END - 0x40).empty());
}

TEST_F(iis_test, PlayLengthsInBytesSendWholePairsOnly) {
    iis_init(IIS_POLLING);
    const std::vector<uint32_t> pcm = noise(3, 4);
    put(0x0C300000, wav_bytes(pcm));
    int16* buf = reinterpret_cast<int16*>(static_cast<uintptr_t>(0x0C300000 + 44));
    struct case_t { uint32_t length; size_t frames; };
    const case_t cases[] = {{0, 0}, {1, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 1}, {16, 4}};
    for (const case_t& c : cases) {
        const size_t before = b.transcript.fed().size();
        iis_play(buf, c.length, 0);
        drain();
        const std::vector<uint32_t>& fed = b.transcript.fed();
        ASSERT_EQ(fed.size() - before, c.frames) << c.length;
        EXPECT_TRUE(std::equal(fed.begin() + static_cast<std::ptrdiff_t>(before), fed.end(), pcm.begin()));
    }
}

TEST_F(iis_test, PollingPlaybackOfManyClipsHasNoGapAndNoUnderrun) {
    iis_init(IIS_POLLING);
    std::vector<uint32_t> all;
    std::vector<uint32_t> addrs;
    for (uint32_t i = 0; i < 40; ++i) {
        const std::vector<uint32_t> pcm = noise(100 + i, 300 + 97 * (i % 7));
        put(SLOT + SLOT_SIZE * i, wav_bytes(pcm));
        all.insert(all.end(), pcm.begin(), pcm.end());
        addrs.push_back(SLOT + SLOT_SIZE * i);
    }
    const cycles_t t0 = b.clock.now();
    for (uint32_t a : addrs) iis_playwawFile(reinterpret_cast<const uint8*>(static_cast<uintptr_t>(a)));
    const cycles_t busy = b.clock.now() - t0;
    drain();
    EXPECT_EQ(b.transcript.fed(), all);
    EXPECT_EQ(b.audio.underruns(), 0u);
    // Synchronous: the calls last as long as the sound, less the FIFO's four frames.
    EXPECT_GE(busy, (all.size() - 4) * FRAME);
    EXPECT_LE(busy, (all.size() + 4) * FRAME);
    // Not one silent frame between the first and the last frame fed.
    const std::vector<int16_t>& s = b.audio.samples();
    const auto first = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    const size_t from = static_cast<size_t>(first - s.begin()) / 2;
    for (size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(s[2 * (from + i)], static_cast<int16_t>(all[i] & 0xFFFF)) << i;
    }
}

TEST_F(iis_test, TranscriptOfAPlayedSequenceOfClips) {
    iis_init(IIS_POLLING);
    struct clip_t { unsigned id; const char* name; std::vector<uint32_t> pcm; };
    const std::vector<clip_t> clips = {
        {92, "so", noise(7, 900)}, {13, "n", noise(8, 200)}, {179, "espacio", std::vector<uint32_t>(1875, 0)},
        {54, "la", noise(9, 1100)}, {18, "s", noise(10, 400)}, {180, "coma", std::vector<uint32_t>(6250, 0)},
    };
    board::clipset_t set;
    for (const clip_t& c : clips) {
        const uint32_t addr = SLOT + SLOT_SIZE * c.id;
        const std::vector<uint8_t> wav = wav_bytes(c.pcm);
        put(addr, wav);
        set.clips.push_back({c.id, c.name, true, addr, 0x8000, static_cast<uint32_t>(wav.size()), 44,
                             static_cast<uint32_t>(4 * c.pcm.size())});
    }
    b.transcript.set_clipset(set);
    const std::vector<unsigned> order = {92, 13, 179, 54, 18, 179, 13, 180, 18};
    const cycles_t first = b.iis.next_frame_time();
    for (unsigned id : order) iis_playwawFile(reinterpret_cast<const uint8*>(static_cast<uintptr_t>(SLOT + SLOT_SIZE * id)));
    host.idle_for(board::ms_to_cycles(300));

    const std::vector<board::transcript_entry_t> t = b.transcript.entries();
    ASSERT_EQ(t.size(), order.size());
    cycles_t when = t[0].time;
    EXPECT_GE(when, first);
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(t[i].id, order[i]) << i;
        EXPECT_EQ(t[i].time, when) << i;
        const auto c = std::find_if(clips.begin(), clips.end(), [&](const clip_t& k) { return k.id == order[i]; });
        EXPECT_EQ(t[i].name, c->name);
        when += c->pcm.size() * FRAME;
    }
}

TEST_F(iis_test, RecordingInPollingModeTakesConsecutiveFrames) {
    int n = 0;
    b.iis.set_input([&n](cycles_t) {
        ++n;
        return std::pair<int16_t, int16_t>{static_cast<int16_t>(n), static_cast<int16_t>(-n)};
    });
    iis_init(IIS_POLLING);
    int16* buf = reinterpret_cast<int16*>(static_cast<uintptr_t>(0x0C300000));
    std::memset(buf, 0x55, 64);
    iis_rec(buf, 42);  // 10 pairs and a lone sample that is not written
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(buf[2 * i + 1], -buf[2 * i]);
        if (i) {
            EXPECT_EQ(buf[2 * i], buf[2 * i - 2] + 1);
        }
    }
    EXPECT_EQ(static_cast<uint16_t>(buf[20]), 0x5555u);
}

// ---- DMA mode ----

struct iis_dma_test : iis_test {
    static constexpr uint32_t BUF1 = 0x0C300000, BUF2 = 0x0C310000;
    std::vector<uint32_t> pcm1 = noise(21, 500), pcm2 = noise(22, 300);

    iis_dma_test() {
        put(BUF1, wav_bytes(pcm1));
        put(BUF2, wav_bytes(pcm2));
        b.bus.write(0x01E00000, 0x1, 4);  // INTCON: vectored, IRQ line on, as sys_init leaves it
        iis_init(IIS_DMA);
        host.write_cpsr_control(0x13);    // IRQs enabled, as the main loop runs
        host.set_deadline(b.clock.now() + board::s_to_cycles(5));  // a lost interrupt fails, not hangs
    }
    static int16* at(uint32_t a) { return reinterpret_cast<int16*>(static_cast<uintptr_t>(a + 44)); }
};

TEST_F(iis_dma_test, InitInstallsTheHandlerAndLeavesTheInterfaceStopped) {
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x64), &isr_bdma0);
    EXPECT_EQ(b.intc.mask() & (BIT_GLOBAL | BIT_BDMA0), 0u);
    EXPECT_FALSE(b.iis.running());
    EXPECT_EQ(iis_status(), 0);
}

TEST_F(iis_dma_test, EndInterruptStopsAndASecondPlayWaitsForIt) {
    const cycles_t t0 = b.clock.now();
    iis_play(at(BUF1), static_cast<uint32_t>(4 * pcm1.size()), 0);
    EXPECT_LT(b.clock.now() - t0, 100 * 4u);  // returns at once
    EXPECT_EQ(iis_status(), 1);
    EXPECT_EQ(host.interrupts_taken(), 0u);

    iis_play(at(BUF2), static_cast<uint32_t>(4 * pcm2.size()), 0);
    // It returned only once the first transfer's end interrupt had been served: by then the
    // whole first clip but the four frames in the FIFO had gone out.
    EXPECT_EQ(host.interrupts_taken(), 1u);
    EXPECT_GE(b.clock.now() - t0, (pcm1.size() - 4) * FRAME);
    EXPECT_EQ(iis_status(), 1);
    EXPECT_TRUE(b.iis.running());

    host.idle_for((pcm2.size() + 10) * FRAME);
    EXPECT_EQ(host.interrupts_taken(), 2u);
    EXPECT_EQ(iis_status(), 0);
    EXPECT_FALSE(b.iis.running());
    // The stop keeps the FIFO: the first clip's last frames lead the second one out, and the
    // second clip's last four wait for the next play.
    std::vector<uint32_t> both = pcm1;
    both.insert(both.end(), pcm2.begin(), pcm2.end() - 4);
    EXPECT_EQ(b.transcript.fed(), both);
    EXPECT_EQ(b.iis.tx_count(), 8u);
    EXPECT_EQ(b.audio.underruns(), 0u);
}

TEST_F(iis_dma_test, LoopRepeatsUntilPausedAndContinueResumes) {
    iis_play(at(BUF2), static_cast<uint32_t>(4 * pcm2.size()), 1);
    host.idle_for(3 * pcm2.size() * FRAME);
    EXPECT_EQ(host.interrupts_taken(), 0u);
    EXPECT_EQ(iis_status(), 1);
    iis_pause();
    EXPECT_EQ(iis_status(), 0);
    const size_t paused = b.transcript.fed().size();
    EXPECT_GE(paused, 3 * pcm2.size() - 1);
    host.idle_for(100 * FRAME);
    EXPECT_EQ(b.transcript.fed().size(), paused);
    iis_continue();
    EXPECT_EQ(iis_status(), 1);
    host.idle_for(100 * FRAME);
    EXPECT_EQ(b.transcript.fed().size(), paused + 100);
    const std::vector<uint32_t>& fed = b.transcript.fed();
    for (size_t i = 0; i < fed.size(); ++i) ASSERT_EQ(fed[i], pcm2[i % pcm2.size()]) << i;
}

TEST_F(iis_dma_test, PlayWavReturnsAtOnceAndEmptyChunksStartNothing) {
    put(SLOT, wav_bytes({}));
    iis_playwawFile(reinterpret_cast<const uint8*>(static_cast<uintptr_t>(SLOT)));
    EXPECT_EQ(iis_status(), 0);  // nothing to send: no transfer to wait for
    put(SLOT, wav_bytes(pcm1));
    iis_playwawFile(reinterpret_cast<const uint8*>(static_cast<uintptr_t>(SLOT)));
    EXPECT_EQ(iis_status(), 1);
    host.idle_for((pcm1.size() + 10) * FRAME);
    EXPECT_EQ(iis_status(), 0);
    EXPECT_EQ(b.transcript.fed(), std::vector<uint32_t>(pcm1.begin(), pcm1.end() - 4));
}

// The transfer a clip near the end of RAM programs never reaches past it, even when its
// "data" header fills the very last bytes (the samples would start one past RAM).
TEST_F(iis_dma_test, AClipAtTheEndOfRamNeverTransfersPastIt) {
    constexpr uint32_t RAM_END = 0x0C800000;
    struct case_t {
        uint32_t tail;     // bytes after the tag up to the end of RAM, its size included
        uint32_t size;     // what the size field says
        uint32_t expect;   // bytes transferred
    } cases[] = {{4, 0xFFFFFFF0, 0}, {4, 0, 0}, {8, 0xFFFFFFF0, 4}, {12, 8, 8}, {40, 0xFFFFFFFF, 36}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.tail);
        const uint32_t clip = RAM_END - 0x40;
        std::memset(b.ram.at(clip), 0x33, 0x40);
        const uint32_t tag = RAM_END - 4 - c.tail;
        put(tag, {'d', 'a', 't', 'a', static_cast<uint8_t>(c.size), static_cast<uint8_t>(c.size >> 8),
                  static_cast<uint8_t>(c.size >> 16), static_cast<uint8_t>(c.size >> 24)});
        iis_init(IIS_DMA);  // BDMA0's registers cleared, no transfer running
        iis_playwawFile(reinterpret_cast<const uint8*>(static_cast<uintptr_t>(clip)));
        const uint32_t count = b.bus.read(0x01F8000C, 4) & 0xFFFFF;
        const uint32_t src = b.bus.read(0x01F80004, 4) & 0x0FFFFFFF;
        if (c.expect == 0) {
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(iis_status(), 0) << "nothing to send: no transfer started";
        } else {
            EXPECT_EQ(src, tag + 8);
            EXPECT_EQ(count, c.expect);
            EXPECT_LE(src + count, RAM_END);
        }
        host.idle_for(20 * FRAME);
    }
}

TEST_F(iis_dma_test, RecordingFillsTheBufferAndEnds) {
    int n = 0;
    b.iis.set_input([&n](cycles_t) {
        ++n;
        return std::pair<int16_t, int16_t>{static_cast<int16_t>(n), static_cast<int16_t>(-n)};
    });
    int16* buf = reinterpret_cast<int16*>(static_cast<uintptr_t>(0x0C320000));
    iis_rec(buf, 80);
    EXPECT_EQ(iis_status(), 1);
    host.idle_for(40 * FRAME);
    EXPECT_EQ(iis_status(), 0);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(buf[2 * i], i + 1);
        EXPECT_EQ(buf[2 * i + 1], -(i + 1));
    }
}

}  // namespace
