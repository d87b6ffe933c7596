// The talking desk clock: start-up, the main loop, the push-button handler and the nine
// tasks of the cooperative kernel, the clock screen and the spoken phrases.
//
// Everything but the two interrupt handlers runs in the main loop, one thing at a time: the
// tasks share the globals below without locks. Speech is synchronous, so a task that speaks
// holds up the others while the tick keeps counting.
#include "proyecto.h"

#include "iis.h"
#include "kernelcoop.h"
#include "keypad.h"
#include "lcd.h"
#include "leds.h"
#include "pbs.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "segs.h"
#include "sintesisVoz.h"
#include "system.h"
#include "timers.h"
#include "uart.h"
#include "uda1341ts.h"

// ---- shared state ----
// Static storage in the zero-filled data: everything reads 0 when main starts, which is
// what makes the digits blink until the time is first set.

uint8 scancode;
boolean flagTask1 = 0;
boolean flagTask3 = 0;
boolean flagTask4 = 0;
boolean flagTask5 = 0;
boolean flagTask6 = 0;
boolean flagTask7 = 0;
boolean flagTask8 = 0;
boolean flagTask9 = 0;
volatile boolean pb_pressed = 0;
boolean modo_crono;
boolean crono_stop;
boolean color;
extra id = silbato;
uint8 numerouno, numerodos;
uint8 dia, mes, anyo, hora, minutos, segundos;

// ---- configuration ----

#define PERIODO_TECLA   10             // ticks between runs of the key-driven tasks (100 ms)
#define PERIODO_SEGUNDO TICKS_PER_SEC  // ticks between runs of the screen and LED tasks (1 s)
#define BIENVENIDA_MS   700            // pause between the two welcome phrases

// The four chronometer sounds, preloaded in RAM like the syllable clips.
static const uint8 *const extraWavFile[4] = {
    (const uint8 *)0x0C120000,  // silbato
    (const uint8 *)0x0C132000,  // camion
    (const uint8 *)0x0C158000,  // gato
    (const uint8 *)0x0C170000,  // estornudo
};

// Screen layout.
#define TITULO_X 112
#define TITULO_Y 8
#define FECHA_Y     32
#define FECHA_DIA_X 118
#define FECHA_SEP1_X 134
#define FECHA_MES_X 152
#define FECHA_SEP2_X 172
#define FECHA_ANYO_X 192
#define BARRA_X     99   // column of mark 0; mark i is at BARRA_X + 2i
#define BARRA_YUP   54
#define BARRA_YDOWN 57
#define BARRA_MARCAS 60

// The four large digits: tens and units of the hour, tens and units of the minute.
static const uint16 DIGITO[4][4] = {
    {0, 59, 79, 179},
    {79, 59, 159, 179},
    {159, 59, 239, 179},
    {239, 59, 319, 179},
};

static const char TITULO_RELOJ[] = "RELOJ TORIVEL";
static const char TITULO_CRONO[] = "CRONO TORIVEL";

// ---- task states ----

enum { INIT = 0, RUN = 1 };
enum { WAIT_E = 1, START, DIA, NUM1D, NUM2D, MES, NUM1M, NUM2M, ANYO, NUM1A, NUM2A, HORA, NUM1H,
       NUM2H, MINUTOS, NUM1MIN, NUM2MIN, SEGUNDOS, NUM1S, NUM2S, FIN };
enum { WAIT_KEYDOWN = 1, SCAN, WAIT_KEYUP, END_SCAN };
enum { WAIT_C = 1, SEGURO };
enum { WAIT_START = 1, WAIT_STOP, WAIT_RESET };
enum { WAIT_D = 1, ELEGIR };

// ---- drawing helpers ----

static void pintaDigito(uint8 n, uint8 c, uint32 num)
{
    lcd_putdisplay(DIGITO[n][0], DIGITO[n][1], DIGITO[n][2], DIGITO[n][3], c, num);
}

