// The IIS interface and bridge DMA at register level, in board time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "board.h"

using namespace board;

namespace {

constexpr uint32_t IISCON = 0x01D18000, IISMOD = 0x01D18004, IISPSR = 0x01D18008, IISFCON = 0x01D1800C,
                   IISFIF = 0x01D18010;
constexpr uint32_t BDCON0 = 0x01F80000, BDISRC0 = 0x01F80004, BDIDES0 = 0x01F80008, BDICNT0 = 0x01F8000C,
                   BDCCNT0 = 0x01F80018;
constexpr cycles_t FRAME = 2048;  // IISPSR 0x77, 256 fs

struct iis_fixture : ::testing::Test {
    board_t b;

    void w(uint32_t a, uint32_t v) { b.bus.write(a, v, 4); }
    uint32_t r(uint32_t a) { return b.bus.read(a, 4); }
    unsigned tx_count() { return (r(IISFCON) >> 4) & 0xF; }
    unsigned rx_count() { return r(IISFCON) & 0xF; }
    void at(cycles_t t) { b.clock.advance_to(t); }

    // Transmit only, processor access, started: the clock's set-up.
    void start_tx() {
        w(IISPSR, 0x77);
        w(IISMOD, 0x89);
        w(IISFCON, 0x200);
        w(IISCON, 0x03);
    }
    static uint32_t frame(int16_t l, int16_t rr) {
        return static_cast<uint16_t>(l) | (static_cast<uint32_t>(static_cast<uint16_t>(rr)) << 16);
    }
};

TEST_F(iis_fixture, FramePeriodFollowsPrescalerAndCodecClock) {
    struct case_t { uint32_t psr, mod, con; cycles_t period; };
    const case_t cases[] = {
        {0x77, 0x89, 0x03, 2048},  // the clock: 64 MHz / 8 / 256 = 31250 frames a second
        {0x37, 0x89, 0x03, 1024},  // prescaler A divides, B (the codec's clock) does not pace frames
        {0x33, 0x8D, 0x03, 4 * 384},
        {0x77, 0x89, 0x01, 256},   // prescaler off: MCLK undivided
    };
    for (const case_t& c : cases) {
        b.reset();
        w(IISPSR, c.psr);
        w(IISMOD, c.mod);
        w(IISFCON, 0x200);
        w(IISCON, c.con);
        EXPECT_EQ(b.iis.frame_period(), c.period) << std::hex << c.psr << " " << c.mod;
        at(s_to_cycles(1));
        EXPECT_EQ(b.audio.frames(), s_to_cycles(1) / c.period) << std::hex << c.psr << " " << c.mod;
    }
    b.reset();
    start_tx();
    EXPECT_DOUBLE_EQ(b.iis.frame_rate(), 31250.0);
}

TEST_F(iis_fixture, FifoDrainsOneFramePerPeriodLeftThenRight) {
    start_tx();
    const cycles_t t0 = b.clock.now();
    for (int i = 1; i <= 8; ++i) w(IISFIF, static_cast<uint32_t>(i * 100));
    EXPECT_EQ(tx_count(), 8u);
    at(t0 + FRAME - 1);
    EXPECT_EQ(tx_count(), 8u);
    at(t0 + FRAME);
    EXPECT_EQ(tx_count(), 6u);
    at(t0 + 4 * FRAME);
    EXPECT_EQ(tx_count(), 0u);
    const std::vector<uint32_t> want = {frame(100, 200), frame(300, 400), frame(500, 600), frame(700, 800)};
    EXPECT_EQ(b.transcript.fed(), want);
    EXPECT_EQ(b.transcript.entries().size(), 0u);  // no clip set: nothing recognised
}

TEST_F(iis_fixture, NinthWriteIsLostAndSignExtendedWritesKeepLow16Bits) {
    start_tx();
    w(IISFIF, 0xFFFF8000u);  // -32768 sign-extended
    w(IISFIF, 0x00017FFFu);  // bit 16 set: dropped by the FIFO
    for (int i = 0; i < 7; ++i) w(IISFIF, 1);
    EXPECT_EQ(tx_count(), 8u);
    EXPECT_EQ(b.iis.tx_overflows(), 1u);
    at(b.clock.now() + FRAME);
    ASSERT_FALSE(b.transcript.fed().empty());
    EXPECT_EQ(b.transcript.fed()[0], frame(-32768, 32767));
}

TEST_F(iis_fixture, LoneEntryWaitsForItsPartnerSoChannelsNeverSwap) {
    start_tx();
    const cycles_t t0 = b.clock.now();
    w(IISFIF, 1);
    w(IISFIF, 2);
    w(IISFIF, 3);
    at(t0 + 3 * FRAME);
    EXPECT_EQ(tx_count(), 1u);
    EXPECT_EQ(b.transcript.fed().size(), 1u);
    EXPECT_EQ(b.audio.frames(), 3u);  // two silent frames while the FIFO was short
    w(IISFIF, 4);
    at(t0 + 4 * FRAME);
    const std::vector<uint32_t> want = {frame(1, 2), frame(3, 4)};
    EXPECT_EQ(b.transcript.fed(), want);
}

TEST_F(iis_fixture, DisablingTheFifoEmptiesItAndStoppingKeepsIt) {
    start_tx();
    for (int i = 0; i < 6; ++i) w(IISFIF, 7);
    w(IISCON, 0x02);  // stopped: nothing leaves, nothing is lost
    at(b.clock.now() + 10 * FRAME);
    EXPECT_EQ(tx_count(), 6u);
    const uint64_t frames_stopped = b.audio.frames();
    EXPECT_EQ(frames_stopped, 0u);
    w(IISCON, 0x03);
    at(b.clock.now() + 3 * FRAME);
    EXPECT_EQ(b.transcript.fed().size(), 3u);
    for (int i = 0; i < 6; ++i) w(IISFIF, 7);
    w(IISFCON, 0x000);
    EXPECT_EQ(tx_count(), 0u);
}

TEST_F(iis_fixture, PolledFullFifoHintsTheNextFrame) {
    start_tx();
    b.clock.take_hint();
    for (int i = 0; i < 6; ++i) w(IISFIF, 1);
    (void)r(IISFCON);
    EXPECT_EQ(b.clock.take_hint(), NEVER);  // room for a pair: no wait, no skip
    w(IISFIF, 1);
    (void)r(IISFCON);
    EXPECT_EQ(b.clock.take_hint(), b.iis.next_frame_time());
}

// What a host that answers reads and takes writes itself is told of a full FIFO that only
// drains, and that it holds: the read at the next frame finds room for a pair, the writes that
// refill it move no event, and then the FIFO waits on the frame after as it did on this one.
TEST_F(iis_fixture, PolledFullFifoTellsWhatTheNextReadsAndWritesDo) {
    b.clock.want_next_values(true);
    start_tx();
    for (int i = 0; i < 8; ++i) w(IISFIF, 1);
    b.clock.take_hint();
    for (int period = 0; period < 3; ++period) {
        const uint32_t full = r(IISFCON);
        const board_clock_t::hints_t h = b.clock.take_hints();
        const cycles_t frame = b.iis.next_frame_time();
        ASSERT_EQ((full >> 4) & 0xF, 8u) << "period " << period;
        EXPECT_EQ(h.skip, frame);
        EXPECT_TRUE(h.holds);
        EXPECT_EQ(h.next, full - 0x20);
        EXPECT_EQ(h.next_until, frame + FRAME);
        EXPECT_TRUE(h.queue);
        EXPECT_EQ(h.queue_addr, IISFIF);
        ASSERT_EQ(h.refill, 2u);
        at(frame);
        const uint64_t events = b.clock.events_scheduled();
        EXPECT_EQ(r(IISFCON), h.next);
        for (unsigned k = 0; k < h.refill; ++k) w(IISFIF, 1);
        EXPECT_EQ(b.clock.events_scheduled(), events) << "the writes move no event";
        EXPECT_EQ(b.iis.next_frame_time(), frame + FRAME);
    }
    // Nothing of the sort without a host that asks, nor where the DMA path may refill.
    b.clock.want_next_values(false);
    (void)r(IISFCON);
    EXPECT_FALSE(b.clock.take_hints().queue);
    b.clock.want_next_values(true);
    w(IISCON, 0x23);
    w(IISFCON, 0xA00);
    (void)r(IISFCON);
    EXPECT_FALSE(b.clock.take_hints().queue);
}

// A speaker listener that notes each call it gets: how many frames, and when.
struct call_probe_t : frame_sink_t {
    struct call_t {
        size_t count;
        cycles_t at, last;  // board time of the call, and of its last frame
    };
    const board_clock_t& clock;
    uint64_t limit;
    std::vector<call_t> calls;
    std::vector<cycles_t> times;  // of every frame, in the order they came
    call_probe_t(const board_clock_t& c, uint64_t l) : clock(c), limit(l) {}
    void frames(const audio_frame_t* f, size_t n) override {
        calls.push_back({n, clock.now(), f[n - 1].time});
        for (size_t i = 0; i < n; ++i) times.push_back(f[i].time);
    }
    void idle_frames(cycles_t first, uint64_t count, cycles_t period) override {
        for (uint64_t i = 0; i < count; ++i) times.push_back(first + i * period);
    }
    uint64_t max_batch() const override { return limit; }
};

// Frames leave for the output in batches as large as its listeners allow (and the interface
// holds): a full batch goes as its last frame is sent, what is held goes on sync, and every
// frame comes once, in order.
TEST_F(iis_fixture, FramesReachTheOutputInBatchesItsListenersAllow) {
    const uint64_t limits[] = {1, 3, iis_model_t::BATCH_FRAMES + 1, frame_sink_t::ANY_BATCH};
    for (const uint64_t limit : limits) {
        b.reset();
        call_probe_t probe(b.clock, limit);
        b.codec.speaker().connect(&probe);
        start_tx();
        const cycles_t t0 = b.clock.now();
        // Polled as the driver does, four times a frame: a pair whenever there is room.
        constexpr unsigned FRAMES = 300;
        for (cycles_t t = t0; t < t0 + FRAMES * FRAME; t += FRAME / 4) {
            at(t);
            while (tx_count() <= 6) {
                w(IISFIF, 1);
                w(IISFIF, 2);
            }
        }
        const size_t calls_before_sync = probe.calls.size();
        b.sync();
        b.codec.speaker().disconnect(&probe);

        const uint64_t batch = std::min<uint64_t>(limit, iis_model_t::BATCH_FRAMES);
        for (size_t i = 0; i < probe.calls.size(); ++i) {
            const call_probe_t::call_t& c = probe.calls[i];
            if (i < calls_before_sync) {
                EXPECT_EQ(c.count, batch) << "limit " << limit << ", call " << i;
                EXPECT_LT(c.at - c.last, FRAME / 4) << "limit " << limit << ", call " << i << ": handed over late";
            } else {
                EXPECT_LE(c.count, batch) << "limit " << limit;
            }
        }
        EXPECT_EQ(calls_before_sync, (FRAMES - 1) / batch) << "limit " << limit;
        ASSERT_EQ(probe.times.size(), FRAMES - 1) << "limit " << limit;
        for (size_t i = 0; i < probe.times.size(); ++i)
            EXPECT_EQ(probe.times[i], t0 + (i + 1) * FRAME) << "limit " << limit << ", frame " << i;
    }
}

TEST_F(iis_fixture, ReceiveFifoFillsFromTheInputAndOverruns) {
    int n = 0;
    b.iis.set_input([&n](cycles_t) {
        ++n;
        return std::pair<int16_t, int16_t>{static_cast<int16_t>(10 * n), static_cast<int16_t>(-10 * n)};
    });
    w(IISPSR, 0x77);
    w(IISMOD, 0x49);
    w(IISFCON, 0x100);
    w(IISCON, 0x03);
    const cycles_t t0 = b.clock.now();
    at(t0 + 2 * FRAME);
    EXPECT_EQ(rx_count(), 4u);
    EXPECT_EQ(static_cast<int16_t>(r(IISFIF)), 10);
    EXPECT_EQ(static_cast<int16_t>(r(IISFIF)), -10);
    at(t0 + 20 * FRAME);
    EXPECT_EQ(rx_count(), 8u);
    EXPECT_GT(b.iis.rx_overruns(), 0u);
    EXPECT_EQ(b.audio.frames(), 0u);  // receive only: nothing goes to the speaker
}

// ---- bridge DMA ----

struct bdma_fixture : iis_fixture {
    static constexpr uint32_t BUF = 0x0C300000;
    std::vector<int16_t> pcm;

