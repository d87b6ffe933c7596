// The console driver on the board model: number formats, line input with its arithmetic,
// lines longer than the buffer, and output paced by the transmit FIFO.
#include <cstring>
#include <string>

#include "platform_fixture.h"
#include "s3c44b0x.h"
#include "uart.h"

namespace {

using namespace board;

struct Uart : Platform {
    void SetUp() override { uart0_init(); }
};

TEST_F(Uart, InitProgramsTheConsoleSettings) {
    EXPECT_EQ(b.bus.read(0x01D00008, 4), 0x1u);
    EXPECT_EQ(b.bus.read(0x01D0000C, 4), 0x0u);
    EXPECT_EQ(b.bus.read(0x01D00000, 4), 0x3u);
    EXPECT_EQ(b.bus.read(0x01D00028, 4), 34u);
    EXPECT_EQ(b.bus.read(0x01D00004, 4), 0x5u);
}

TEST_F(Uart, DecimalAndHexadecimalOutput) {
    const struct { int32 v; const char* text; } ints[] = {
        {0, "0"}, {7, "7"}, {-7, "-7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}, {-10, "-10"},
    };
    for (const auto& c : ints) {
        const size_t before = console().size();
        uart0_putint(c.v);
        EXPECT_EQ(console().substr(before), c.text);
    }
    const struct { uint32 v; const char* text; } hexes[] = {
        {0, "0"}, {0xE, "e"}, {0xFF, "ff"}, {0xFFFFFFFF, "ffffffff"}, {0x10, "10"}, {0xABCDEF01, "abcdef01"},
    };
    for (const auto& c : hexes) {
        const size_t before = console().size();
        uart0_puthex(c.v);
        EXPECT_EQ(console().substr(before), c.text);
    }
    const size_t before = console().size();
    uart0_puts("");
    EXPECT_EQ(console().size(), before);
    uart0_puts("a\xC3\xBA\n");                       // UTF-8 sent byte for byte
    EXPECT_EQ(console().substr(before), "a\xC3\xBA\n");
}

TEST_F(Uart, LineInputStoresEveryByteBeforeTheLineFeed) {
    b.uart.receive("12\r\n");
    char buf[UART0_LINE_MAX];
    uart0_gets(buf);
    EXPECT_STREQ(buf, "12\r");
}

TEST_F(Uart, NumbersAreConvertedByTheirArithmeticWithoutValidation) {
    const struct { const char* line; int32 v; } ints[] = {
        {"12\r\n", 85}, {"-42\n", -42}, {"\n", 0}, {"-\n", 0}, {"2147483648\n", -2147483647 - 1},
        {"4294967297\n", 1}, {"007\n", 7},
    };
    for (const auto& c : ints) {
        b.uart.receive(c.line);
        EXPECT_EQ(uart0_getint(), c.v) << c.line;
    }
    const struct { const char* line; uint32 v; } hexes[] = {
        {"1f\n", 0x1F}, {"1F\n", 0xFFFFFFFF}, {"\n", 0}, {"123456789\n", 0x23456789}, {"deadbeef\n", 0xDEADBEEF},
    };
    for (const auto& c : hexes) {
        b.uart.receive(c.line);
        EXPECT_EQ(uart0_gethex(), c.v) << c.line;
    }
}

TEST_F(Uart, OverlongLineIsCutAtTheBufferAndItsRestDropped) {
    // 300 bytes then a second line: gets stores 255 and the terminator, no more; the rest
    // of the first line is read and dropped, so the next read gets the next line.
    struct { char line[UART0_LINE_MAX]; char guard[16]; } buf;
    std::memset(buf.guard, 0x5A, sizeof buf.guard);
    b.uart.receive(std::string(300, 'x') + "\n" + "7\n");
    uart0_gets(buf.line);
    EXPECT_EQ(std::strlen(buf.line), size_t{UART0_LINE_MAX - 1});
    EXPECT_EQ(std::string(buf.line), std::string(UART0_LINE_MAX - 1, 'x'));
    for (char g : buf.guard) EXPECT_EQ(g, 0x5A);
    EXPECT_EQ(uart0_getint(), 7);
    // The same for the numbers' own 256-byte buffers: digits past 255 are dropped.
    b.uart.receive(std::string(400, '1') + "\n");
    uint32 expect = 0;
    for (int i = 0; i < UART0_LINE_MAX - 1; ++i) expect = expect * 10 + 1;
    EXPECT_EQ(uart0_getint(), static_cast<int32>(expect));
    b.uart.receive("5\n");
    EXPECT_EQ(uart0_getint(), 5);
}

TEST_F(Uart, BoundedReadKeepsToItsSize) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    b.uart.receive("abcdef\n");
    uart0_getsn(buf, 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], '#');
    b.uart.receive("zz\n");
    uart0_getsn(buf, 1);
    EXPECT_STREQ(buf, "");
    b.uart.receive("qq\n");
    buf[0] = '#';
    uart0_getsn(buf, 0);                               // nothing stored, line consumed
    EXPECT_EQ(buf[0], '#');
    b.uart.receive("ok\n");
    uart0_getsn(buf, sizeof buf);
    EXPECT_STREQ(buf, "ok");
}

TEST_F(Uart, OutputBeyondTheFifoIsPacedAtTheByteTime) {
    // The shifter and the 16 FIFO slots take 17 bytes at once; each further byte waits
    // for a slot, one byte time (87.5 us) apart.
    const std::string text(57, '.');
    const cycles_t t0 = now();
    uart0_puts(text.c_str());
    const cycles_t took = now() - t0;
    EXPECT_GE(took, 40 * b.uart.byte_time());
    EXPECT_LE(took, 40 * b.uart.byte_time() + 1000);
    EXPECT_EQ(console(), text);
}

}  // namespace
