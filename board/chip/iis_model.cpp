#include "chip/iis_model.h"

namespace board {

iis_model_t::iis_model_t(board_clock_t& clock) : clock_(clock) { reset(); }

void iis_model_t::reset() {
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

int16_t iis_model_t::to_sample(uint16_t entry) const {
    if (mod_ & MOD_16BIT) return static_cast<int16_t>(entry);
    return static_cast<int16_t>(static_cast<uint16_t>((entry & 0xFF) << 8));  // 8-bit samples
}

bool iis_model_t::tx_dma_path() const {
    return (con_ & CON_TX_DMA) && (fcon_ & FCON_TX_DMA) && (fcon_ & FCON_TX_EN);
}

// Whether a frame must run as an event at its own time: the DMA path may refill the FIFO at
// any frame, and a receive FIFO with room takes the codec's input.
bool iis_model_t::frame_has_work() const {
    if (!running()) return false;
    if (transmitting() && !(con_ & CON_TX_IDLE) && tx_dma_path()) return true;
    if (receiving() && (fcon_ & FCON_RX_EN) && !(con_ & CON_RX_IDLE) && rx_.size() + 2 <= FIFO_DEPTH)
        return true;
    return false;
}

void iis_model_t::do_frame(cycles_t t) {
    if (transmitting()) {
        int16_t l = 0, r = 0;
        bool fed = false;
        if (!(con_ & CON_TX_IDLE) && tx_.size() >= 2) {
            l = to_sample(tx_[0]);
            r = to_sample(tx_[1]);
            tx_.pop_front();
            tx_.pop_front();
            fed = true;
        }
        if (out_) out_->frame({l, r, t, frame_period(), fed});
    }
    if (receiving() && (fcon_ & FCON_RX_EN) && !(con_ & CON_RX_IDLE)) {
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
    while (running() && next_frame_ <= now) {
        const cycles_t period = frame_period();
        const bool has_data = transmitting() && !(con_ & CON_TX_IDLE) && tx_.size() >= 2;
        if (!frame_has_work() && !has_data) {
            // Nothing can change until the firmware touches the interface: every frame up to
            // now goes out at once as silence.
            const uint64_t n = (now - next_frame_) / period + 1;
            if (transmitting() && out_) out_->idle_frames(next_frame_, n, period);
            if (receiving() && (fcon_ & FCON_RX_EN) && !(con_ & CON_RX_IDLE)) rx_overruns_ += n;
            next_frame_ += n * period;
            break;
        }
        const cycles_t t = next_frame_;
        next_frame_ += period;
        do_frame(t);
    }
    in_catch_up_ = false;
}

void iis_model_t::sync() {
    catch_up(clock_.now());
    reschedule();
}

void iis_model_t::reschedule() {
    const cycles_t want = frame_has_work() ? next_frame_ : NEVER;
    if (want == event_time_) return;
    if (event_) clock_.cancel(event_);
    event_ = 0;
    event_time_ = want;
    if (want == NEVER) return;
    event_ = clock_.at(want, PRIO_DEVICE, [this] {
        event_ = 0;
        event_time_ = NEVER;
        catch_up(clock_.now());
        reschedule();
    });
}

void iis_model_t::request_dma() {
    if (in_dma_) return;
    in_dma_ = true;
    if (dma_) dma_->dma_request_changed();
    in_dma_ = false;
}

void iis_model_t::start_or_stop(bool was_running, cycles_t now) {
    if (!was_running && running()) next_frame_ = now + frame_period();
}

uint32_t iis_model_t::read(uint32_t addr, unsigned) {
    const cycles_t now = clock_.now();
    catch_up(now);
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
    case IISFCON: {
        v = fcon_ | (static_cast<uint32_t>(tx_.size()) << 4) | static_cast<uint32_t>(rx_.size());
        if (running()) {
            const bool tx_room = transmitting() && tx_.size() + 2 <= FIFO_DEPTH;
            const bool tx_wait = transmitting() && !tx_room;
            const bool rx_wait = receiving() && (fcon_ & FCON_RX_EN) && rx_.size() < 2;
            // The counts change only at the next frame: a loop waiting on them can skip there.
            if (tx_wait || (rx_wait && !tx_room)) clock_.hint_skip_to(next_frame_);
        }
        break;
    }
    case IISFIF:
        if (!rx_.empty()) {
            v = rx_.front();
            rx_.pop_front();
        }
        break;
    default: unmodelled_read(addr); break;
    }
    reschedule();
    return v;
}

void iis_model_t::write(uint32_t addr, uint32_t value, unsigned) {
    const cycles_t now = clock_.now();
    catch_up(now);
    const bool was_running = running();
    const uint32_t off = addr - BASE;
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
    case IISFIF:
        if ((fcon_ & FCON_TX_EN) && tx_.size() < FIFO_DEPTH) tx_.push_back(static_cast<uint16_t>(value));
        else ++tx_overflows_;
        break;
    default: unmodelled_write(addr, value); break;
    }
    start_or_stop(was_running, now);
    reschedule();
    if (off != IISFIF) request_dma();
}

}  // namespace board