// Marks desde..hasta (inclusive) of the seconds bar.
static void pintaBarra(uint8 desde, uint8 hasta, uint8 c)
{
    for (uint16 i = desde; i <= hasta; i++)
        lcd_draw_vline(BARRA_YUP, BARRA_YDOWN, BARRA_X + 2 * i, c, 1);
}

static void pintaCuatroCeros(uint8 c)
{
    for (uint8 n = 0; n < 4; n++)
        pintaDigito(n, c, 0);
}

static void pintaFecha(const rtc_time_t *t)
{
    lcd_putint(FECHA_DIA_X, FECHA_Y, BLACK, t->mday);
    lcd_puts(FECHA_SEP1_X, FECHA_Y, BLACK, "/");
    lcd_putint(FECHA_MES_X, FECHA_Y, BLACK, t->mon);
    lcd_puts(FECHA_SEP2_X, FECHA_Y, BLACK, "/");
    lcd_putint(FECHA_ANYO_X, FECHA_Y, BLACK, t->year);
}

static void cambiaTitulo(const char *viejo, const char *nuevo)
{
    lcd_puts(TITULO_X, TITULO_Y, WHITE, viejo);
    lcd_puts(TITULO_X, TITULO_Y, BLACK, nuevo);
}

// ---- screen ----

void lcd_Bienvenido(rtc_time_t rtc_time)
{
    lcd_draw_box(0, 0, 84, 59, BLACK, 1);
    lcd_draw_box(84, 0, 234, 59, BLACK, 1);
    lcd_draw_box(234, 0, 319, 59, BLACK, 1);
    lcd_draw_box(0, 59, 319, 179, BLACK, 1);
    lcd_draw_box(0, 179, 79, 239, BLACK, 1);
    lcd_draw_box(79, 179, 159, 239, BLACK, 1);
    lcd_draw_box(159, 179, 239, 239, BLACK, 1);
    lcd_draw_box(239, 179, 319, 239, BLACK, 1);
    // The colon, drawn once and never erased.
    lcd_draw_box(157, 87, 162, 92, BLACK, 2);
    lcd_draw_box(157, 147, 162, 152, BLACK, 2);

    pintaCuatroCeros(BLACK);

    lcd_puts(120, 16, BLACK, "Bienvenido");
    lcd_puts(5, 16, BLACK, "BOTON IZQ");
    lcd_puts(244, 16, BLACK, "BOTON DER");

    lcd_putchar_x2(32, 196, BLACK, 'C');
    lcd_putchar_x2(112, 196, BLACK, 'D');
    lcd_putchar_x2(192, 196, BLACK, 'E');
    lcd_putchar_x2(272, 196, BLACK, 'F');

    lcd_puts(3, 32, BLACK, "DECIR HORA");
    lcd_puts(244, 32, BLACK, "DECIR DIA");
    lcd_puts(25, 220, BLACK, "MODO");
    lcd_puts(98, 220, BLACK, "SONIDO");
    lcd_puts(182, 220, BLACK, "HORA");
    lcd_puts(260, 220, BLACK, "CRONO");

    iis_textToSpeech("bienvenido");
    sw_delay_ms(BIENVENIDA_MS);
    lcd_puts(120, 16, WHITE, "Bienvenido");
    lcd_puts(TITULO_X, TITULO_Y, BLACK, TITULO_RELOJ);

    rtc_gettime(&rtc_time);
    pintaFecha(&rtc_time);

    iis_textToSpeech("al reloj torivel. Pulsa hora para que el reloj pueda empezar");
}

