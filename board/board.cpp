/*
 * Builds the board's models, wires them together and returns them to their power-on state. The
 * constructor's initializer list hands out clocks, interrupt lines and pins, and its body then
 * joins the audio path and registers the models through attach(). That fills the list reset()
 * walks. Wiring is done once and reset() does not repeat it, so a model's reset() must keep the
 * pointers it was given.
 */
#include "board.h"

namespace board {

// Members are built in the order the header declares them, whatever the order here, so clock, intc
// and ports must stay declared ahead of the models that take lines or pins from them.
board_t::board_t()
    : ports(clock, {{intc.line(INT_EINT0), intc.line(INT_EINT1), intc.line(INT_EINT2), intc.line(INT_EINT3)},
                    intc.line(INT_EINT4567)}),
      timers(clock, {intc.line(INT_TIMER0), intc.line(INT_TIMER1), intc.line(INT_TIMER2), intc.line(INT_TIMER3),
                     intc.line(INT_TIMER4), intc.line(INT_TIMER5)}),
      rtc(clock, intc.line(INT_TICK)),
      uart(clock),
      iis(clock),
      bdma(bus, ram, {intc.line(INT_BDMA0), intc.line(INT_BDMA1)}),
      lcd(ram),
      keypad(ports.pin(PORT_G, 1)),
      buttons(ports.pin(PORT_G, 6), ports.pin(PORT_G, 7)),
      leds(ports.pin(PORT_B, 9), ports.pin(PORT_B, 10), events, clock),
      segs(events, clock),
      codec({ports.pin(PORT_B, 4), ports.pin(PORT_B, 5), ports.pin(PORT_A, 9)}, events, clock),
      transcript(ram) {
    // Audio: the interface's frames to the codec and the transcript, the codec's to the record.
    iis_link_.connect(&codec);
    iis_link_.connect(&transcript);
    iis.connect(&iis_link_, &bdma);
    // Without this pointer the DMA's serve() returns before it moves anything.
    bdma.connect_iis(&iis);
    codec.connect_source(&iis);
    codec.speaker().connect(&audio);
    audio.connect_source(&iis);
    transcript.connect_source(&iis);

    // Every model once, in the order reset() puts them back.
    attach(intc, intc_t::BASE, intc_t::SIZE);
    attach(ports, ports_t::BASE, ports_t::SIZE);
    attach(power, power_t::BASE, power_t::SIZE);
    attach(syscfg, syscfg.base(), syscfg.size());
    attach(sbuscon, sbuscon.base(), sbuscon.size());
    attach(watchdog, watchdog.base(), watchdog.size());
    attach(timers, timers_model_t::BASE, timers_model_t::SIZE);
    attach(rtc, rtc_model_t::BASE, rtc_model_t::SIZE);
    attach(uart, uart_model_t::BASE, uart_model_t::SIZE);
    attach(keypad, keypad_model_t::BASE, keypad_model_t::SIZE);
    attach(buttons);
    attach(leds);
    attach(segs, segs_model_t::BASE, segs_model_t::SIZE);
    attach(iis, iis_model_t::BASE, iis_model_t::SIZE);
    attach(bdma, bdma_model_t::BASE, bdma_model_t::SIZE);
    attach(codec);
    attach(audio);
    attach(transcript);
    attach(lcd, lcd_model_t::BASE, lcd_model_t::SIZE);
    // Must follow the last attach(): a model added later would miss this first reset.
    reset();
}

void board_t::attach(device_t& model, uint32_t base, uint32_t size) {
    bus.map(base, size, &model);
    // The closure holds a reference, so the model must live as long as this list.
    resets_.push_back([&model] { model.reset(); });
}

void board_t::reset() {
    // Clock, RAM and event log go first, so the models reset at board time 0 over cleared RAM.
    clock.reset();
    ram.clear();
    events.clear();
    for (const auto& reset_model : resets_) reset_model();
}

}  // namespace board
