// The codec driver and the L3 writer, heard by the codec model on the port pins.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio_test_support.h"

#include "dma.h"
#include "l3.h"
#include "leds.h"
#include "s3c44b0x.h"
#include "system.h"
#include "uda1341ts.h"

using namespace audio_test;
using board::l3_byte_t;

namespace {

// The body stays empty because only this function's address matters: the BDMA test looks for it in
// the vector slot.
void isr_bdma0_stand_in(void) {}

struct codec_test : ::testing::Test, bench_t {
    // Callers take the log's size before an action and pass it here, so the result holds just what
    // that action sent. It is a copy, so bytes logged later do not change it.
    std::vector<l3_byte_t> bytes_since(size_t from) const {
        const std::vector<l3_byte_t>& all = b.codec.l3_bytes();
        return std::vector<l3_byte_t>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }
};

// True marks a byte sent in address mode, as AddressByteOnThePins shows by sending 0x16 with
// L3_ADDR_MODE. D below makes the data-mode counterpart.
const l3_byte_t A(uint8_t v) { return {true, v}; }
const l3_byte_t D(uint8_t v) { return {false, v}; }

TEST_F(codec_test, InitSendsTheSetUpSequence) {
    uda1341ts_init();
    // Five address bytes and seven data bytes; the seven data bytes are the seven commands counted
    // below. The last two power commands bring up the DAC alone (0xA1), then both converters
    // (0xA3).
    const std::vector<l3_byte_t> want = {A(0x16), D(0x60), D(0x20), A(0x14), D(0xC2), D(0xE1),
                                         A(0x14), D(0x00), A(0x16), D(0xA1), A(0x16), D(0xA3)};
    EXPECT_EQ(b.codec.l3_bytes(), want);
    EXPECT_EQ(b.codec.commands().size(), 7u);
    EXPECT_EQ(b.codec.dropped_bits(), 0u);
    EXPECT_EQ(b.codec.volume(), 0u);
    EXPECT_TRUE(b.codec.dac_on());
    EXPECT_TRUE(b.codec.adc_on());
    EXPECT_FALSE(b.codec.muted());
    EXPECT_EQ(b.codec.extended(2), 1u);
    EXPECT_EQ(uda1341ts_getvol(), 0x00);
    EXPECT_EQ(uda1341ts_status(UDA_DAC), 1);
    EXPECT_EQ(uda1341ts_status(UDA_ADC), 1);
}

TEST_F(codec_test, ConvertersOnAndOffFollowTheOtherOnesState) {
    uda1341ts_init();
    struct case_t { bool on; uint8 converter; uint8_t sent; uint8 dac, adc; };
    // The rows form a chain: each starts from the state the row before left, and the first from
    // both converters on after init. In the sent byte bit 0 is the DAC and bit 1 the ADC, so
    // switching the DAC off with the ADC running gives 0xA2. Reordering rows changes the expected
    // bytes.
    const case_t cases[] = {
        {false, UDA_DAC, 0xA2, 0, 1},
        {false, UDA_ADC, 0xA0, 0, 0},
        {true, UDA_ADC, 0x86, 0, 1},   // ADC alone: input gain off, double speed
        {true, UDA_DAC, 0xA3, 1, 1},
        {false, 7, 0xA1, 1, 0},        // any code but UDA_DAC means the ADC
        {false, UDA_DAC, 0xA0, 0, 0},
        {true, UDA_DAC, 0xA1, 1, 0},
    };
    for (const case_t& c : cases) {
        const size_t from = b.codec.l3_bytes().size();
        if (c.on) uda1341ts_on(c.converter);
        else uda1341ts_off(c.converter);
        SCOPED_TRACE(testing::Message() << (c.on ? "on " : "off ") << unsigned(c.converter));
        EXPECT_EQ(bytes_since(from), (std::vector<l3_byte_t>{A(0x16), D(c.sent)}));
        EXPECT_EQ(uda1341ts_status(UDA_DAC), c.dac);
        EXPECT_EQ(uda1341ts_status(UDA_ADC), c.adc);
        EXPECT_EQ(uda1341ts_status(7), c.adc);
        EXPECT_EQ(b.codec.dac_on(), c.dac == 1);
        EXPECT_EQ(b.codec.adc_on(), c.adc == 1);
    }
}

TEST_F(codec_test, VolumeAndMute) {
    uda1341ts_init();
    struct case_t { uint8 vol; uint8_t sent; };
    // Above VOL_MAX the byte would be another DATA0 command: held at full volume instead.
    const case_t cases[] = {{VOL_MED, 0x1F}, {VOL_MIN, 0x3F}, {VOL_MAX, 0x00}, {0x50, 0x00}, {0xFF, 0x00}};
    // The byte runs against the loudness: VOL_MIN sends 0x3F and VOL_MAX 0x00. uda1341ts_getvol
    // returns the byte sent, not the value asked for, so 0x50 reads back as 0x00.
    for (const case_t& c : cases) {
        const size_t from = b.codec.l3_bytes().size();
        uda1341ts_setvol(c.vol);
        EXPECT_EQ(bytes_since(from), (std::vector<l3_byte_t>{A(0x14), D(c.sent)})) << unsigned(c.vol);
        EXPECT_EQ(uda1341ts_getvol(), c.sent);
        EXPECT_EQ(b.codec.volume(), c.sent);
        EXPECT_FALSE(b.codec.muted());
    }
    uda1341ts_mute(MUTE_ON);
    EXPECT_TRUE(b.codec.muted());
    EXPECT_EQ(b.codec.l3_bytes().back(), D(0x84));
    uda1341ts_mute(MUTE_OFF);
    EXPECT_FALSE(b.codec.muted());
    EXPECT_EQ(b.codec.l3_bytes().back(), D(0x80));
}

TEST_F(codec_test, AddressByteOnThePins) {
    // Runs before the listener is attached, so that edges made while setting the idle levels are
    // not recorded as bits.
    L3_init();
    std::vector<int> data_bits;
    std::vector<int> mode_at_bits;
    b.ports.on_output(board::PORT_B, [&](uint32_t o, uint32_t n) {
        // A bit is sampled on the rising edge of the clock, port B bit 5. The data line is port A
        // bit 9 and the mode line port B bit 4.
        if (!(o & 0x20) && (n & 0x20)) {
            data_bits.push_back((b.ports.output_pins(board::PORT_A) >> 9) & 1);
            mode_at_bits.push_back((n >> 4) & 1);
        }
    });
    L3_putByte(0x16, L3_ADDR_MODE);
    // Least significant bit first: 0x16 is 00010110 in binary, so the pins carry 0,1,1,0,1,0,0,0.
    // Mode stays low for all eight bits, which marks an address byte.
    EXPECT_EQ(data_bits, (std::vector<int>{0, 1, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(mode_at_bits, std::vector<int>(8, 0));
    EXPECT_EQ(b.ports.output_pins(board::PORT_B) & 0x30u, 0x30u);  // idle: mode and clock high
    EXPECT_EQ(b.codec.l3_bytes().back(), A(0x16));
}

TEST_F(codec_test, LedBitsAreKeptThroughEveryL3Write) {
    leds_init();
    uint32_t want = 0;
    unsigned changes = 0, wrong = 0;
    // Every change of port B's pins while the codec driver works.
    b.ports.on_output(board::PORT_B, [&](uint32_t, uint32_t n) {
        ++changes;
        // The listener holds want by reference, so each case below can set new LED levels without
        // attaching another one.
        if ((n & 0x600u) != want) ++wrong;
    });
    struct case_t { bool left, right; };
    for (const case_t c : {case_t{true, false}, case_t{false, true}, case_t{true, true}, case_t{false, false}}) {
        if (c.left) led_on(LEFT_LED); else led_off(LEFT_LED);
        if (c.right) led_on(RIGHT_LED); else led_off(RIGHT_LED);
        // The LEDs are lit by a low level: left is bit 9, right is bit 10. With only the left one
        // on, want is 0x400.
        want = (c.left ? 0u : 0x200u) | (c.right ? 0u : 0x400u);
        ASSERT_EQ(b.ports.output_pins(board::PORT_B) & 0x600u, want);
        // Switching the LEDs above also changes the pins while want still holds the previous case,
        // so the counts restart here.
        changes = wrong = 0;
        const size_t from = b.codec.l3_bytes().size();
        uda1341ts_init();
        // Proves that the listener saw the traffic; otherwise wrong could be zero for lack of
        // events. Twelve bytes of eight bits, with two clock edges each, make 192 changes.
        EXPECT_GT(changes, 100u);
        EXPECT_EQ(wrong, 0u) << "left " << c.left << " right " << c.right;
        EXPECT_EQ(bytes_since(from).size(), 12u);
        EXPECT_EQ(led_status(LEFT_LED), c.left ? 1 : 0);
        EXPECT_EQ(led_status(RIGHT_LED), c.right ? 1 : 0);
    }
}

TEST_F(codec_test, BdmaChannelOpenAndClose) {
    bdma0_open(isr_bdma0_stand_in);
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x64), &isr_bdma0_stand_in);
    // A clear mask bit lets the interrupt through. Opening clears both the global and the channel
    // bit, and closing sets both again and puts the dummy handler back in the slot.
    EXPECT_EQ(b.intc.mask() & (BIT_GLOBAL | BIT_BDMA0), 0u);
    bdma0_close();
    EXPECT_EQ(b.intc.mask() & (BIT_GLOBAL | BIT_BDMA0), BIT_GLOBAL | BIT_BDMA0);
    EXPECT_EQ(host.slot(board::VECTOR_SLOT_BASE + 0x64), &isr_BDMA0_dummy);
}

}  // namespace