void actualizaHora(rtc_time_t rtc_time)
{
    // Two blank cells per field first, so a shorter number leaves no stale digit behind.
    lcd_putint(FECHA_DIA_X, FECHA_Y, WHITE, 10);
    lcd_puts(FECHA_SEP1_X, FECHA_Y, WHITE, "/");
    lcd_putint(FECHA_MES_X, FECHA_Y, WHITE, 10);
    lcd_puts(FECHA_SEP2_X, FECHA_Y, WHITE, "/");
    lcd_putint(FECHA_ANYO_X, FECHA_Y, WHITE, 10);
    pintaFecha(&rtc_time);

    pintaBarra(0, BARRA_MARCAS - 1, WHITE);
    if (rtc_time.sec < BARRA_MARCAS)
        pintaBarra(0, rtc_time.sec, BLACK);

    pintaDigito(0, BLACK, rtc_time.hour / 10);
    pintaDigito(1, BLACK, rtc_time.hour % 10);
    pintaDigito(2, BLACK, rtc_time.min / 10);
    pintaDigito(3, BLACK, rtc_time.min % 10);
}

// ---- spoken phrases ----

// Minute phrases of the time of day, by minute.
static const char *const FRASE_MINUTOS[60] = {
    "en punto", " y un minuto", " y 2 minutos", " y 3 minutos",
    " y 4 minutos", " y 5 minutos", " y 6 minutos", " y 7 minutos",
    " y 8 minutos", " y 9 minutos", " y diez minutos", " y once minutos",
    " y doce minutos", " y trece minutos", " y catorce minutos", " y cuarto",
    " y dieciseis minutos", " y diecisiete minutos", " y dieciocho minutos", " y diecinueve minutos",
    " y veinte minutos", " y veintiuno minutos", " y veintidos minutos", " y veintitres minutos",
    " y veinticuatro minutos", " y veinticinco minutos", " y veintiseis minutos", " y veintisiete minutos",
    " y veintiocho minutos", " y veintinueve minutos", " y media", " y treintaiuno minutos",
    " y treintaidos minutos", " y treintaitres minutos", " y treintaicuatro minutos", " y treintaicinco minutos",
    " y treintaiseis minutos", " y treintaisiete minutos", " y treintaiocho minutos", " y treintainueve minutos",
    "menos veinte", " y cuarentaiuno minutos", " y cuarentaidos minutos", " y cuarentaitres minutos",
    " y cuarentaicuatro minutos", " menos cuarto", " y cuarentaiseis minutos", " y cuarentaisiete minutos",
    " y cuarentaiocho minutos", " y cuarentainueve minutos", " menos diez", " y cincuentaiuno minutos",
    " y cincuentaidos minutos", " y cincuentaitres minutos", " y cincuentaicuatro minutos", "menos cinco",
    " y cincuentaiseis minutos", " y cincuentaisiete minutos", " y cincuentaiocho minutos", " y cincuentainueve minutos",
};

// Day of the month, 1 to 31.
static const char *const PALABRA_DIA[32] = {
    NULL, "1", "2", "3", "4", "5", "6", "7",
    "8", "9", "diez", "once", "doce", "trece", "catorce", "quince",
    "dieciseis", "diecisiete", "dieciocho", "diecinueve", "veinte", "veintiuno", "veintidos", "veintitres",
    "veinticuatro", "veinticinco", "veintiseis", "veintisiete", "veintiocho", "veintinueve", "treinta", "treintaiuno",
};

static const char *const NOMBRE_MES[13] = {
    NULL, "enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto",
    "septiembre", "octubre", "noviembre", "diciembre",
};

// Elapsed hours, 1 to 23 (0 is not spoken).
static const char *const CRONO_HORAS[24] = {
    NULL, "una", "2", "3", "4", "5", "6", "7",
    "8", "9", "diez", "once", "doce", "trece", "catorce", "quince",
    "dieciseis", "diecisiete", "dieciocho", "diecinueve", "veinte", "veintiuno", "veintidos", "veintitres",
};

