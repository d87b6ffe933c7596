// The UDA1341TS model decoding its L3 bus from the port pins alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board.h"

using namespace board;

namespace {

constexpr uint32_t PCONA = 0x01D20000, PDATA = 0x01D20004, PCONB = 0x01D20008, PDATB = 0x01D2000C;

// Drives the three L3 lines from the test, as a bus master would, without the firmware.
struct codec_fixture : ::testing::Test {
    board_t b;

    codec_fixture() {
        w(PDATA, 0xFFFFFFFF);
        w(PCONA, 0xFE);     // PA9 an output
        w(PDATB, 0xFFFFFFFF);
        w(PCONB, 0x14F);    // PB4, PB5, PB9, PB10 outputs
    }
    void w(uint32_t a, uint32_t v) { b.bus.write(a, v, 4); }
    void lines(bool mode, bool clock) { w(PDATB, 0x600u | (mode ? 0x10u : 0u) | (clock ? 0x20u : 0u)); }
    void data(bool bit) { w(PDATA, bit ? 0x200u : 0u); }

    void send(uint8_t byte, bool address) {
        const bool mode = !address;
        lines(mode, true);
        for (int i = 0; i < 8; ++i) {
            lines(mode, false);
            data((byte >> i) & 1);
            lines(mode, true);
        }
        lines(true, true);
    }
    void command(uint8_t addr, std::vector<uint8_t> bytes) {
        send(addr, true);
        for (uint8_t d : bytes) send(d, false);
    }
};

TEST_F(codec_fixture, PowerOnStateIsFullVolumeBothConvertersOn) {
    EXPECT_EQ(b.codec.volume(), 0u);
    EXPECT_FALSE(b.codec.muted());
    EXPECT_TRUE(b.codec.dac_on());
    EXPECT_TRUE(b.codec.adc_on());
    EXPECT_EQ(b.codec.gain_q16(), 65536u);
}

TEST_F(codec_fixture, DecodesAddressAndDataBytesLeastSignificantBitFirst) {
    command(0x16, {0x60, 0x20});
    command(0x14, {0xC2, 0xE1, 0x1F});
    const std::vector<l3_byte_t> want = {{true, 0x16}, {false, 0x60}, {false, 0x20},
                                         {true, 0x14}, {false, 0xC2}, {false, 0xE1}, {false, 0x1F}};
    EXPECT_EQ(b.codec.l3_bytes(), want);
    const std::vector<std::string> cmds = {
        "STATUS 0x60: status 0, reset, system clock 256 fs, IIS, DC filter off",
        "STATUS 0x20: status 0, system clock 256 fs, IIS, DC filter off",
        "DATA0 0xC2: extended address 2",
        "DATA0 0xE1: extended register 2 = 0x01",
        "DATA0 0x1F: volume 31 (-30 dB)",
    };
    EXPECT_EQ(b.codec.commands(), cmds);
    EXPECT_EQ(b.codec.extended(2), 1u);
    EXPECT_EQ(b.codec.volume(), 31u);
    // Each command is also a board event.
    std::vector<std::string> events;
    for (const board_event_t& e : b.events.all())
        if (e.kind == "codec") events.push_back(e.text);
    EXPECT_EQ(events, cmds);
}

TEST_F(codec_fixture, StateFollowsEachCommand) {
    struct case_t { uint8_t addr, data; unsigned volume; bool muted, dac, adc; uint32_t gain; };
    const case_t cases[] = {
        {0x14, 0x00, 0, false, true, true, 65536},
        {0x14, 0x3F, 63, false, true, true, 0},       // quietest: silent
        {0x14, 0x15, 21, false, true, true, 6554},    // -20 dB
        {0x14, 0x84, 21, true, true, true, 0},        // mute
        {0x14, 0x80, 21, false, true, true, 6554},
        {0x16, 0xA2, 21, false, false, true, 0},      // DAC off
        {0x16, 0x86, 21, false, false, true, 0},
        {0x16, 0xA1, 21, false, true, false, 6554},
        {0x16, 0xA0, 21, false, false, false, 0},
        {0x16, 0x40, 0, false, true, true, 65536},    // status 0 with reset: power-on values
    };
    for (const case_t& c : cases) {
        command(c.addr, {c.data});
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.addr) << " " << unsigned(c.data));
        EXPECT_EQ(b.codec.volume(), c.volume);
        EXPECT_EQ(b.codec.muted(), c.muted);
        EXPECT_EQ(b.codec.dac_on(), c.dac);
        EXPECT_EQ(b.codec.adc_on(), c.adc);
        EXPECT_EQ(b.codec.gain_q16(), c.gain);
    }
}

