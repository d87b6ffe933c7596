#include "chip/timers_model.h"

namespace board {

namespace {
// What each timer's event is, in the debugger's list of upcoming events.
const char* const EVENT_NAMES[timers_model_t::TIMERS] = {"timer 0 reaches zero", "timer 1 reaches zero",
                                                        "timer 2 reaches zero", "timer 3 reaches zero",
                                                        "timer 4 reaches zero", "timer 5 reaches zero"};
}  // namespace

timers_model_t::timers_model_t(board_clock_t& clock, const std::array<irq_line_t, TIMERS>& irq)
    : clock_(clock), irq_(irq) {
    reset();
}

void timers_model_t::reset() {
    for (timer_state_t& t : t_) {
        if (t.event) clock_.cancel(t.event);
        t = timer_state_t{};
    }
    tcfg0_ = tcfg1_ = tcon_ = 0;
}

cycles_t timers_model_t::period(int n) const {
    const uint32_t prescaler = (tcfg0_ >> (8 * (n / 2))) & 0xFF;
    const uint32_t mux = (tcfg1_ >> (4 * n)) & 0xF;
    if (mux > 4) return 0;
    return cycles_t{prescaler + 1} << (mux + 1);
}

uint16_t timers_model_t::count(int n) const {
    const timer_state_t& t = t_[n];
    if (!t.running || t.period == 0) return t.held;
    const cycles_t k = (clock_.now() - t.t0) / t.period;
    // The reload event rebases t0 when the count reaches 0; past that (one-shot, or the
    // instant before the event runs) the count rests at 0.
    return k >= t.c0 ? 0 : static_cast<uint16_t>(t.c0 - k);
}

void timers_model_t::freeze(int n) {
    timer_state_t& t = t_[n];
    t.held = count(n);
    t.running = false;
    clock_.cancel(t.event);
    t.event = 0;
}

void timers_model_t::run(int n, uint32_t from) {
    timer_state_t& t = t_[n];
    t.running = true;
    t.t0 = clock_.now();
    t.c0 = from;
    t.held = static_cast<uint16_t>(from);
    t.period = period(n);
    schedule(n);
}

void timers_model_t::schedule(int n) {
    timer_state_t& t = t_[n];
    clock_.cancel(t.event);
    t.event = 0;
    if (t.period == 0) return;
    t.event = clock_.at(t.t0 + t.c0 * t.period, PRIO_DEVICE, [this, n] { reached_zero(n); }, EVENT_NAMES[n]);
}

void timers_model_t::reached_zero(int n) {
    timer_state_t& t = t_[n];
    t.event = 0;
    irq_[n].request();
    if (tcon_reload(tcon_, n)) {
        // Restart from the buffer in the same period. A buffer of 0 reloads as 1: the
        // counter cannot reach 0 twice within one period.
        t.t0 = clock_.now();
        t.c0 = t.tcntb & 0xFFFF ? t.tcntb & 0xFFFF : 1;
        schedule(n);
    } else {
        t.running = false;
        t.held = 0;
    }
}

void timers_model_t::write_tcon(uint32_t value) {
    const uint32_t old = tcon_;
    tcon_ = value & 0x07FFFF1F;
    for (int n = 0; n < TIMERS; ++n) {
        if (tcon_update(tcon_, n)) {
            // Manual update: the buffer into the counter, which holds it.
            freeze(n);
            t_[n].held = static_cast<uint16_t>(t_[n].tcntb);
        } else if (!tcon_start(tcon_, n)) {
            if (t_[n].running) freeze(n);
        } else if (!tcon_start(old, n) || tcon_update(old, n)) {
            run(n, t_[n].held);
        }
        // Start bit kept: a running count goes on; a one-shot that has ended stays at 0.
    }
}

void timers_model_t::clock_changed() {
    // A timer whose clock changed goes on from its last whole count at the new rate.
    for (int n = 0; n < TIMERS; ++n) {
        timer_state_t& t = t_[n];
        if (!t.running) continue;
        const cycles_t p = period(n);
        if (p == t.period) continue;
        if (t.period != 0) {
            const cycles_t k = (clock_.now() - t.t0) / t.period;
            t.c0 = k >= t.c0 ? 0 : static_cast<uint32_t>(t.c0 - k);
            t.t0 += k * t.period;
        } else {
            t.t0 = clock_.now();
        }
        t.period = p;
        schedule(n);
    }
}

bool timers_model_t::value_at(uint32_t off, uint32_t& v, int& hinted) const {
    hinted = -1;
    v = 0;
    switch (off) {
    case TCFG0: v = tcfg0_; return true;
    case TCFG1: v = tcfg1_; return true;
    case TCON: v = tcon_; return true;
    case TCNTB5: v = t_[5].tcntb; return true;
    case TCNTO5: v = count(5); return true;
    default: break;
    }
    if (off < TCNTB0 || off >= TCNTB5) return false;
    const int n = static_cast<int>((off - TCNTB0) / 12);
    switch ((off - TCNTB0) % 12) {
    case 0: v = t_[n].tcntb; break;
    case 4: v = t_[n].tcmpb; break;
    default:
        v = count(n);
        hinted = n;
        break;
    }
    return true;
}

uint32_t timers_model_t::peek(uint32_t addr, unsigned) const {
    uint32_t v;
    int hinted;
    value_at(addr - BASE, v, hinted);
    return v;
}

uint32_t timers_model_t::read(uint32_t addr, unsigned) {
    uint32_t v;
    int n;
    if (!value_at(addr - BASE, v, n)) {
        unmodelled_read(addr);
        return 0;
    }
    if (n >= 0) {
        const timer_state_t& t = t_[n];
        // A running count changes at the end of the current timer-clock period; a stopped
        // one never does and gives no hint.
        if (t.running && t.period != 0 && v != 0) {
            const cycles_t k = (clock_.now() - t.t0) / t.period;
            clock_.hint_skip_to(t.t0 + (k + 1) * t.period);
        }
    }
    return v;
}

void timers_model_t::write(uint32_t addr, uint32_t value, unsigned) {
    const uint32_t off = addr - BASE;
    switch (off) {
    case TCFG0: tcfg0_ = value; clock_changed(); return;
    case TCFG1:
        tcfg1_ = value & 0x0FFFFFFF;
        if (tcfg1_ & 0x0F000000) unmodelled_write(addr, value, "DMA requests from a timer");
        clock_changed();
        return;
    case TCON: write_tcon(value); return;
    case TCNTB5: t_[5].tcntb = value & 0xFFFF; return;
    case TCNTO5: return;  // read only
    default: break;
    }
    if (off < TCNTB0 || off >= TCNTB5) {
        unmodelled_write(addr, value);
        return;
    }
    const int n = static_cast<int>((off - TCNTB0) / 12);
    switch ((off - TCNTB0) % 12) {
    case 0: t_[n].tcntb = value & 0xFFFF; break;
    case 4: t_[n].tcmpb = value & 0xFFFF; break;
    default: break;  // TCNTOn is read only
    }
}

}  // namespace board