// Elapsed minutes or seconds, 1 to 59 (0 is not spoken).
static const char *const CRONO_NUMERO[60] = {
    NULL, " un", " 2", " 3", " 4", " 5",
    " 6", " 7", " 8", " 9", " diez", " once",
    " doce", " trece", " catorce", " quince", " dieciseis", " diecisiete",
    " dieciocho", " diecinueve", " veinte", " veintiuno", " veintidos", " veintitres",
    " veinticuatro", " veinticinco", " veintiseis", " veintisiete", " veintiocho", " veintinueve",
    " treinta", " treintaiuno", " treintaidos", " treintaitres", " treintaicuatro", " treintaicinco",
    " treintaiseis", " treintaisiete", " treintaiocho", " treintainueve", " cuarenta", " cuarentaiuno",
    " cuarentaidos", " cuarentaitres", " cuarentaicuatro", " cuarentaicinco", " cuarentaiseis", " cuarentaisiete",
    " cuarentaiocho", " cuarentainueve", " cincuenta", " cincuentaiuno", " cincuentaidos", " cincuentaitres",
    " cincuentaicuatro", " cincuentaicinco", " cincuentaiseis", " cincuentaisiete", " cincuentaiocho", " cincuentainueve",
};

// Hour word of the time of day, on a 12-hour dial.
static const char *palabraHora(uint32 h)
{
    if (h >= 24)
        return " ERROR horas";
    switch (h % 12) {
    case 0: return "doce";
    case 1: return " una";
    case 10: return "diez";
    case 11: return "once";
    default: return PALABRA_DIA[h % 12];  // "2" to "9"
    }
}

void decirHora(rtc_time_t rtc_time)
{
    uint32 h = rtc_time.hour;
    // Menos veinte, menos cuarto, menos diez and menos cinco count towards the next hour.
    if (rtc_time.min == 40 || rtc_time.min == 45 || rtc_time.min == 50 || rtc_time.min == 55)
        h = (rtc_time.hour == 23) ? 0 : rtc_time.hour + 1;
    iis_textToSpeech(palabraHora(h));
    iis_textToSpeech(rtc_time.min < 60 ? FRASE_MINUTOS[rtc_time.min] : "ERROR minutos");
    iis_textToSpeech(h <= 12 ? " de la manyana" : " de la tarde");
}

void decirDia(rtc_time_t rtc_time)
{
    iis_textToSpeech(rtc_time.mday >= 1 && rtc_time.mday <= 31 ? PALABRA_DIA[rtc_time.mday] : "ERROR DIA");
    iis_textToSpeech(" de ");
    iis_textToSpeech(rtc_time.mon >= 1 && rtc_time.mon <= 12 ? NOMBRE_MES[rtc_time.mon] : "error MES");
}

// One count of the elapsed time: its number (nothing for 0), then the unit, then " y" when
// joined is set and the count is not 0.
static void decirCuenta(uint8 n, const char *numero, const char *singular, const char *plural, boolean junta)
{
    if (n == 0)
        return;
    iis_textToSpeech(numero);
    iis_textToSpeech(n == 1 ? singular : plural);
    if (junta)
        iis_textToSpeech(" y");
}

void tiempoCrono(void)
{
    rtc_time_t t;
    rtc_gettime(&t);
    actualizaHora(t);
    iis_textToSpeech("Has tardado ");
    decirCuenta(t.hour, t.hour < 24 ? CRONO_HORAS[t.hour] : " ERROR horas", " hora", " horas", TRUE);
    decirCuenta(t.min, t.min < 60 ? CRONO_NUMERO[t.min] : "ERROR minutos", " minuto", " minutos", TRUE);
    decirCuenta(t.sec, t.sec < 60 ? CRONO_NUMERO[t.sec] : "ERROR minutos", " segundo", " segundos", FALSE);
}

// ---- setting dialogue (Task1) ----

// The prompts, each spoken once before its field's two digits.
typedef struct {
    uint32 estado;
    const char *texto;
    uint32 siguiente;
} pregunta_t;

