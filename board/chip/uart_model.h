#pragma once
// UART0: line and baud settings, a 16-byte transmit FIFO drained at the programmed rate,
// a 16-byte receive FIFO fed from the test bench at the same rate.
//
// A byte takes (start + data + parity + stop bits) x 16 x (UBRDIV0 + 1) MCLK cycles on the
// line: 10 bits x 16 x 35 = 5600 cycles (87.5 us) for 8N1 at UBRDIV0 34. The transmitter
// shifts one byte while up to 16 wait in the FIFO (UFSTAT0 bits 7..4 count them, bit 9 says
// full); a byte counts as sent when its stop bit has gone out. Received bytes reach the
// FIFO one byte time apart; one arriving at a full FIFO is lost (overrun, UERSTAT0 bit 0).
// Transmission and reception run while UCON0 enables them (mode bits not 00).
// Not modelled: UART1, the interrupt requests (UTXD0, URXD0, UERR01: the status registers are
// polled), the modem lines and flow control, infra-red mode, loop-back, break, parity and
// framing errors, DMA transfer modes.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/device.h"
#include "core/memory_map.h"

#include "core/signals.h"

namespace board {

class uart_model_t : public device_t {
public:
    static constexpr uint32_t BASE = UART0_BASE;
    static constexpr uint32_t SIZE = 0x2C;
    static constexpr unsigned FIFO_DEPTH = 16;
    enum : uint32_t {
        ULCON = 0x00, UCON = 0x04, UFCON = 0x08, UMCON = 0x0C, UTRSTAT = 0x10, UERSTAT = 0x14,
        UFSTAT = 0x18, UMSTAT = 0x1C, UTXH = 0x20, URXH = 0x24, UBRDIV = 0x28,
    };

    explicit uart_model_t(board_clock_t& clock);
    const char* name() const override { return "uart0"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    // URXH0 shows the byte a read would take, UERSTAT0 the errors a read would clear.
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // Test-bench face.
    // What UART0 sent: every byte, or with a limit the latest `limit` bytes (a long run that
    // streams the console to a file through on_byte need not keep it all).
    const std::string& console() const { return console_; }
    void set_console_limit(size_t limit) { console_limit_ = limit; }
    void on_byte(std::function<void(uint8_t byte, cycles_t time)> fn) { listeners_.push_back(std::move(fn)); }
    void receive(const std::string& bytes);
    // Board cycles one byte takes on the line with the current settings.
    cycles_t byte_time() const;
    uint64_t overruns() const { return overruns_; }

private:
    bool tx_enabled() const { return (ucon_ & 0x0C) != 0; }
    bool rx_enabled() const { return (ucon_ & 0x03) != 0; }
    bool fifo_mode() const { return (ufcon_ & 0x1) != 0; }
    unsigned tx_depth() const { return fifo_mode() ? FIFO_DEPTH : 1; }
    unsigned rx_depth() const { return fifo_mode() ? FIFO_DEPTH : 1; }
    // The register's value, shared by read and peek; false for an offset with no register.
    bool value_at(uint32_t off, uint32_t& v) const;
    void start_shift();
    void shift_done();
    void schedule_arrival();
    void arrival();
    void hint_status();

    board_clock_t& clock_;
    uint32_t ulcon_ = 0, ucon_ = 0, ufcon_ = 0, umcon_ = 0, ubrdiv_ = 0, uerstat_ = 0;
    std::deque<uint8_t> tx_fifo_, rx_fifo_, rx_line_;
    bool shifting_ = false;
    uint8_t shift_byte_ = 0;
    cycles_t shift_end_ = 0;
    event_id_t shift_event_ = 0, rx_event_ = 0;
    std::string console_;
    size_t console_limit_ = 0;  // 0: no limit
    uint64_t overruns_ = 0;
    std::vector<std::function<void(uint8_t, cycles_t)>> listeners_;
};

}  // namespace board
