#include "chip/uart_model.h"


namespace board {

uart_model_t::uart_model_t(board_clock_t& clock) : clock_(clock) { reset(); }

void uart_model_t::reset() {
    clock_.cancel(shift_event_);
    clock_.cancel(rx_event_);
    shift_event_ = rx_event_ = 0;
    ulcon_ = ucon_ = ufcon_ = umcon_ = ubrdiv_ = uerstat_ = 0;
    tx_fifo_.clear();
    rx_fifo_.clear();
    rx_line_.clear();
    shifting_ = false;
    console_.clear();
    overruns_ = 0;
}

cycles_t uart_model_t::byte_time() const {
    const unsigned data = 5 + (ulcon_ & 0x3);
    const unsigned stop = (ulcon_ & 0x4) ? 2 : 1;
    const unsigned parity = (ulcon_ & 0x20) ? 1 : 0;  // parity modes 1xx
    return cycles_t{1 + data + parity + stop} * 16 * (cycles_t{ubrdiv_ & 0xFFFF} + 1);
}

void uart_model_t::start_shift() {
    if (shifting_ || tx_fifo_.empty() || !tx_enabled()) return;
    shift_byte_ = tx_fifo_.front();
    tx_fifo_.pop_front();
    shifting_ = true;
    shift_end_ = clock_.now() + byte_time();
    shift_event_ = clock_.at(shift_end_, PRIO_DEVICE, [this] { shift_done(); }, "UART0 byte sent");
}

void uart_model_t::shift_done() {
    shift_event_ = 0;
    shifting_ = false;
    const uint8_t b = shift_byte_;
    console_.push_back(static_cast<char>(b));
    // Trimmed by halves, so that trimming costs little per byte.
    if (console_limit_ && console_.size() >= 2 * console_limit_) console_.erase(0, console_.size() - console_limit_);
    const cycles_t now = clock_.now();
    for (auto& fn : listeners_) fn(b, now);
    start_shift();
}

void uart_model_t::receive(const std::string& bytes) {
    for (char c : bytes) rx_line_.push_back(static_cast<uint8_t>(c));
    schedule_arrival();
}

void uart_model_t::schedule_arrival() {
    if (rx_event_ || rx_line_.empty()) return;
    rx_event_ = clock_.after(byte_time(), PRIO_DEVICE, [this] { arrival(); }, "UART0 byte received");
}

void uart_model_t::arrival() {
    rx_event_ = 0;
    if (rx_line_.empty()) return;
    const uint8_t b = rx_line_.front();
    rx_line_.pop_front();
    if (!rx_enabled()) {
        // The receiver is off: the byte goes by unseen.
    } else if (rx_fifo_.size() >= rx_depth()) {
        uerstat_ |= 0x1;
        ++overruns_;
    } else {
        rx_fifo_.push_back(b);
    }
    schedule_arrival();
}

void uart_model_t::hint_status() {
    // The status only changes when a byte has been shifted out or has arrived (events) or
    // when the firmware writes or reads the FIFOs: a loop polling it (putchar on a full
    // FIFO, getchar on an empty one) may skip to the next event.
    clock_.hint_skip_to(clock_.next_event_time());
}

bool uart_model_t::value_at(uint32_t off, uint32_t& v) const {
    v = 0;
    switch (off) {
    case ULCON: v = ulcon_; return true;
    case UCON: v = ucon_; return true;
    case UFCON: v = ufcon_; return true;
    case UMCON: v = umcon_; return true;
    case UBRDIV: v = ubrdiv_; return true;
    case UERSTAT: v = uerstat_; return true;
    case UTRSTAT: {
        const bool tx_empty = tx_fifo_.empty();
        v = (rx_fifo_.empty() ? 0u : 0x1u) | (tx_empty ? 0x2u : 0u) | (tx_empty && !shifting_ ? 0x4u : 0u);
        return true;
    }
    case UFSTAT: {
        const unsigned tx = static_cast<unsigned>(tx_fifo_.size());
        const unsigned rx = static_cast<unsigned>(rx_fifo_.size());
        const bool tx_full = tx >= tx_depth();
        const bool rx_full = rx >= rx_depth();
        // A full FIFO of 16 counts 0 with its full bit set.
        v = (tx_full ? 0x200u : 0u) | (rx_full ? 0x100u : 0u) | ((tx & 0xF) << 4) | (rx & 0xF);
        return true;
    }
    case URXH:
        if (!rx_fifo_.empty()) v = rx_fifo_.front();
        return true;
    default: return false;  // UMSTAT0 too: no modem lines
    }
}

uint32_t uart_model_t::peek(uint32_t addr, unsigned) const {
    uint32_t v;
    value_at(addr - BASE, v);
    return v;
}

uint32_t uart_model_t::read(uint32_t addr, unsigned) {
    const uint32_t off = addr - BASE;
    uint32_t v;
    if (!value_at(off, v)) {
        unmodelled_read(addr);
        return 0;
    }
    switch (off) {
    case UERSTAT: uerstat_ = 0; break;  // cleared by reading
    case UTRSTAT:
    case UFSTAT: hint_status(); break;
    case URXH:
        if (!rx_fifo_.empty()) rx_fifo_.pop_front();
        break;
    default: break;
    }
    return v;
}

void uart_model_t::write(uint32_t addr, uint32_t value, unsigned) {
    switch (addr - BASE) {
    case ULCON:
        ulcon_ = value & 0x7F;
        if (ulcon_ & 0x40) unmodelled_write(addr, value, "infra-red mode");
        break;
    case UCON:
        ucon_ = value & 0x3FF;
        if (ucon_ & 0x30) unmodelled_write(addr, value, "loop-back and break");
        else if ((ucon_ & 0x3) >= 2 || (ucon_ & 0xC) >= 8) unmodelled_write(addr, value, "DMA transfer mode");
        start_shift();
        break;
    case UFCON:
        ufcon_ = value & 0xF1;  // the FIFO reset bits clear themselves
        if (value & 0x2) rx_fifo_.clear();
        if (value & 0x4) tx_fifo_.clear();
        break;
    case UMCON:
        umcon_ = value & 0x11;
        if (umcon_) unmodelled_write(addr, value, "modem lines and flow control");
        break;
    case UBRDIV: ubrdiv_ = value & 0xFFFF; break;
    case UTXH:
        // A byte written to a full FIFO is lost, as on the chip.
        if (tx_fifo_.size() < tx_depth()) tx_fifo_.push_back(static_cast<uint8_t>(value));
        start_shift();
        break;
    case UTRSTAT: case UERSTAT: case UFSTAT: case UMSTAT: case URXH: break;  // read only
    default: unmodelled_write(addr, value); break;
    }
}

}  // namespace board