static const pregunta_t PREGUNTAS[] = {
    {START, "con la ayuda del keypad introduzca una nueva fecha", DIA},
    {DIA, "dia", NUM1D},
    {MES, "mes", NUM1M},
    {ANYO, "anyo", NUM1A},
    {HORA, "hora", NUM1H},
    {MINUTOS, "minutos", NUM1MIN},
    {SEGUNDOS, "segundos", NUM1S},
};

// The ranges of each field's digits: the clock's own, wider than the calendar's.
typedef struct {
    uint32 num1, num2;      // first- and second-digit states
    uint8 primero_max;      // highest first digit accepted
    uint8 primero_tope;     // the first digit after which the second is limited (0xFF: none)
    uint8 segundo_tope;     // highest second digit after that first digit
    uint8 *valor;           // where the field is stored
    uint32 siguiente;       // state after the second digit
} campo_t;

static const campo_t CAMPOS[] = {
    {NUM1D, NUM2D, 4, 3, 2, &dia, MES},
    {NUM1M, NUM2M, 2, 1, 3, &mes, ANYO},
    {NUM1A, NUM2A, 9, 0xFF, 9, &anyo, HORA},
    {NUM1H, NUM2H, 3, 2, 5, &hora, MINUTOS},
    {NUM1MIN, NUM2MIN, 6, 0xFF, 9, &minutos, SEGUNDOS},
    {NUM1S, NUM2S, 6, 0xFF, 9, &segundos, FIN},
};

static const char ERROR_DIGITO[] = "ERROR, prueba otra vez";

static void primerDigito(const campo_t *c, uint32 *state)
{
    numerouno = 15;
    if (flagTask1 != 1)
        return;
    if (scancode <= c->primero_max) {
        numerouno = scancode;
        *state = c->num2;
    } else {
        iis_textToSpeech(ERROR_DIGITO);
    }
    flagTask1 = 0;
}

static void segundoDigito(const campo_t *c, uint32 *state)
{
    numerodos = 15;
    if (flagTask1 != 1)
        return;
    if (scancode > 9 || (numerouno == c->primero_tope && scancode > c->segundo_tope)) {
        iis_textToSpeech(ERROR_DIGITO);
    } else {
        numerodos = scancode;
        *c->valor = 10 * numerouno + numerodos;
        *state = c->siguiente;
    }
    flagTask1 = 0;
}

// Writes the record built from the globals dia .. segundos into the clock.
static void escribeReloj(void)
{
    rtc_time_t t;
    t.sec = segundos;
    t.min = minutos;
    t.hour = hora;
    t.mday = dia;
    t.wday = DIA_SEMANA_FIJO;
    t.mon = mes;
    t.year = anyo;
    rtc_puttime(&t);
}

void Task1(uint32 *state, uint32 *period)
{
    (void)period;
    switch (*state) {
    case INIT:
        uart0_puts(" Task 1: iniciada.\n");
        *state = WAIT_E;
        return;
    case WAIT_E:
        if (flagTask1 != 1 || scancode != KEYPAD_KEYE)
            return;
        if (modo_crono == 0) {
            iis_textToSpeech("Has dado a cambiar hora");
            dia = 0;
            mes = 0;
            anyo = 0;
            hora = 0;
            minutos = 0;
            segundos = 0;
            flagTask1 = 0;
            flagTask3 = 0;
            flagTask4 = 0;
            *state = START;
        } else {
            iis_textToSpeech("solo funciona en modo reloj");
            // The flag stays up: clearing the key is what keeps the answer from repeating.
            scancode = 0;
        }
        return;
    case FIN:
        iis_textToSpeech("gracias");
        escribeReloj();
        flagTask3 = 1;
        flagTask4 = 1;
        *state = WAIT_E;
        return;
    default:
        break;
    }
    for (const pregunta_t &p : PREGUNTAS) {
        if (*state == p.estado) {
            iis_textToSpeech(p.texto);
            *state = p.siguiente;
            return;
        }
    }
    for (const campo_t &c : CAMPOS) {
        if (*state == c.num1) {
            primerDigito(&c, state);
            return;
        }
        if (*state == c.num2) {
            segundoDigito(&c, state);
            return;
        }
    }
}

