#include "board.h"

namespace board {

board_t::board_t()
    : ports(*this), timers(*this), rtc(*this), uart(*this), keypad(*this), buttons(*this),
      leds(*this), segs(*this), iis(*this), bdma(*this), codec(*this), audio(*this), lcd(*this) {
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
    lcd.reset();
}

}  // namespace board
