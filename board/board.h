#pragma once
// The S3CEV40 board: the S3C44B0X's peripherals and the board's devices around one
// virtual clock and one bus. Each model has its register face (the bus) and its
// test-bench face (press a key, read the console, take the audio, grab the screen).
#include <cstdint>
#include <string>

#include "audio_sink.h"
#include "bdma_model.h"
#include "bus.h"
#include "buttons_model.h"
#include "clock.h"
#include "events.h"
#include "iis_model.h"
#include "intc.h"
#include "keypad_model.h"
#include "lcd_model.h"
#include "leds_model.h"
#include "memory_map.h"
#include "ports.h"
#include "power.h"
#include "ram.h"
#include "rtc_model.h"
#include "segs_model.h"
#include "timers_model.h"
#include "uart_model.h"
#include "uda1341_model.h"

namespace board {

class board_t {
public:
    board_t();
    board_t(const board_t&) = delete;
    board_t& operator=(const board_t&) = delete;

    // Power-on state of every model; board time back to 0; RAM cleared.
    void reset();

    board_clock_t clock;
    bus_t bus;
    board_ram_t ram;
    board_events_t events;

    intc_t intc;
    ports_t ports;
    power_t power;
    stored_regs_t syscfg{"SYSCFG", SYSCFG_BASE, 0x4};
    stored_regs_t sbuscon{"SBUSCON", SBUSCON_BASE, 0x4, 0x8000001B};
    stored_regs_t watchdog{"watchdog", WATCHDOG_BASE, 0xC};

    timers_model_t timers;
    rtc_model_t rtc;
    uart_model_t uart;
    keypad_model_t keypad;
    buttons_model_t buttons;
    leds_model_t leds;
    segs_model_t segs;
    iis_model_t iis;
    bdma_model_t bdma;
    uda1341_model_t codec;
    audio_sink_t audio;
    lcd_model_t lcd;
};

}  // namespace board
