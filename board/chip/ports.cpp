/*
 * Turns register accesses and bench-driven input levels into pin states and interrupt requests. A
 * write to a port's control or data register compares the output pins before and after, and tells
 * the listeners if they differ. A new level on a port G input goes through edge detection first
 * and level detection second. Control, trigger and pending writes rerun only the level detection,
 * so reconfiguring a pin never counts as an edge.
 */
#include "chip/ports.h"

namespace board {

namespace {
// Offsets of PCONx, PDATx and PUPx (0 where the port has no pull-up register).
struct port_regs_t { uint32_t con, dat, pup; unsigned pins; unsigned field_bits; };
constexpr port_regs_t PORT_REGS[PORT_COUNT] = {
    {0x00, 0x04, 0x00, 10, 1}, {0x08, 0x0C, 0x00, 11, 1}, {0x10, 0x14, 0x18, 16, 2},
    {0x1C, 0x20, 0x24, 8, 2},  {0x28, 0x2C, 0x30, 9, 2},  {0x34, 0x38, 0x3C, 9, 2},
    {0x40, 0x44, 0x48, 8, 2},
};
}  // namespace

// Each face keeps a pointer back to this object, so the object must stay where it was built.
ports_t::ports_t(board_clock_t& clock, const eint_lines_t& lines) : clock_(clock), lines_(lines) {
    for (int p = 0; p < PORT_COUNT; ++p) {
        faces_[p].ports_ = this;
        faces_[p].id_ = p;
    }
    reset();
}

// Listeners stay attached and are not called; the read counters start again from zero.
void ports_t::reset() {
    pcon_.fill(0);
    pdat_.fill(0);
    pup_.fill(0);
    inputs_.fill(0xFFFFFFFF);  // undriven inputs read high (pulled up on the board)
    // Port A and B reset to their functions (address lines, bus control).
    pcon_[PORT_A] = 0x3FF;
    pcon_[PORT_B] = 0x7FF;
    spucr_ = 0;
    extint_ = 0;
    extintpnd_ = 0;
    data_reads_.fill(0);
}

// Ports A and B have one bit per pin, with 0 for output. The others have two-bit fields with 1 for
// output, except that port F's pins from 5 up have three-bit fields starting at bit 10: pin 6 is
// at bits 13 to 15.
bool ports_t::is_output(int port, int pin) const {
    const uint32_t con = pcon_[port];
    switch (port) {
    case PORT_A:
    case PORT_B: return ((con >> pin) & 1u) == 0;
    case PORT_F:
        if (pin <= 4) return ((con >> (2 * pin)) & 3u) == 1;
        return ((con >> (10 + 3 * (pin - 5))) & 7u) == 1;
    default: return ((con >> (2 * pin)) & 3u) == 1;
    }
}

uint32_t ports_t::output_pins(int port) const {
    uint32_t v = 0xFFFFFFFF;
    // Only an output latched low clears its bit, so a low output turned into an input looks to
    // listeners like a change from 0 to 1.
    for (unsigned pin = 0; pin < PORT_REGS[port].pins; ++pin)
        if (is_output(port, static_cast<int>(pin)) && !((pdat_[port] >> pin) & 1u)) v &= ~(1u << pin);
    return v;
}

bool ports_t::value_at(uint32_t off, uint32_t& v, int& data_port) const {
    data_port = -1;
    for (int p = 0; p < PORT_COUNT; ++p) {
        const port_regs_t& r = PORT_REGS[p];
        if (off == r.con) { v = pcon_[p]; return true; }
        if (off == r.pup && r.pup) { v = pup_[p]; return true; }
        if (off == r.dat) {
            data_port = p;
            v = 0;
            for (unsigned pin = 0; pin < r.pins; ++pin) {
                // An output pin reads its latch and any other pin the driven level, so one read
                // can mix both.
                const bool level = is_output(p, static_cast<int>(pin)) ? (pdat_[p] >> pin) & 1u
                                                                       : (inputs_[p] >> pin) & 1u;
                v |= static_cast<uint32_t>(level) << pin;
            }
            return true;
        }
    }
    switch (off) {
    case SPUCR: v = spucr_; return true;
    case EXTINT: v = extint_; return true;
    case EXTINTPND: v = extintpnd_; return true;
    default: v = 0; return false;
    }
}

uint32_t ports_t::peek(uint32_t addr, unsigned) const {
    uint32_t v;
    int data_port;
    value_at(addr - BASE, v, data_port);
    return v;
}

uint32_t ports_t::read(uint32_t addr, unsigned) {
    uint32_t v;
    int p;
    if (!value_at(addr - BASE, v, p)) {
        unmodelled_read(addr);
        return 0;
    }
    // Counted here and not in value_at, so that peek leaves the counters alone.
    if (p >= 0) {
        ++data_reads_[p];
        // Input levels change only through a scheduled event (the test bench), output
        // levels only through a write: nothing changes the answer before the next event.
        clock_.hint_skip_to(clock_.next_event_time());
    }
    return v;
}

void ports_t::write(uint32_t addr, uint32_t value, unsigned) {
    const uint32_t off = addr - BASE;
    for (int p = 0; p < PORT_COUNT; ++p) {
        const port_regs_t& r = PORT_REGS[p];
        // The full-width case is apart because shifting a 32-bit value by 32 is undefined; 9 pins
        // give 0x1FF.
        const uint32_t mask = r.pins == 32 ? 0xFFFFFFFF : (1u << r.pins) - 1;
        if (off == r.con || off == r.dat) {
            // Taken before the store, as a control write can change the output pins just as a data
            // write can.
            const uint32_t before = output_pins(p);
            if (off == r.con) pcon_[p] = value;
            else pdat_[p] = value & mask;
            notify(p, before);
            // A pin just switched to its interrupt function may already be at its active level.
            if (p == PORT_G && off == r.con) update_levels();
            return;
        }
        if (off == r.pup && r.pup) { pup_[p] = value & mask; return; }
    }
    switch (off) {
    case SPUCR: spucr_ = value & 0x7; break;
    case EXTINT: extint_ = value & 0x77777777; update_levels(); break;
    case EXTINTPND:
        // Writing 1 clears a request; a held low-level request comes back at once.
        extintpnd_ &= ~(value & 0xF);
        update_levels();
        break;
    default: unmodelled_write(addr, value); break;
    }
}

// Rewriting the same value calls nobody. A listener must not add another to the same port from
// inside its call, since that could invalidate this loop.
void ports_t::notify(int port, uint32_t old_pins) {
    const uint32_t now = output_pins(port);
    if (now == old_pins) return;
    for (auto& fn : listeners_[port]) fn(old_pins, now);
}

bool ports_t::pin_is_eint(int eint) const { return ((pcon_[PORT_G] >> (2 * eint)) & 3u) == 3; }

// Each line has a four-bit slot of which the low three bits count: with EXTINT at 0x20, EINT1 is
// FALLING and EINT0 is LOW_LEVEL.
ports_t::trigger_t ports_t::trigger(int eint) const {
    switch ((extint_ >> (4 * eint)) & 7u) {
    case 0: return LOW_LEVEL;
    case 1: return HIGH_LEVEL;
    case 2: case 3: return FALLING;
    case 4: case 5: return RISING;
    default: return BOTH;
    }
}

// The shared line does not tell which of EINT4..7 asked, so the pending bit is set before the
// request: EINT6 sets bit 2.
void ports_t::raise(int eint) {
    if (eint < 4) {
        lines_.eint[eint].request();
    } else {
        extintpnd_ |= 1u << (eint - 4);
        lines_.eint4567.request();
    }
}

// EINT0..3 pass their level on in both directions, so an inactive or edge-triggered line is
// released here. EINT4..7 can only pend again while active; going inactive leaves the pending bit
// set until it is written with 1.
void ports_t::update_levels() {
    for (int eint = 0; eint < 8; ++eint) {
        const bool level = (inputs_[PORT_G] >> eint) & 1u;
        const trigger_t t = trigger(eint);
        const bool active = pin_is_eint(eint) &&
                            ((t == LOW_LEVEL && !level) || (t == HIGH_LEVEL && level));
        if (eint < 4) lines_.eint[eint].set_level(active);
        else if (active) raise(eint);
    }
}

void ports_t::pin_changed(int eint, bool old_level, bool new_level) {
    if (!pin_is_eint(eint) || old_level == new_level) return;
    const trigger_t t = trigger(eint);
    if ((t == FALLING && !new_level) || (t == RISING && new_level) || t == BOTH) raise(eint);
}

// The old level is read before the store for the edge test, and the new one is stored before
// update_levels, which reads inputs_.
void ports_t::set_input(int port, int pin, bool high) {
    const bool old_level = (inputs_[port] >> pin) & 1u;
    if (high) inputs_[port] |= 1u << pin;
    else inputs_[port] &= ~(1u << pin);
    if (port == PORT_G && pin < 8) {
        pin_changed(pin, old_level, high);
        update_levels();
    }
}

}  // namespace board
