#ifndef PROYECTO_H
#define PROYECTO_H

// The talking desk clock: start-up, the main loop, the push-button handler, the nine tasks,
// the screen and the spoken phrases. The tasks share state only through these globals.
#include "common_types.h"
#include "reg_access.h"
#include "rtc.h"

// The chronometer sounds, one byte.
enum extra : uint8 { silbato = 0, camion = 1, gato = 2, estornudo = 3 };

// The weekday written into the real-time clock by the setting dialogue, the chronometer's
// start and the return to clock mode. The dialogue does not ask for it and nothing reads it
// back, so it is one fixed value: the weekday the clock starts with after rtc_init.
#define DIA_SEMANA_FIJO 2

extern uint8 scancode;
extern boolean flagTask1, flagTask3, flagTask4, flagTask5, flagTask6, flagTask7, flagTask8, flagTask9;
extern volatile boolean pb_pressed;
extern boolean modo_crono;
extern boolean crono_stop;
extern boolean color;
extern extra id;
extern uint8 numerouno, numerodos;
extern uint8 dia, mes, anyo, hora, minutos, segundos;

// Push-button interrupt: flags the press for the main loop.
void isr_pb(void) IRQ_HANDLER;

void Task1(uint32 *state, uint32 *period);  // date-and-time dialogue (key E)
void Task2(uint32 *state, uint32 *period);  // keypad scan and key broadcast
void Task3(uint32 *state, uint32 *period);  // clock screen refresh, or blinking
void Task4(uint32 *state, uint32 *period);  // LEDs
void Task5(uint32 *state, uint32 *period);  // console echo of each key
void Task6(uint32 *state, uint32 *period);  // seven-segment echo of each key
void Task7(uint32 *state, uint32 *period);  // clock/chronometer mode switch (key C)
void Task8(uint32 *state, uint32 *period);  // chronometer start, stop, reset (key F)
void Task9(uint32 *state, uint32 *period);  // chronometer sound choice (key D)

// Welcome screen and speech; the record is only a work area, the clock is read into it.
void lcd_Bienvenido(rtc_time_t rtc_time);
// Redraws the date line, the seconds bar and the four large digits from the record.
void actualizaHora(rtc_time_t rtc_time);
// Spoken time of day (after "son las "), date (after "es dia ") and chronometer time.
void decirHora(rtc_time_t rtc_time);
void decirDia(rtc_time_t rtc_time);
void tiempoCrono(void);

#endif