    void fill(size_t samples) {
        pcm.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            pcm[i] = static_cast<int16_t>(i * 37 + 1);
            b.ram.write16(BUF + static_cast<uint32_t>(2 * i), static_cast<uint16_t>(pcm[i]));
        }
    }
    // As the driver's DMA play: channel armed first, then the interface started.
    void play(uint32_t bytes, bool loop) {
        w(IISPSR, 0x77);
        w(IISMOD, 0x09);
        w(BDIDES0, 0x71D18010);
        w(BDISRC0, BUF | 0x50000000);
        w(BDICNT0, (bytes & 0xFFFFF) | 0x44100000);
        w(BDICNT0, r(BDICNT0) | (loop ? 0x200000u : 0xC00000u));
        w(IISMOD, (r(IISMOD) & ~0xC0u) | 0x80);
        w(IISFCON, 0xA00);
        w(IISCON, 0x23);
    }
    std::vector<uint32_t> frames_of_pcm(size_t repeat = 1) const {
        std::vector<uint32_t> f;
        for (size_t k = 0; k < repeat; ++k)
            for (size_t i = 0; i + 1 < pcm.size(); i += 2) f.push_back(frame(pcm[i], pcm[i + 1]));
        return f;
    }
};

TEST_F(bdma_fixture, HalfWordsPacedByTheFifoAndOneEndInterrupt) {
    fill(200);
    play(400, false);
    EXPECT_EQ(tx_count(), 8u);  // filled as soon as the interface asks
    EXPECT_EQ(b.intc.pending() & (1u << INT_BDMA0), 0u);
    // The count runs out when the last half-word enters the FIFO: 4 frames before the end.
    const cycles_t t0 = b.clock.now();
    at(t0 + 95 * FRAME);
    EXPECT_EQ(b.intc.pending() & (1u << INT_BDMA0), 0u);
    at(t0 + 96 * FRAME);
    EXPECT_NE(b.intc.pending() & (1u << INT_BDMA0), 0u);
    EXPECT_EQ(r(BDICNT0) & (1u << 20), 0u);  // disarmed
    EXPECT_EQ(r(BDCCNT0), 0u);
    EXPECT_EQ(b.bdma.units_moved(0), 200u);
    at(t0 + 200 * FRAME);
    EXPECT_EQ(b.transcript.fed(), frames_of_pcm());
    EXPECT_EQ(b.bdma.terminal_counts(0), 1u);
    EXPECT_EQ(b.audio.underruns(), 0u);
}

