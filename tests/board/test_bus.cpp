// The bus's address decode: which device claims an address (ranges smaller than a page,
// sharing a page, crossing pages, overlapping, at the top of the address space), accesses
// passed on as they are, remembered decodes that stay true, unclaimed accesses reported once
// each with the register's name, and no allocation per access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/alloc_count.h"
#include "core/bus.h"

namespace {

using namespace board;

// Keeps the last access it saw.
struct probe_t : device_t {
    const char* label;
    char kind = 0;
    uint32_t addr = 0, value = 0;
    unsigned size = 0, accesses = 0;
    explicit probe_t(const char* l) : label(l) {}
    const char* name() const override { return label; }
    uint32_t read(uint32_t a, unsigned n) override {
        saw('r', a, 0, n);
        return a ^ 0x5A5A5A5Au;
    }
    void write(uint32_t a, uint32_t v, unsigned n) override { saw('w', a, v, n); }
    void reset() override {}
    // Tells a look from a read by its answer; it cannot count (const).
    uint32_t peek(uint32_t a, unsigned n) const override { return a ^ 0xA5A5A5A5u ^ n; }
    void saw(char k, uint32_t a, uint32_t v, unsigned n) {
        kind = k, addr = a, value = v, size = n;
        ++accesses;
    }
};

struct Bus : ::testing::Test {
    bus_t bus;
    std::vector<std::string> reports;
    probe_t uart{"uart"}, neighbour{"neighbour"}, rtc{"rtc"}, wide{"wide"}, segs{"segs"}, over{"over"},
        top{"top"};
    Bus() {
        bus.map(0x01D00000, 0x2C, &uart);
        bus.map(0x01D00100, 0x10, &neighbour);  // the same 4 KiB page as uart
        bus.map(0x01D70040, 0x50, &rtc);        // not page-aligned
        bus.map(0x01F00FF0, 0x2020, &wide);     // from the end of one page over two more
        bus.map(0x02140000, 1, &segs);          // one byte
        bus.map(0x01D00020, 0x100, &over);      // overlaps uart (mapped first) and neighbour
        bus.map(0xFFFFFFF0, 0x10, &top);        // ends at the last address
        bus.set_warning_sink([this](const std::string& s) { reports.push_back(s); });
    }
    std::string who(uint32_t addr) {
        device_t* d = bus.device_at(addr);
        return d ? d->name() : "-";
    }
};

TEST_F(Bus, EachAddressGoesToTheRangeThatClaimsItFirstMapped) {
    const struct { uint32_t addr; const char* device; } cases[] = {
        {0x01D00000, "uart"},      {0x01D0002B, "uart"},      {0x01CFFFFF, "-"},
        {0x01D0002C, "over"},      {0x01D000FF, "over"},      {0x01D00100, "neighbour"},
        {0x01D0010F, "neighbour"}, {0x01D00110, "over"},      {0x01D0011F, "over"},
        {0x01D00120, "-"},         {0x01D00FFF, "-"},
        {0x01D7003F, "-"},         {0x01D70040, "rtc"},       {0x01D7008F, "rtc"},
        {0x01D70090, "-"},         {0x01F00FEF, "-"},         {0x01F00FF0, "wide"},
        {0x01F01000, "wide"},      {0x01F02FFF, "wide"},      {0x01F0300F, "wide"},
        {0x01F03010, "-"},         {0x0213FFFF, "-"},         {0x02140000, "segs"},
        {0x02140001, "-"},         {0x00000000, "-"},         {0x0C000000, "-"},
        {0xFFFFFFEF, "-"},         {0xFFFFFFF0, "top"},       {0xFFFFFFFF, "top"},
    };
    for (const auto& c : cases) EXPECT_EQ(who(c.addr), c.device) << std::hex << c.addr;
}

// The bus remembers recent decodes by word address (64 slots): addresses 256 bytes apart
// share a slot and push each other out. Asked in turn, again and again, and after a later
// map, each still goes where the page table says.
TEST_F(Bus, RememberedDecodesStayTrue) {
    const struct { uint32_t addr; const char* device; } same_slot[] = {
        {0x01D00000, "uart"}, {0x01D00100, "neighbour"}, {0x01D00200, "-"},
        {0x01F01000, "wide"}, {0x01D70000, "-"},         {0x00000000, "-"},
    };
    for (int round = 0; round < 3; ++round)
        for (const auto& c : same_slot) EXPECT_EQ(who(c.addr), c.device) << std::hex << c.addr;
    EXPECT_EQ(who(0x01D00200), "-");
    probe_t late{"late"};
    bus.map(0x01D00200, 4, &late);
    EXPECT_EQ(who(0x01D00200), "late");
    EXPECT_EQ(bus.read(0x01D00200, 4), 0x01D00200u ^ 0x5A5A5A5Au);
    EXPECT_EQ(late.accesses, 1u);
    EXPECT_EQ(who(0x01D00000), "uart");
}

TEST_F(Bus, AccessesReachTheDeviceWithTheirAddressValueAndSize) {
    EXPECT_EQ(bus.read(0x01D70044, 4), 0x01D70044u ^ 0x5A5A5A5Au);
    EXPECT_EQ(rtc.kind, 'r');
    EXPECT_EQ(rtc.addr, 0x01D70044u);
    EXPECT_EQ(rtc.size, 4u);
    bus.write(0x01D70049, 0xAB, 1);
    EXPECT_EQ(rtc.kind, 'w');
    EXPECT_EQ(rtc.addr, 0x01D70049u);
    EXPECT_EQ(rtc.value, 0xABu);
    EXPECT_EQ(rtc.size, 1u);
    bus.read(0x01D7004E, 2);
    EXPECT_EQ(rtc.size, 2u);
    EXPECT_EQ(rtc.accesses, 3u);
    EXPECT_EQ(uart.accesses + neighbour.accesses + wide.accesses + segs.accesses + over.accesses + top.accesses, 0u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Bus, AnUnclaimedAddressIsReportedOnceWithTheRegisterName) {
    EXPECT_EQ(bus.read(0x01E0000C, 4), 0u);  // INTMSK: nothing mapped there in this bus
    bus.write(0x01E0000C, 0x7FF, 4);
    bus.read(0x01E0000C, 4);
    bus.write(0x01D00120, 0x12, 4);
    bus.read(0x01D00120, 4);
    const std::vector<std::string> expect = {
        "board: unmodelled read of 0x01E0000C (INTMSK)",
        "board: unmodelled write of 0x12 to 0x01D00120",
    };
    EXPECT_EQ(reports, expect);
    EXPECT_EQ(bus.warnings(), expect);
}

// A debugger's look goes where a read would, reaches no read, and an unclaimed address is
// refused without a report.
TEST_F(Bus, APeekGoesToTheClaimingModelAndReportsNothing) {
    const struct { uint32_t addr; unsigned size; bool claimed; } cases[] = {
        {0x01D00000, 4, true},  {0x01D0002C, 4, true},  {0x01D00100, 2, true}, {0x01D70088, 4, true},
        {0x02140000, 1, true},  {0xFFFFFFFF, 1, true},  {0x01CFFFFC, 4, false}, {0x01D00120, 4, false},
        {0x02140001, 1, false}, {0x0C000000, 4, false},
    };
    for (const auto& c : cases) {
        uint32_t v = 0xDEADBEEF;
        EXPECT_EQ(bus.peek(c.addr, c.size, v), c.claimed) << std::hex << c.addr;
        EXPECT_EQ(bus.claims(c.addr), c.claimed) << std::hex << c.addr;
        if (c.claimed) {
            EXPECT_EQ(v, c.addr ^ 0xA5A5A5A5u ^ c.size) << std::hex << c.addr;
        }
    }
    EXPECT_EQ(uart.accesses + neighbour.accesses + rtc.accesses + wide.accesses + segs.accesses + over.accesses +
                  top.accesses,
              0u);
    EXPECT_TRUE(reports.empty());
}

TEST_F(Bus, AccessesAllocateNothingAndOnlyANewReportDoes) {
    bus.read(0x01E00010, 4);  // reported: the first time for this address
    const unsigned long before = alloccount::allocations();
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 100000; ++i) {
        sum += bus.read(0x01D70040 + (i % 0x50), 4);
        bus.write(0x02140000, i, 1);
        sum += bus.read(0x01E00010, 4);  // reported already
        sum += bus.device_at(0x01F01000 + i % 0x1000) != nullptr;
    }
    EXPECT_EQ(alloccount::allocations() - before, 0u);
    bus.read(0x01E00014, 4);
    EXPECT_GT(alloccount::allocations() - before, 0u);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_NE(sum, 0u);
}

}  // namespace
