#pragma once
// I/O ports A to G with their external interrupts (EXTINT, EXTINTPND). Pins read back the
// output latch when they are outputs and the level the board drives otherwise; the devices
// around the chip are wired to pins (pin()) and watch the output pins (L3 bus, LEDs) or drive
// the input pins (keypad, buttons). EINT0..7 are the pins PG0..7: EINT0..3 each request on a
// line of their own, EINT4..7 pend in EXTINTPND and share one line.
// Not modelled: the pull-ups (stored; an undriven input reads high), SPUCR (stored), the
// pins' alternative functions beyond EINT4..7 and the L3 and LED outputs.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/device.h"
#include "core/memory_map.h"
#include "core/signals.h"

namespace board {

enum port_id_t : int { PORT_A = 0, PORT_B, PORT_C, PORT_D, PORT_E, PORT_F, PORT_G, PORT_COUNT };

class ports_t : public device_t {
public:
    static constexpr uint32_t BASE = PORTS_BASE;
    static constexpr uint32_t SIZE = 0x58;
    enum : uint32_t {
        PCONA = 0x00, PDATA = 0x04, PCONB = 0x08, PDATB = 0x0C, PCONC = 0x10, PDATC = 0x14,
        PUPC = 0x18, PCOND = 0x1C, PDATD = 0x20, PUPD = 0x24, PCONE = 0x28, PDATE = 0x2C,
        PUPE = 0x30, PCONF = 0x34, PDATF = 0x38, PUPF = 0x3C, PCONG = 0x40, PDATG = 0x44,
        PUPG = 0x48, SPUCR = 0x4C, EXTINT = 0x50, EXTINTPND = 0x54,
    };
    using output_listener_t = io_port_t::watcher_t;
    // The interrupt lines of the external interrupts.
    struct eint_lines_t {
        std::array<irq_line_t, 4> eint;  // EINT0..3
        irq_line_t eint4567;             // EINT4..7, shared
    };

    ports_t(board_clock_t& clock, const eint_lines_t& lines);
    ports_t(const ports_t&) = delete;
    ports_t& operator=(const ports_t&) = delete;
    const char* name() const override { return "ports"; }
    uint32_t read(uint32_t addr, unsigned size) override;
    void write(uint32_t addr, uint32_t value, unsigned size) override;
    void reset() override;
    uint32_t peek(uint32_t addr, unsigned size) const override;

    // Test-bench face: the level the board drives on an input pin (true = high).
    void set_input(int port, int pin, bool high);
    bool input(int port, int pin) const { return (inputs_[port] >> pin) & 1u; }
    // The levels of the pins that are outputs (other pins read as 1 here).
    uint32_t output_pins(int port) const;
    bool is_output(int port, int pin) const;
    // Called whenever the output pins of a port may have changed.
    void on_output(int port, output_listener_t fn) { listeners_[port].push_back(std::move(fn)); }

    uint32_t pcon(int port) const { return pcon_[port]; }
    uint32_t pdat(int port) const { return pdat_[port]; }
    // Reads of a port's data register so far: the test bench tells by them that the
    // firmware has looked at an input (a key-down line, a push-button).
    uint64_t data_reads(int port) const { return data_reads_[port]; }

    // A port as the devices around the chip see it, and one of its pins, to wire them to.
    io_port_t& port(int port) { return faces_[port]; }
    port_pin_t pin(int port, int pin) { return {&faces_[port], pin}; }

private:
    // The face of one port towards the devices, on the test-bench calls above.
    class face_t : public io_port_t {
    public:
        void drive(int pin, bool high) override { ports_->set_input(id_, pin, high); }
        bool driven(int pin) const override { return ports_->input(id_, pin); }
        uint32_t outputs() const override { return ports_->output_pins(id_); }
        void watch(watcher_t fn) override { ports_->on_output(id_, std::move(fn)); }

    private:
        friend class ports_t;
        ports_t* ports_ = nullptr;
        int id_ = 0;
    };
    // The register's value, shared by read and peek, and the port whose data register it
    // is (-1: another); false for an offset with no register.
    bool value_at(uint32_t off, uint32_t& v, int& data_port) const;
    enum trigger_t { LOW_LEVEL, HIGH_LEVEL, FALLING, RISING, BOTH };
    bool pin_is_eint(int eint) const;
    trigger_t trigger(int eint) const;
    void pin_changed(int eint, bool old_level, bool new_level);
    void update_levels();
    void raise(int eint);
    void notify(int port, uint32_t old_pins);

    board_clock_t& clock_;
    eint_lines_t lines_;
    std::array<face_t, PORT_COUNT> faces_;
    std::array<uint32_t, PORT_COUNT> pcon_{}, pdat_{}, pup_{}, inputs_{};
    uint32_t spucr_ = 0, extint_ = 0, extintpnd_ = 0;
    std::array<uint64_t, PORT_COUNT> data_reads_{};
    std::array<std::vector<output_listener_t>, PORT_COUNT> listeners_;
};

}  // namespace board