TEST_F(bdma_fixture, AutoReloadRepeatsWithoutInterrupt) {
    fill(40);
    play(80, true);
    const cycles_t t0 = b.clock.now();
    at(t0 + 60 * FRAME);
    EXPECT_EQ(b.intc.pending() & (1u << INT_BDMA0), 0u);
    EXPECT_TRUE(b.bdma.armed(0));
    std::vector<uint32_t> fed = b.transcript.fed();
    ASSERT_EQ(fed.size(), 60u);
    const std::vector<uint32_t> want = frames_of_pcm(3);
    EXPECT_TRUE(std::equal(fed.begin(), fed.end(), want.begin()));
}

TEST_F(bdma_fixture, ChannelArmedBeforeTheStartMovesNothing) {
    fill(8);
    w(IISMOD, 0x89);
    w(IISFCON, 0xA00);
    w(IISCON, 0x20);  // DMA requests on, interface not started
    w(BDIDES0, 0x71D18010);
    w(BDISRC0, BUF | 0x50000000);
    w(BDICNT0, 16 | 0x44D00000);
    EXPECT_EQ(tx_count(), 0u);
    EXPECT_EQ(b.bdma.units_moved(0), 0u);
    w(IISCON, 0x23);
    EXPECT_EQ(tx_count(), 8u);
    EXPECT_NE(b.intc.pending() & (1u << INT_BDMA0), 0u);  // 16 bytes: all in at once
}

