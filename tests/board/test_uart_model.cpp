// UART0 at register level: the byte time at 115200 baud, the transmit FIFO and its status,
// the receive side fed from the test bench, overrun, the transmitter enable.
#include <gtest/gtest.h>

#include <vector>

#include "board.h"

namespace {

using namespace board;

constexpr uint32_t ULCON0 = 0x01D00000, UCON0 = 0x01D00004, UFCON0 = 0x01D00008, UMCON0 = 0x01D0000C;
constexpr uint32_t UTRSTAT0 = 0x01D00010, UERSTAT0 = 0x01D00014, UFSTAT0 = 0x01D00018;
constexpr uint32_t UTXH0 = 0x01D00020, URXH0 = 0x01D00024, UBRDIV0 = 0x01D00028;
constexpr cycles_t BYTE = 10 * 16 * 35;  // 8N1 at UBRDIV0 34: 5600 cycles, 87.5 us

struct UartModel : ::testing::Test {
    board_t b;
    uint32_t rd(uint32_t a) { return b.bus.read(a, 4); }
    void wr(uint32_t a, uint32_t v) { b.bus.write(a, v, 4); }
    void console_setup() {
        wr(UFCON0, 0x1);
        wr(UMCON0, 0x0);
        wr(ULCON0, 0x3);
        wr(UBRDIV0, 34);
        wr(UCON0, 0x5);
    }
};

TEST_F(UartModel, ByteIsOnTheLineWhenItsStopBitHasGoneOut) {
    console_setup();
    EXPECT_EQ(b.uart.byte_time(), BYTE);
    std::vector<cycles_t> times;
    b.uart.on_byte([&](uint8_t, cycles_t t) { times.push_back(t); });
    b.clock.advance_to(1000);
    wr(UTXH0, 'A');
    wr(UTXH0, 'B');
    b.clock.advance_to(1000 + BYTE - 1);
    EXPECT_EQ(b.uart.console(), "");
    b.clock.advance_to(1000 + BYTE);
    EXPECT_EQ(b.uart.console(), "A");
    b.clock.advance_to(1000 + 2 * BYTE - 1);
    EXPECT_EQ(b.uart.console(), "A");
    b.clock.advance_to(1000 + 2 * BYTE);
    EXPECT_EQ(b.uart.console(), "AB");
    EXPECT_EQ(times, (std::vector<cycles_t>{1000 + BYTE, 1000 + 2 * BYTE}));
    // The actual rate is 64 MHz / (16 x 35) = 114286 baud, 0.8 % below 115200.
    EXPECT_NEAR(64e6 / (BYTE / 10.0), 114286, 1);
}

TEST_F(UartModel, LineSettingsSetTheByteTime) {
    console_setup();
    struct { uint32_t ulcon, ubrdiv; cycles_t cycles; } cases[] = {
        {0x3, 34, 5600},             // 8N1
        {0x7, 34, 11 * 16 * 35},     // 8N2
        {0x23, 34, 11 * 16 * 35},    // 8O1
        {0x0, 34, 7 * 16 * 35},      // 5N1
        {0x3, 0, 10 * 16},
    };
    for (const auto& c : cases) {
        wr(ULCON0, c.ulcon);
        wr(UBRDIV0, c.ubrdiv);
        EXPECT_EQ(b.uart.byte_time(), c.cycles) << "ULCON " << c.ulcon << " UBRDIV " << c.ubrdiv;
    }
}

TEST_F(UartModel, TransmitFifoHoldsSixteenBehindTheShifter) {
    console_setup();
    wr(UTXH0, '0');                            // straight into the shifter
    EXPECT_EQ(rd(UFSTAT0), 0u);
    EXPECT_EQ(rd(UTRSTAT0) & 0x6, 0x2u);       // buffer empty, transmitter busy
    for (int i = 1; i <= 15; ++i) wr(UTXH0, 'a' + i);
    EXPECT_EQ(rd(UFSTAT0), 15u << 4);
    wr(UTXH0, 'z');
    EXPECT_EQ(rd(UFSTAT0), 0x200u);            // full: count bits 0, full bit set
    wr(UTXH0, '!');                            // written to a full FIFO: lost
    const cycles_t t0 = b.clock.now();
    b.clock.advance_to(t0 + BYTE - 1);
    EXPECT_EQ(rd(UFSTAT0) & 0x200, 0x200u);
    b.clock.advance_to(t0 + BYTE);
    EXPECT_EQ(rd(UFSTAT0), 15u << 4);          // one slot free: the next byte is shifting
    b.clock.advance_to(t0 + 17 * BYTE);
    EXPECT_EQ(b.uart.console(), "0bcdefghijklmnopz");
    EXPECT_EQ(rd(UTRSTAT0) & 0x6, 0x6u);
}

TEST_F(UartModel, TransmitterOffKeepsBytesUntilEnabled) {
    wr(UFCON0, 0x1);
    wr(ULCON0, 0x3);
    wr(UBRDIV0, 34);
    wr(UTXH0, 'x');
    b.clock.advance_to(10 * BYTE);
    EXPECT_EQ(b.uart.console(), "");
    wr(UCON0, 0x5);
    const cycles_t t0 = b.clock.now();
    b.clock.advance_to(t0 + BYTE);
    EXPECT_EQ(b.uart.console(), "x");
}

TEST_F(UartModel, ReceivedBytesArriveOneByteTimeApart) {
    console_setup();
    const cycles_t t0 = b.clock.now();
    b.uart.receive("hi\n");
    b.clock.advance_to(t0 + BYTE - 1);
    EXPECT_EQ(rd(UFSTAT0) & 0xF, 0u);
    EXPECT_EQ(rd(UTRSTAT0) & 0x1, 0u);
    b.clock.advance_to(t0 + BYTE);
    EXPECT_EQ(rd(UFSTAT0) & 0xF, 1u);
    EXPECT_EQ(rd(UTRSTAT0) & 0x1, 1u);
    b.clock.advance_to(t0 + 3 * BYTE);
    EXPECT_EQ(rd(UFSTAT0) & 0xF, 3u);
    EXPECT_EQ(rd(URXH0), uint32_t{'h'});
    EXPECT_EQ(rd(URXH0), uint32_t{'i'});
    EXPECT_EQ(rd(URXH0), uint32_t{'\n'});
    EXPECT_EQ(rd(UFSTAT0) & 0xF, 0u);
}

TEST_F(UartModel, UnreadBytesBeyondSixteenAreLostAsOverrun) {
    console_setup();
    b.uart.receive("0123456789abcdefXYZ");
    b.clock.advance_to(b.clock.now() + 30 * BYTE);
    EXPECT_EQ(rd(UFSTAT0), 0x100u);            // full: count bits 0, full bit set
    EXPECT_EQ(b.uart.overruns(), 3u);
    EXPECT_EQ(rd(UERSTAT0) & 0x1, 1u);
    EXPECT_EQ(rd(UERSTAT0) & 0x1, 0u);         // cleared by the read
    std::string got;
    while (rd(UFSTAT0) & 0x10F) got.push_back(static_cast<char>(rd(URXH0)));
    EXPECT_EQ(got, "0123456789abcdef");
    // A FIFO reset empties it.
    b.uart.receive("q");
    b.clock.advance_to(b.clock.now() + BYTE);
    wr(UFCON0, 0x3);
    EXPECT_EQ(rd(UFSTAT0) & 0xF, 0u);
    EXPECT_EQ(rd(UFCON0), 0x1u);
}

}  // namespace
