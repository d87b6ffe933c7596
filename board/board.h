#pragma once
// The S3CEV40 board: the S3C44B0X's peripherals and the board's devices around one virtual
// clock and one bus, and the test-bench observers that watch them. This is the one place
// where everything is built and wired: each model is given only the wires it needs, its
// interrupt lines (an input of intc and the bit of INTPND) and its pins (a port and a pin).
//
//   IIS serial output -> link -> codec (volume, mute) -> speaker -> audio (record)
//                             -> transcript
//   IIS DMA request lines <-> bridge DMA; every interrupt source -> intc
//   ports <- keypad (PG1), buttons (PG6, PG7) (input pins)
//   ports -> LEDs (PB9, PB10), codec's L3 bus (PB4 mode, PB5 clock, PA9 data) (output pins)
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chip/bdma_model.h"
#include "chip/iis_model.h"
#include "chip/intc.h"
#include "chip/lcd_model.h"
#include "chip/ports.h"
#include "chip/power.h"
#include "chip/rtc_model.h"
#include "chip/timers_model.h"
#include "chip/uart_model.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/memory_map.h"
#include "core/ram.h"
#include "core/signals.h"
#include "devices/buttons_model.h"
#include "devices/keypad_model.h"
#include "devices/leds_model.h"
#include "devices/segs_model.h"
#include "devices/uda1341_model.h"
#include "testbench/audio_record.h"
#include "testbench/transcript.h"

namespace board {

class board_t {
public:
    board_t();
    board_t(const board_t&) = delete;
    board_t& operator=(const board_t&) = delete;

    // Power-on state of every model; board time back to 0; RAM cleared.
    void reset();
    // Brings what is derived lazily (the frames of the IIS link) up to the current board time.
    void sync() { iis.sync(); }

    // Core services.
    board_clock_t clock;
    bus_t bus;
    board_ram_t ram;
    board_events_t events;

    // The chip.
    intc_t intc;
    ports_t ports;
    power_t power;
    stored_regs_t syscfg{"SYSCFG", SYSCFG_BASE, 0x4};
    stored_regs_t sbuscon{"SBUSCON", SBUSCON_BASE, 0x4, 0x8000001B};
    stored_regs_t watchdog{"watchdog", WATCHDOG_BASE, 0xC};

    timers_model_t timers;
    rtc_model_t rtc;
    uart_model_t uart;
    iis_model_t iis;
    bdma_model_t bdma;
    lcd_model_t lcd;

    // The board's devices.
    keypad_model_t keypad;
    buttons_model_t buttons;
    leds_model_t leds;
    segs_model_t segs;
    uda1341_model_t codec;

    // Test-bench observers.
    audio_record_t audio;     // what the speaker gets
    transcript_t transcript;  // the clips recognised on the IIS link

private:
    // Maps a model's registers on the bus and adds it to what reset() puts back.
    void attach(device_t& model, uint32_t base, uint32_t size);
    // Adds a model that has no registers of its own to what reset() puts back.
    template <class model_type> void attach(model_type& model) {
        resets_.push_back([&model] { model.reset(); });
    }

    std::vector<std::function<void()>> resets_;  // in the order attached
    frame_fanout_t iis_link_;  // the IIS serial output: the codec and the transcript listen
};

}  // namespace board