TEST_F(bdma_fixture, ZeroCountEndsAtOnce) {
    w(BDIDES0, 0x71D18010);
    w(BDISRC0, BUF | 0x50000000);
    w(BDICNT0, 0x44D00000);
    EXPECT_NE(b.intc.pending() & (1u << INT_BDMA0), 0u);
    EXPECT_FALSE(b.bdma.armed(0));
    w(BDCON0, 0);
    EXPECT_EQ(r(BDCON0), 0u);
}

TEST_F(bdma_fixture, RecordsFromTheReceiveFifoIntoMemory) {
    int n = 0;
    b.iis.set_input([&n](cycles_t) {
        ++n;
        return std::pair<int16_t, int16_t>{static_cast<int16_t>(n), static_cast<int16_t>(-n)};
    });
    w(IISPSR, 0x77);
    w(IISMOD, 0x49);
    w(BDISRC0, 0x71D18010);
    w(BDIDES0, BUF | 0x90000000);
    w(BDICNT0, 40 | 0x44D00000);
    w(IISFCON, 0x500);
    w(IISCON, 0x13);
    at(b.clock.now() + 11 * FRAME);
    EXPECT_NE(b.intc.pending() & (1u << INT_BDMA0), 0u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(static_cast<int16_t>(b.ram.read16(BUF + 4 * i)), i + 1);
        EXPECT_EQ(static_cast<int16_t>(b.ram.read16(BUF + 4 * i + 2)), -(i + 1));
    }
    EXPECT_EQ(b.ram.read16(BUF + 40), 0u);  // not a half-word past the count
}

}  // namespace
