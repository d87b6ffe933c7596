/*
 * Polled console I/O on UART0: output funnels through uart0_putchar and input through
 * uart0_getchar, both of which spin on the FIFO status, so uart0_init must run first to turn the
 * FIFOs on. Number printers build digits backwards in a local buffer; number readers take a whole
 * line through uart0_getsn, then convert it.
 */
#include "uart.h"

#include "s3c44b0x.h"

#define UFSTAT_TX_FULL  0x200u
#define UFSTAT_RX_COUNT 0xFu

void uart0_init(void)
{
    UFCON0 = 0x1;   // FIFOs on
    UMCON0 = 0x0;   // no flow control
    ULCON0 = 0x3;   // 8 bits, 1 stop bit, no parity
    UBRDIV0 = 34;   // 64 MHz / (16 x 35): 115200 baud, 0.8 % slow
    UCON0 = 0x5;    // transmit and receive by polling
}

void uart0_putchar(char ch)
{
    // Waits only for room in the FIFO: on return the character is queued, not necessarily sent.
    while (UFSTAT0 & UFSTAT_TX_FULL)
        ;
    UTXH0 = (uint32)(uint8)ch;
}

char uart0_getchar(void)
{
    while ((UFSTAT0 & UFSTAT_RX_COUNT) == 0)
        ;
    return (char)(URXH0 & 0xFF);
}

void uart0_puts(const char *s)
{
    while (*s)
        uart0_putchar(*s++);
}

void uart0_putint(int32 i)
{
    // Sign, ten digits and terminator: -2147483648 fills it exactly.
    char buf[12];
    char *p = buf + sizeof buf - 1;
    const boolean negative = i < 0;
    // The magnitude in unsigned arithmetic, so that -2147483648 has one too.
    uint32 m = negative ? 0u - (uint32)i : (uint32)i;

    *p = '\0';
    do {
        *--p = (char)('0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (negative)
        *--p = '-';
    uart0_puts(p);
}

void uart0_puthex(uint32 i)
{
    char buf[9];
    char *p = buf + sizeof buf - 1;

    *p = '\0';
    do {
        const uint32 nibble = i & 0xF;
        *--p = (char)(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
        i >>= 4;
    } while (i != 0);
    uart0_puts(p);
}

void uart0_getsn(char *s, uint32 size)
{
    uint32 n = 0;
    char c;

    // An overlong line is still consumed up to its newline, so its tail is not taken for the next
    // line; with size 4, "abcdef" stores "abc".
    while ((c = uart0_getchar()) != '\n') {
        if (n + 1 < size)
            s[n++] = c;
    }
    if (size != 0)
        s[n] = '\0';
}

void uart0_gets(char *s)
{
    // The caller's buffer must hold UART0_LINE_MAX bytes.
    uart0_getsn(s, UART0_LINE_MAX);
}

int32 uart0_getint(void)
{
    char buf[256];
    const char *p = buf;
    boolean negative = FALSE;
    uint32 value = 0;   // wraps at 32 bits, as the conversion is defined to

    uart0_getsn(buf, sizeof buf);
    if (*p == '-') {
        negative = TRUE;
        p++;
    }
    for (; *p; p++) {
        const uint32 digit = (uint32)(uint8)*p - '0';
        // For "-12": 0 - 1 wraps to 0xFFFFFFFF, then times 10 minus 2 gives 0xFFFFFFF4, which is
        // -12.
        value = negative ? value * 10 - digit : value * 10 + digit;
    }
    return (int32)value;
}

uint32 uart0_gethex(void)
{
    char buf[256];
    uint32 value = 0;

    uart0_getsn(buf, sizeof buf);
    for (const char *p = buf; *p; p++) {
        const uint32 c = (uint8)*p;
        // "1f" gives 1, then 16 + 15 = 31; past eight digits the leading ones shift out.
        value <<= 4;
        if (c >= '0' && c <= '9')
            value += c - '0';
        else
            value += c - 'a' + 10;
    }
    return value;
}