// The speaker gets each frame at the gain of the moment, whether frames come one by one or
// many in one call (more than the codec scales at a time): at 0 dB exactly as they came.
TEST_F(codec_fixture, FramesInABatchLeaveAsOneByOne) {
    struct keep_t : frame_sink_t {
        std::vector<audio_frame_t> got;
        void frames(const audio_frame_t* f, size_t n) override { got.insert(got.end(), f, f + n); }
        void idle_frames(cycles_t, uint64_t, cycles_t) override {}
    } one_by_one, batched;
    std::vector<audio_frame_t> in;
    for (int i = 0; i < 300; ++i)
        in.push_back({static_cast<int16_t>(i * 211 - 32768), static_cast<int16_t>(32767 - i * 97),
                      static_cast<cycles_t>(i) * 2048, 2048, i % 7 != 0});
    auto same = [](const std::vector<audio_frame_t>& a, const std::vector<audio_frame_t>& b_) {
        if (a.size() != b_.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].l != b_[i].l || a[i].r != b_[i].r || a[i].time != b_[i].time || a[i].period != b_[i].period ||
                a[i].fed != b_[i].fed)
                return false;
        return true;
    };
    for (const uint8_t volume : {0x00, 0x15, 0x3F}) {  // 0 dB, -20 dB, silent
        command(0x14, {volume});
        one_by_one.got.clear();
        batched.got.clear();
        b.codec.speaker().connect(&one_by_one);
        for (const audio_frame_t& f : in) b.codec.frame(f);
        b.codec.speaker().disconnect(&one_by_one);
        b.codec.speaker().connect(&batched);
        b.codec.frames(in.data(), in.size());
        b.codec.speaker().disconnect(&batched);
        EXPECT_TRUE(same(batched.got, one_by_one.got)) << "volume " << unsigned(volume);
        ASSERT_EQ(batched.got.size(), in.size());
        const uint32_t gain = b.codec.gain_q16();
        for (size_t i = 0; i < in.size(); ++i) {
            const int64_t want = (static_cast<int64_t>(in[i].l) * gain + 0x8000) >> 16;
            EXPECT_EQ(batched.got[i].l, want) << "volume " << unsigned(volume) << ", frame " << i;
        }
        if (volume == 0) {
            EXPECT_TRUE(same(batched.got, in)) << "0 dB changes nothing";
        }
    }
}

TEST_F(codec_fixture, BytesForAnotherDeviceAreIgnored) {
    command(0x18, {0x3F});          // device address 6
    command(0x14, {0x10});
    command(0x08 | 0x2, {0xA0});    // device address 2, status
    EXPECT_EQ(b.codec.volume(), 16u);
    EXPECT_TRUE(b.codec.dac_on());
    EXPECT_EQ(b.codec.commands().size(), 1u);
    EXPECT_EQ(b.codec.l3_bytes().size(), 6u);
}

TEST_F(codec_fixture, ModeChangeInsideAByteDropsIt) {
    send(0x14, true);
    // Three bits, then the mode line falls: the partial byte is dropped, the next one is whole.
    lines(true, true);
    for (int i = 0; i < 3; ++i) {
        lines(true, false);
        data(1);
        lines(true, true);
    }
    send(0x14, true);
    send(0x05, false);
    EXPECT_EQ(b.codec.dropped_bits(), 3u);
    EXPECT_EQ(b.codec.volume(), 5u);
    EXPECT_EQ(b.codec.l3_bytes().size(), 3u);
}

TEST_F(codec_fixture, OnlyRisingClockEdgesTakeBits) {
    send(0x14, true);
    lines(true, true);
    for (int i = 0; i < 8; ++i) {
        lines(true, false);
        data(i == 1);
        lines(true, true);
        data(i != 1);       // the data line moves while the clock is high: not taken
        lines(true, true);  // no edge
    }
    EXPECT_EQ(b.codec.volume(), 2u);
}

}  // namespace
