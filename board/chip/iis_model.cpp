#include "chip/iis_model.h"

namespace board {

iis_model_t::iis_model_t(board_clock_t& clock) : clock_(clock) { reset(); }

void iis_model_t::reset() {
    flush();  // what was sent before the reset has left
    // After a board reset the clock's queue is already empty; alone, drop our own event.
    if (event_) clock_.cancel(event_);
    event_ = 0;
    event_time_ = NEVER;
    con_ = mod_ = psr_ = fcon_ = 0;
    tx_.clear();
    rx_.clear();
    next_frame_ = 0;
    tx_overflows_ = rx_overruns_ = 0;
    in_dma_ = false;
    in_catch_up_ = false;
    told_tx_ = told_rx_ = false;
    settings_changed();
}

void iis_model_t::settings_changed() {
    set_.running = running();
    set_.sending = transmitting();
    set_.taking = set_.sending && !(con_ & CON_TX_IDLE);
    set_.refilled = set_.taking && tx_dma_path();
    set_.filling = receiving() && (fcon_ & FCON_RX_EN) && !(con_ & CON_RX_IDLE);
    set_.dma = (con_ & (CON_TX_DMA | CON_RX_DMA)) != 0;
    set_.period = frame_period();
}

bool iis_model_t::running() const {
    return (con_ & CON_ENABLE) && !(mod_ & MOD_SLAVE) && (mod_ & (MOD_TX | MOD_RX));
}

cycles_t iis_model_t::frame_period() const {
    // Prescaler A divides MCLK down to the interface's master clock (by 1 while it is off);
    // a frame is 256 or 384 of its cycles.
    const cycles_t div = (con_ & CON_PRESCALER) ? ((psr_ >> 4) & 0xF) + 1 : 1;
    return div * ((mod_ & MOD_384FS) ? 384 : 256);
}

// A request needs the interface running: a channel armed before the start moves nothing yet.
bool iis_model_t::tx_dma_request() const {
    return transmitting() && (con_ & CON_TX_DMA) && (fcon_ & FCON_TX_DMA) && (fcon_ & FCON_TX_EN) &&
           !(con_ & CON_TX_IDLE) && tx_.size() < FIFO_DEPTH;
}

bool iis_model_t::rx_dma_request() const {
    return receiving() && (con_ & CON_RX_DMA) && (fcon_ & FCON_RX_DMA) && (fcon_ & FCON_RX_EN) &&
           !rx_.empty();
}

int16_t iis_model_t::to_sample(uint16_t entry) const { return sample_of(entry, (mod_ & MOD_16BIT) != 0); }

bool iis_model_t::tx_dma_path() const {
    return (con_ & CON_TX_DMA) && (fcon_ & FCON_TX_DMA) && (fcon_ & FCON_TX_EN);
}

void iis_model_t::do_frame(cycles_t t, cycles_t period) {
    if (set_.sending) {
        int16_t l = 0, r = 0;
        bool fed = false;
        if (set_.taking && tx_.size() >= 2) {
            l = to_sample(tx_[0]);
            r = to_sample(tx_[1]);
            tx_.pop_front();
            tx_.pop_front();
            fed = true;
        }
        if (out_) send({l, r, t, period, fed});
    }
    if (set_.filling) {
        if (rx_.size() + 2 <= FIFO_DEPTH) {
            const std::pair<int16_t, int16_t> in = input_ ? input_(t) : std::pair<int16_t, int16_t>{0, 0};
            rx_.push_back(static_cast<uint16_t>(in.first));
            rx_.push_back(static_cast<uint16_t>(in.second));
        } else {
            ++rx_overruns_;
        }
    }
    request_dma();
}

void iis_model_t::catch_up(cycles_t now) {
    if (in_catch_up_) return;  // a DMA refill inside a frame writes IISFIF again
    in_catch_up_ = true;
    while (set_.running && next_frame_ <= now) {
        const cycles_t period = set_.period;
        const bool has_data = set_.taking && tx_.size() >= 2;
        if (!frame_has_work() && !has_data) {
            // Nothing can change until the firmware touches the interface: every frame up to
            // now goes out at once as silence.
            const uint64_t n = (now - next_frame_) / period + 1;
            if (set_.sending && out_) {
                flush();
                out_->idle_frames(next_frame_, n, period);
            }
            if (set_.filling) rx_overruns_ += n;
            next_frame_ += n * period;
            break;
        }
        const cycles_t t = next_frame_;
        next_frame_ += period;
        do_frame(t, period);
    }
    in_catch_up_ = false;
}

void iis_model_t::sync() {
    catch_up(clock_.now());
    flush();
    reschedule();
}

void iis_model_t::flush() {
    if (held_count_ == 0 || !out_) return;
    const unsigned n = held_count_;
    held_count_ = 0;
    out_->frames(held_, n);
}

void iis_model_t::move_event() {
    const cycles_t want = frame_has_work() ? next_frame_ : NEVER;
    if (event_) clock_.cancel(event_);
    event_ = 0;
    event_time_ = want;
    if (want == NEVER) return;
    event_ = clock_.at(want, PRIO_DEVICE, [this] {
        event_ = 0;
        event_time_ = NEVER;
        catch_up(clock_.now());
        reschedule();
    }, "IIS frame");
}

void iis_model_t::tell_dma() {
    if (in_dma_ || !dma_) return;
    // Lines that were low when the controller last heard of them and are low still tell it
    // nothing: a polled interface (no DMA path) never calls it.
    const bool tx = tx_dma_request(), rx = rx_dma_request();
    if (!tx && !rx && !told_tx_ && !told_rx_) return;
    told_tx_ = tx;
    told_rx_ = rx;
    in_dma_ = true;
    dma_->dma_request_changed();
    in_dma_ = false;
}

void iis_model_t::start_or_stop(bool was_running, cycles_t now) {
    if (!was_running && running()) next_frame_ = now + frame_period();
}

uint32_t iis_model_t::fifo_status() const {
    const uint32_t v = fcon_ | (static_cast<uint32_t>(tx_.size()) << 4) | static_cast<uint32_t>(rx_.size());
    if (set_.running) {
        const bool tx_room = set_.sending && tx_.size() + 2 <= FIFO_DEPTH;
        const bool tx_wait = set_.sending && !tx_room;
        const bool rx_wait = (mod_ & MOD_RX) && (fcon_ & FCON_RX_EN) && rx_.size() < 2;
        // The counts change only at the next frame: a loop waiting on them can skip there.
        if (tx_wait || (rx_wait && !tx_room)) {
            clock_.hint_skip_to(next_frame_);
            clock_.hint_value_holds();  // reading the status changes nothing
            // A full FIFO that only drains: the next frame takes a pair, and then there is
            // room (no time to report) until the frame after. The entries written into that
            // room only fill the FIFO (the frames that take them move no event either), and
            // once the pair is back the FIFO waits on the frame after as it waited on this one.
            if (tx_wait && clock_.next_values_wanted() && frames_only_drain()) {
                clock_.hint_value_next(v - (2u << 4), next_frame_ + set_.period);
                clock_.hint_queued_writes(BASE + IISFIF, 2);
            }
        }
    }
    return v;
}

// Between frames a status read or a FIFO entry changes nothing the event depends on: it
// already stands where the state wants it (see reschedule), so the polled path neither
// catches up nor reschedules, and costs a few tests.
uint32_t iis_model_t::read(uint32_t addr, unsigned) {
    if (addr == BASE + IISFCON && !in_catch_up_) {
        const cycles_t now = clock_.now();
        if (frames_due(now)) {
            if (!frames_only_drain()) return read_register(addr);
            drain_frames(now);
        }
        return fifo_status();
    }
    return read_register(addr);
}

// The frames due of a polled interface: each takes its pair and goes out. What catch_up and
// do_frame would do for them, without the tests that cannot come out otherwise here; a FIFO
// left short goes to catch_up, which sends the rest as silence.
void iis_model_t::drain_frames(cycles_t now) {
    in_catch_up_ = true;
    const cycles_t period = set_.period;
    const bool wide = (mod_ & MOD_16BIT) != 0;
    while (next_frame_ <= now && tx_.count >= 2) {
        const int16_t l = sample_of(tx_.front(), wide);
        tx_.pop_front();
        const int16_t r = sample_of(tx_.front(), wide);
        tx_.pop_front();
        if (out_) send({l, r, next_frame_, period, true});
        if (set_.filling) ++rx_overruns_;  // the receive FIFO is full: the frame has no work
        next_frame_ += period;
    }
    in_catch_up_ = false;
    if (next_frame_ <= now) catch_up(now);
}

void iis_model_t::write(uint32_t addr, uint32_t value, unsigned) {
    if (addr == BASE + IISFIF && !in_catch_up_) {
        const cycles_t now = clock_.now();
        if (frames_due(now)) {
            if (!frames_only_drain()) return write_register(addr, value);
            drain_frames(now);  // as write_register's catch_up; the entry moves no event either
        }
        return fifo_write(value);
    }
    write_register(addr, value);
}

void iis_model_t::fifo_write(uint32_t value) {
    if ((fcon_ & FCON_TX_EN) && tx_.size() < FIFO_DEPTH) tx_.push_back(static_cast<uint16_t>(value));
    else ++tx_overflows_;
}

// Not the read dispatch with a flag: a read runs the frames due first, which sends them and
// may call the DMA controller, so a look works out on copies what those frames would leave.
// Only frames that drain the transmit FIFO (or find nothing to do) can be due at a look: a
// frame with work of its own runs as an event at its time (reschedule), before any look.
uint32_t iis_model_t::peek(uint32_t addr, unsigned) const {
    const cycles_t now = clock_.now();
    fifo_t tx = tx_;
    cycles_t next = next_frame_;
    while (set_.running && next <= now && !in_catch_up_ && !frame_has_work()) {
        if (!(set_.taking && tx.size() >= 2)) {
            next += ((now - next) / set_.period + 1) * set_.period;  // the rest go out as silence
            break;
        }
        tx.pop_front();
        tx.pop_front();
        next += set_.period;
    }
    switch (addr - BASE) {
    case IISCON: {
        uint32_t v = con_ & 0x3F;
        if (tx.size() < FIFO_DEPTH) v |= CON_TX_READY;
        if (!rx_.empty()) v |= CON_RX_READY;
        if (running()) {
            const cycles_t period = frame_period();
            const cycles_t since = now + period - next;
            if (since >= period / 2 && since < period) v |= CON_RIGHT;
        }
        return v;
    }
    case IISMOD: return mod_;
    case IISPSR: return psr_;
    case IISFCON: return fcon_ | (static_cast<uint32_t>(tx.size()) << 4) | static_cast<uint32_t>(rx_.size());
    case IISFIF: return rx_.empty() ? 0 : rx_.front();
    default: return 0;
    }
}

uint32_t iis_model_t::read_register(uint32_t addr) {
    const cycles_t now = clock_.now();
    bool changed = frames_due(now) || in_catch_up_;
    if (changed) catch_up(now);
    uint32_t v = 0;
    switch (addr - BASE) {
    case IISCON:
        v = con_ & 0x3F;
        if (tx_.size() < FIFO_DEPTH) v |= CON_TX_READY;   // room for the next entry
        if (!rx_.empty()) v |= CON_RX_READY;              // an entry to take
        if (running()) {
            const cycles_t period = frame_period();
            const cycles_t since = now + period - next_frame_;  // time into the current frame
            if (since >= period / 2 && since < period) v |= CON_RIGHT;
        }
        break;
    case IISMOD: v = mod_; break;
    case IISPSR: v = psr_; break;
    case IISFCON: v = fifo_status(); break;
    case IISFIF:
        if (!rx_.empty()) {
            v = rx_.front();
            rx_.pop_front();
            changed = true;
        }
        break;
    default: unmodelled_read(addr); break;
    }
    if (changed) reschedule();
    return v;
}

void iis_model_t::write_register(uint32_t addr, uint32_t value) {
    const cycles_t now = clock_.now();
    const uint32_t off = addr - BASE;
    if (off == IISFIF) {
        // A frame is due first, or this is a DMA refill inside one.
        catch_up(now);
        fifo_write(value);
        reschedule();
        return;
    }
    catch_up(now);
    const bool was_running = running();
    switch (off) {
    case IISCON: con_ = value & 0x3F; break;
    case IISMOD:
        mod_ = value & 0x1FF;
        if (mod_ & (MOD_SLAVE | 0x30)) unmodelled_write(addr, value, "slave mode and the serial format bits");
        break;
    case IISPSR: psr_ = value & 0xFF; break;
    case IISFCON: {
        const uint32_t old = fcon_;
        fcon_ = value & 0xF00;
        // Disabling a FIFO empties it.
        if ((old & FCON_TX_EN) && !(fcon_ & FCON_TX_EN)) tx_.clear();
        if ((old & FCON_RX_EN) && !(fcon_ & FCON_RX_EN)) rx_.clear();
        break;
    }
    default: unmodelled_write(addr, value); break;
    }
    settings_changed();
    start_or_stop(was_running, now);
    reschedule();
    request_dma();
}

}  // namespace board
