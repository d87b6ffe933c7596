#ifndef UART_H
#define UART_H

#include "common_types.h"

// UART0, the diagnostic console: 115200 baud, 8N1, FIFOs on, polled.

// The longest line uart0_gets stores, its terminator included: give it a buffer at least
// this large. The bytes of a longer line beyond it are read and dropped.
#define UART0_LINE_MAX 256

void uart0_init(void);
void uart0_putchar(char ch);
char uart0_getchar(void);
void uart0_puts(const char *s);
void uart0_putint(int32 i);
void uart0_puthex(uint32 i);
void uart0_gets(char *s);
// One line into a buffer of size bytes: at most size - 1 bytes are stored, then the
// terminator; the rest of an overlong line is read up to its line feed and dropped.
void uart0_getsn(char *s, uint32 size);
int32 uart0_getint(void);
uint32 uart0_gethex(void);

#endif