// ---- keypad broadcast and echoes (Task2, Task5, Task6) ----

// Each state takes effect on its own run: one period between seeing the key go down and
// scanning it (the debounce), one more after the release before watching again.
void Task2(uint32 *state, uint32 *period)
{
    switch (*state) {
    case INIT:
        uart0_puts(" Task 2: iniciada.\n");
        *state = WAIT_KEYDOWN;
        break;
    case WAIT_KEYDOWN:
        if ((PDATG & 0x2) == 0) {
            *state = SCAN;
            *period = PERIODO_TECLA;
        }
        break;
    case SCAN:
        scancode = keypad_scan();
        flagTask5 = 1;
        flagTask6 = 1;
        flagTask1 = 1;
        flagTask7 = 1;
        flagTask8 = 1;
        flagTask9 = 1;
        *state = WAIT_KEYUP;
        *period = PERIODO_TECLA;
        break;
    case WAIT_KEYUP:
        if ((PDATG & 0x2) != 0) {
            *state = END_SCAN;
            *period = PERIODO_TECLA;
        }
        break;
    case END_SCAN:
        *state = WAIT_KEYDOWN;
        *period = PERIODO_TECLA;
        break;
    default:
        break;
    }
}

void Task5(uint32 *state, uint32 *period)
{
    (void)period;
    if (*state == INIT) {
        uart0_puts(" Task 5: iniciada.\n");
        *state = RUN;
    } else if (flagTask5 == 1) {
        uart0_puts("  (Task 5) Tecla pulsada: ");
        uart0_puthex(scancode);
        uart0_puts("\n");
        flagTask5 = 0;
    }
}

void Task6(uint32 *state, uint32 *period)
{
    (void)period;
    if (*state == INIT) {
        uart0_puts(" Task 6: iniciada.\n");
        *state = RUN;
    } else if (flagTask6 == 1) {
        segs_putchar(scancode);
        flagTask6 = 0;
    }
}

// ---- screen refresh and LEDs (Task3, Task4) ----

void Task3(uint32 *state, uint32 *period)
{
    (void)period;
    if (*state == INIT) {
        uart0_puts(" Task 3: iniciada.\n");
        color = 1;
        *state = RUN;
        return;
    }
    if (flagTask3 == 1) {
        if (crono_stop != 0)
            return;  // the stopped chronometer's time stays on screen
        rtc_time_t t;
        rtc_gettime(&t);
        uart0_puts("  (Task 3) Hora: ");
        uart0_putint(t.hour);
        uart0_putchar(':');
        uart0_putint(t.min);
        uart0_putchar(':');
        uart0_putint(t.sec);
        uart0_puts("\n");
        actualizaHora(t);
    } else if (color != 0) {
        pintaCuatroCeros(WHITE);
        pintaBarra(0, BARRA_MARCAS - 1, WHITE);
        color = 0;
    } else {
        pintaCuatroCeros(BLACK);
        pintaBarra(0, BARRA_MARCAS - 1, BLACK);
        color = 1;
    }
}

void Task4(uint32 *state, uint32 *period)
{
    (void)period;
    if (*state == INIT) {
        uart0_puts(" Task 4: iniciada.\n");
        led_on(LEFT_LED);
        led_on(RIGHT_LED);
        *state = RUN;
        return;
    }
    rtc_time_t t;
    rtc_gettime(&t);
    if (flagTask4 == 1) {
        if (t.sec % 2 == 0) {
            led_on(LEFT_LED);
            led_off(RIGHT_LED);
        } else {
            led_on(RIGHT_LED);
            led_off(LEFT_LED);
        }
    } else if (color == 0) {
        led_off(RIGHT_LED);
        led_off(LEFT_LED);
    } else {
        led_on(RIGHT_LED);
        led_on(LEFT_LED);
    }
}

