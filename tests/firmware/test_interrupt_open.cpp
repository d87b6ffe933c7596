// Every driver's open clears its own pending request with a plain write of its bit to I_ISPC.
// I_ISPC is write-only: a read-modify-write would write back whatever the read gave and, on
// the model as on a bad day on the chip, clear other sources' requests with it.
#include <functional>

#include "platform_fixture.h"
#include "dma.h"
#include "keypad.h"
#include "pbs.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"

namespace {

using namespace board;

void isr_none(void) {}

struct InterruptOpen : Platform {
    void SetUp() override {
        sys_init();
        SET_IRQFLAG(1);  // the core takes no interrupt meanwhile: the pending bits stay to be seen
    }
};

TEST_F(InterruptOpen, AnOpenClearsItsOwnRequestAndNoOther) {
    struct case_t {
        const char* what;
        int source;
        std::function<void()> open;
    } cases[] = {
        {"timer0_open_tick", INT_TIMER0, [] { timer0_open_tick(isr_none, 100); }},
        {"timer0_open_ms", INT_TIMER0, [] { timer0_open_ms(isr_none, 10, TIMER_INTERVAL); }},
        {"rtc_open", INT_TICK, [] { rtc_open(isr_none, 127); }},
        {"keypad_open", INT_EINT1, [] { keypad_open(isr_none); }},
        {"pbs_open", INT_EINT4567, [] { pbs_open(isr_none); }},
        {"bdma0_open", INT_BDMA0, [] { bdma0_open(isr_none); }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        b.bus.write(0x01E00024, 0x03FFFFFF, 4);
        for (int s = 0; s < INT_SOURCES; ++s) b.intc.request(s);
        const uint64_t reads = b.intc.clear_register_reads();
        c.open();
        EXPECT_EQ(b.intc.pending(), 0x03FFFFFFu & ~(1u << c.source)) << "other sources' requests were cleared";
        EXPECT_EQ(b.intc.clear_register_reads(), reads) << "I_ISPC was read";
    }
}

}  // namespace
