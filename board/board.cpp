#include "board.h"

namespace board {

board_t::board_t()
    : ports(clock, intc), timers(clock, intc), rtc(clock, intc), uart(clock), iis(clock), bdma(bus, ram, intc),
      lcd(ram), keypad(ports), buttons(ports), leds(ports, events, clock), segs(events, clock),
      codec(ports, events, clock), transcript(ram) {
    // Audio: the interface's frames to the codec and the transcript, the codec's to the record.
    iis_link_.connect(&codec);
    iis_link_.connect(&transcript);
    iis.connect(&iis_link_, &bdma);
    bdma.connect_iis(&iis);
    codec.connect_source(&iis);
    codec.speaker().connect(&audio);
    audio.connect_source(&iis);
    transcript.connect_source(&iis);

    bus.map(intc_t::BASE, 0x40, &intc);
    bus.map(ports_t::BASE, 0x58, &ports);
    bus.map(power_t::BASE, 0x10, &power);
    bus.map(syscfg.base(), syscfg.size(), &syscfg);
    bus.map(sbuscon.base(), sbuscon.size(), &sbuscon);
    bus.map(watchdog.base(), watchdog.size(), &watchdog);
    bus.map(timers_model_t::BASE, timers_model_t::SIZE, &timers);
    bus.map(rtc_model_t::BASE, rtc_model_t::SIZE, &rtc);
    bus.map(uart_model_t::BASE, uart_model_t::SIZE, &uart);
    bus.map(keypad_model_t::BASE, keypad_model_t::SIZE, &keypad);
    bus.map(segs_model_t::BASE, segs_model_t::SIZE, &segs);
    bus.map(iis_model_t::BASE, iis_model_t::SIZE, &iis);
    bus.map(bdma_model_t::BASE, bdma_model_t::SIZE, &bdma);
    bus.map(lcd_model_t::BASE, lcd_model_t::SIZE, &lcd);
    reset();
}

void board_t::reset() {
    clock.reset();
    ram.clear();
    events.clear();
    intc.reset();
    ports.reset();
    power.reset();
    syscfg.reset();
    sbuscon.reset();
    watchdog.reset();
    timers.reset();
    rtc.reset();
    uart.reset();
    keypad.reset();
    buttons.reset();
    leds.reset();
    segs.reset();
    iis.reset();
    bdma.reset();
    codec.reset();
    audio.reset();
    transcript.reset();
    lcd.reset();
}

}  // namespace board