// ---- mode switch, chronometer and sound choice (Task7, Task8, Task9) ----

void Task7(uint32 *state, uint32 *period)
{
    (void)period;
    switch (*state) {
    case INIT:
        uart0_puts(" Task 7: iniciada.\n");
        modo_crono = 0;
        *state = WAIT_C;
        break;
    case WAIT_C:
        if (flagTask7 == 1) {
            if (scancode == KEYPAD_KEYC) {
                iis_textToSpeech("Has decidido cambiar de modo si estas seguro pulsa ce");
                *state = SEGURO;
            }
            flagTask7 = 0;
        }
        break;
    case SEGURO:
        if (flagTask7 != 1)
            break;
        if (scancode == KEYPAD_KEYC) {
            iis_textToSpeech("Has decidido cambiar de modo");
            if (modo_crono == 0) {
                // The chronometer runs on the real-time clock: park the clock's time.
                rtc_time_t t;
                rtc_gettime(&t);
                dia = t.mday;
                mes = t.mon;
                anyo = t.year;
                hora = t.hour;
                minutos = t.min;
                segundos = t.sec;
                cambiaTitulo(TITULO_RELOJ, TITULO_CRONO);
                flagTask3 = 0;
                flagTask4 = 0;
                modo_crono = 1;
            } else {
                escribeReloj();
                cambiaTitulo(TITULO_CRONO, TITULO_RELOJ);
                flagTask3 = 1;
                flagTask4 = 1;
                modo_crono = 0;
            }
        } else {
            iis_textToSpeech("decidete mejor la proxima vez");
        }
        *state = WAIT_C;
        flagTask7 = 0;
        break;
    default:
        break;
    }
}

void Task8(uint32 *state, uint32 *period)
{
    (void)period;
    switch (*state) {
    case INIT:
        uart0_puts(" Task 8: iniciada.\n");
        crono_stop = 0;
        *state = WAIT_START;
        break;
    case WAIT_START:
        if (flagTask8 == 1) {
            if (scancode == KEYPAD_KEYF) {
                if (modo_crono == 1) {
                    iis_playwawFile(extraWavFile[id]);
                    // The chronometer counts on the real-time clock, from zero.
                    rtc_time_t cero;
                    cero.sec = 0;
                    cero.min = 0;
                    cero.hour = 0;
                    cero.mday = 0;
                    cero.wday = DIA_SEMANA_FIJO;
                    cero.mon = 0;
                    cero.year = 0;
                    rtc_puttime(&cero);
                    flagTask3 = 1;
                    flagTask4 = 1;
                    crono_stop = 0;
                    *state = WAIT_STOP;
                } else {
                    iis_textToSpeech("solo funciona en modo crono");
                }
            }
            flagTask8 = 0;
        }
        break;
    case WAIT_STOP:
        if (flagTask8 == 1) {
            if (modo_crono == 1 && scancode == KEYPAD_KEYF) {
                iis_playwawFile(extraWavFile[id]);
                tiempoCrono();
                flagTask4 = 0;
                crono_stop = 1;
                *state = WAIT_RESET;
            }
            flagTask8 = 0;
        }
        if (modo_crono == 0)
            *state = WAIT_START;
        break;
    case WAIT_RESET:
        if (flagTask8 == 1) {
            if (modo_crono == 1 && scancode == KEYPAD_KEYF) {
                crono_stop = 0;
                flagTask3 = 0;
                *state = WAIT_START;
            }
            flagTask8 = 0;
        }
        if (modo_crono == 0) {
            // Chronometer mode was left with the chronometer stopped: release the frozen
            // screen too, or the clock would not be redrawn in clock mode until the next
            // chronometer start.
            crono_stop = 0;
            *state = WAIT_START;
        }
        break;
    default:
        break;
    }
}

void Task9(uint32 *state, uint32 *period)
{
    (void)period;
    switch (*state) {
    case INIT:
        uart0_puts(" Task 9: iniciada.\n");
        *state = WAIT_D;
        break;
    case WAIT_D:
        if (flagTask9 == 1) {
            if (scancode == KEYPAD_KEYD) {
                if (modo_crono == 1) {
                    iis_textToSpeech("Elije el sonido del crono de las teclas 4 al 7");
                    *state = ELEGIR;
                } else {
                    iis_textToSpeech("solo funciona en modo crono");
                    scancode = 0;
                }
            }
            flagTask9 = 0;
        }
        break;
    case ELEGIR:
        if (flagTask9 == 1) {
            if (modo_crono == 1) {
                if (scancode == KEYPAD_KEYD) {
                    iis_textToSpeech("Has elegido salir");
                    *state = WAIT_D;
                } else if (scancode >= KEYPAD_KEY4 && scancode <= KEYPAD_KEY7) {
                    iis_textToSpeech("Has elegido este sonido");
                    id = (extra)(scancode - KEYPAD_KEY4);
                    iis_playwawFile(extraWavFile[id]);
                    *state = WAIT_D;
                }
            }
            flagTask9 = 0;
        }
        break;
    default:
        break;
    }
}

// ---- push-buttons and the main loop ----

void isr_pb(void)
{
    pb_pressed = 1;
    EXTINTPND = BIT_RIGHTPB;
    EXTINTPND = BIT_LEFTPB;
    I_ISPC = BIT_PB;
}

static void atiendeBoton(void)
{
    uart0_puts("  (INT) Se ha pulsado algún pushbutton...\n");
    if (modo_crono == 0) {
        rtc_time_t t;
        if (pb_scan() == PB_LEFT) {
            rtc_gettime(&t);
            iis_textToSpeech("son las ");
            decirHora(t);
        } else if (pb_scan() == PB_RIGHT) {
            rtc_gettime(&t);
            iis_textToSpeech("es dia ");
            decirDia(t);
        }
    } else {
        iis_textToSpeech("solo funciona en modo reloj");
    }
    // After the speech: a press made while speaking gets no answer of its own.
    pb_pressed = 0;
}

int main(void)
{
    rtc_time_t rtc_time = {0, 0, 0, 0, 0, 0, 0};

    sys_init();
    timers_init();
    uart0_init();
    leds_init();
    segs_init();
    rtc_init();
    pbs_init();
    keypad_init();
    uda1341ts_init();
    iis_init(IIS_POLLING);
    lcd_init();
    lcd_clear();
    lcd_on();
    uda1341ts_setvol(VOL_MAX);

    lcd_Bienvenido(rtc_time);

    uart0_puts("\n\n Ejecutando kernel de planificación no expropiativa\n");
    uart0_puts(" --------------------------------------------------\n\n");

    scheduler_init();
    create_task(Task1, INIT, PERIODO_TECLA);
    create_task(Task2, INIT, PERIODO_TECLA);
    create_task(Task3, INIT, PERIODO_SEGUNDO);
    create_task(Task4, INIT, PERIODO_SEGUNDO);
    create_task(Task5, INIT, PERIODO_TECLA);
    create_task(Task6, INIT, PERIODO_TECLA);
    create_task(Task7, INIT, PERIODO_TECLA);
    create_task(Task8, INIT, PERIODO_TECLA);
    create_task(Task9, INIT, PERIODO_TECLA);

    timer0_open_tick(scheduler, TICKS_PER_SEC);
    pbs_open(isr_pb);

    for (;;) {
        sleep();
        if (pb_pressed != 0)
            atiendeBoton();
        dispacher();
    }
}
