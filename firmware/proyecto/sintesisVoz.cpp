// Speech engine: text -> simplified text (faseMonolitera) -> phonetic text (faseBilitera)
// -> syllable identifiers (getSyllableId), all three in textoASilabas -> one preloaded WAV
// clip per identifier (iis_textToSpeech).
#include <stdint.h>

#include "common_types.h"
#include "iis.h"
#include "sintesisVoz.h"
#include "sintesisVoz_internal.h"

// Every clip has a 32 KiB slot in board RAM, in identifier order, placed there by the loader
// before the firmware starts. On the PC the board RAM is mapped at the same address.
#define SILABAS_BASE 0x0C200000u
#define SILABA_SLOT  0x8000u

#define CLIP(id) ((const uint8 *)(uintptr_t)(SILABAS_BASE + SILABA_SLOT * (uint32)(id)))
#define CLIP10(id) CLIP(id), CLIP((id) + 1), CLIP((id) + 2), CLIP((id) + 3), CLIP((id) + 4), \
    CLIP((id) + 5), CLIP((id) + 6), CLIP((id) + 7), CLIP((id) + 8), CLIP((id) + 9)

static const uint8 *const syllablesWavFile[NUM_SILABAS] = {
    CLIP10(0),   CLIP10(10),  CLIP10(20),  CLIP10(30),  CLIP10(40),  CLIP10(50),
    CLIP10(60),  CLIP10(70),  CLIP10(80),  CLIP10(90),  CLIP10(100), CLIP10(110),
    CLIP10(120), CLIP10(130), CLIP10(140), CLIP10(150), CLIP10(160), CLIP10(170),
    CLIP(180),   CLIP(181)
};

// Phase one, one byte at a time: lower case, accents dropped, v -> b, n with tilde -> N,
// digits, space, comma and full stop kept, colon and semicolon -> full stop, anything else
// -> '-'. Accented letters are those of ISO 8859-1; a multi-byte encoding is mapped byte
// by byte.
static const char charMap[256] = {
    // 0x00
    '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    // 0x10
    '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    // 0x20  space ! " # $ % & ' ( ) * + , - . /
    ' ', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', ',', '-', '.', '-',
    // 0x30  0-9 : ; < = > ?
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '.', '-', '-', '-', '-',
    // 0x40  @ A-O
    '-', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    // 0x50  P-Z [ \ ] ^ _
    'p', 'q', 'r', 's', 't', 'u', 'b', 'w', 'x', 'y', 'z', '-', '-', '-', '-', '-',
    // 0x60  ` a-o
    '-', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    // 0x70  p-z { | } ~ DEL
    'p', 'q', 'r', 's', 't', 'u', 'b', 'w', 'x', 'y', 'z', '-', '-', '-', '-', '-',
    // 0x80
    '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    // 0x90
    '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    // 0xA0  Latin-1 signs, inverted exclamation mark among them
    '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    // 0xB0  Latin-1 signs, inverted question mark among them
    '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    // 0xC0  A with marks, AE, C cedilla, E with marks, I with marks
    'a', 'a', 'a', 'a', 'a', 'a', '-', '-', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    // 0xD0  eth, N tilde, O with marks, times, O stroke, U with marks, Y acute, thorn, sharp s
    '-', 'N', 'o', 'o', 'o', 'o', 'o', '-', '-', 'u', 'u', 'u', 'u', '-', '-', '-',
    // 0xE0  a with marks, ae, c cedilla, e with marks, i with marks
    'a', 'a', 'a', 'a', 'a', 'a', '-', '-', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    // 0xF0  eth, n tilde, o with marks, division, o stroke, u with marks, y acute, thorn, y diaeresis
    '-', 'N', 'o', 'o', 'o', 'o', 'o', '-', '-', 'u', 'u', 'u', 'u', '-', '-', '-'
};

// Digit words of phase two.
static const char *const palabraDigito[10] = {
    "zero", "uno", "dos", "tres", "kuatro", "zinko", "seis", "siete", "oHo", "nuebe"
};

static const char VOCALES[] = "aeiou";
static const char CONSONANTES[] = "bdfgjklmnNprRstxyzH";
// The twelve clusters, in the order of their syllables.
static const char GRUPOS[12][2] = {
    {'b', 'l'}, {'b', 'r'}, {'f', 'l'}, {'f', 'r'}, {'g', 'l'}, {'g', 'r'},
    {'k', 'l'}, {'k', 'r'}, {'p', 'l'}, {'p', 'r'}, {'t', 'r'}, {'d', 'r'}
};

// Position of c in the zero-terminated list, or -1 (also for the terminator itself).
static int32 posicion(const char *lista, char c)
{
    int32 pos;

    for (pos = 0; lista[pos] != '\0'; pos++)
        if (lista[pos] == c)
            return pos;
    return -1;
}

static boolean esPuntuacion(char c)
{
    return (c == ' ' || c == ',' || c == '.') ? TRUE : FALSE;
}

static boolean esVocal(char c)
{
    return (posicion(VOCALES, c) >= 0) ? TRUE : FALSE;
}

static boolean esConsonante(char c)
{
    return (posicion(CONSONANTES, c) >= 0) ? TRUE : FALSE;
}

static boolean esBFGKP(char c)
{
    return (c == 'b' || c == 'f' || c == 'g' || c == 'k' || c == 'p') ? TRUE : FALSE;
}

static boolean esBDFGKPT(char c)
{
    return (esBFGKP(c) || c == 'd' || c == 't') ? TRUE : FALSE;
}

static int32 indiceGrupo(char c0, char c1)
{
    int32 pos;

    for (pos = 0; pos < 12; pos++)
        if (GRUPOS[pos][0] == c0 && GRUPOS[pos][1] == c1)
            return pos;
    return -1;
}

void faseMonolitera(const char *txtIn, char *txtOut)
{
    uint32 pos;

    for (pos = 0; txtIn[pos] != '\0'; pos++) {
        // Too long: the text is refused whole rather than cut (see iis_textToSpeech).
        if (pos == TXT_MAXLEN - 1) {
            txtOut[0] = '\0';
            return;
        }
        txtOut[pos] = charMap[(uint8)txtIn[pos]];
    }
    txtOut[pos] = '\0';
}

void faseBilitera(const char *txtIn, char *txtOut)
{
    uint32 out = 0;
    char propio[2];

    propio[1] = '\0';
    while (*txtIn != '\0') {
        char c0 = txtIn[0];
        char c1 = txtIn[1];  // c0 is not the terminator, so c1 exists
        const char *escrito;
        uint32 avance = 1;
        uint32 largo;

        switch (c0) {
        case ' ':
            if (c1 == 'r') {
                escrito = "R";
                avance = 2;
            } else {
                escrito = " ";
            }
            break;
        case '-':
        case 'h':
            escrito = "";
            break;
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            escrito = palabraDigito[c0 - '0'];
            break;
        case 'c':
            if (c1 == 'e' || c1 == 'i') {
                escrito = "z";
            } else if (c1 == 'h') {
                escrito = "H";
                avance = 2;
            } else {
                escrito = "k";
            }
            break;
        case 'g':
            if (c1 == 'e' || c1 == 'i') {
                escrito = "j";
            } else if (c1 == 'u' && (txtIn[2] == 'e' || txtIn[2] == 'i')) {
                escrito = "g";
                avance = 2;
            } else {
                escrito = "g";
            }
            break;
        case 'l':
            if (c1 == 'l') {
                escrito = "y";
                avance = 2;
            } else {
                escrito = "l";
            }
            break;
        case 'q':
            if (c1 == 'u') {
                escrito = "k";
                avance = 2;
            } else {
                escrito = "q";
            }
            break;
        case 'r':
            if (c1 == 'r') {
                escrito = "R";
                avance = 2;
            } else {
                escrito = "r";
            }
            break;
        case 'w':
            escrito = "gu";
            break;
        case 'y':
            escrito = "i";
            break;
        default:
            propio[0] = c0;
            escrito = propio;
            break;
        }

        // Too long: the text is refused whole rather than cut (see iis_textToSpeech).
        for (largo = 0; escrito[largo] != '\0'; largo++)
            ;
        if (out + largo > TXT_MAXLEN - 1) {
            txtOut[0] = '\0';
            return;
        }
        while (*escrito != '\0')
            txtOut[out++] = *escrito++;
        txtIn += avance;
    }
    txtOut[out] = '\0';
}

const char *getSyllableId(const char *txt, syllableId_t *id)
{
    char c0 = txt[0];
    char c1;
    char c2;

    if (c0 == '\0')
        return NULL;
    if (esPuntuacion(c0)) {
        *id = (c0 == ' ') ? espacio : (c0 == ',') ? coma : punto;
        return txt + 1;
    }
    if (esVocal(c0)) {
        *id = (syllableId_t)(a + posicion(VOCALES, c0));
        return txt + 1;
    }
    if (!esConsonante(c0))
        return txt + 1;  // not a sound of the inventory: *id is left alone

    c1 = txt[1];
    if (esVocal(c1)) {
        *id = (syllableId_t)(ba + 5 * posicion(CONSONANTES, c0) + posicion(VOCALES, c1));
        return txt + 2;
    }
    if ((c1 == 'l' && esBFGKP(c0)) || (c1 == 'r' && esBDFGKPT(c0))) {
        c2 = txt[2];
        if (esVocal(c2)) {
            *id = (syllableId_t)(bla + 5 * indiceGrupo(c0, c1) + posicion(VOCALES, c2));
            return txt + 3;
        }
    }
    *id = (syllableId_t)(b + posicion(CONSONANTES, c0));
    return txt + 1;
}

void textoASilabas(const char *texto, silabas_t *silabas)
{
    char textoSimplificado[TXT_MAXLEN];
    char textoFonetico[TXT_MAXLEN];
    const char *tp;
    syllableId_t i;

    faseMonolitera(texto, textoSimplificado);
    faseBilitera(textoSimplificado, textoFonetico);
    silabas->numSilabas = 0;
    tp = textoFonetico;
    for (;;) {
        // A character the segmenter cannot place (a 'q' without 'u') leaves the
        // identifier unset: it gives no syllable, and the previous one is not repeated.
        i = SILABA_NINGUNA;
        tp = getSyllableId(tp, &i);
        if (tp == NULL)
            return;
        if (i < NUM_SILABAS)
            silabas->silaba[silabas->numSilabas++] = i;
    }
}

// Lengths are decided in the phases: a text longer than TXT_MAXLEN - 1 characters, or whose
// phonetic form would not fit in TXT_MAXLEN bytes, is refused whole and plays nothing.
// A message is spoken entire or not at all; a cut one could say something else
// ("son las diez" for "son las diez y cuarto").
void iis_textToSpeech(const char *texto)
{
    silabas_t silabas;
    uint32 n;

    textoASilabas(texto, &silabas);
    for (n = 0; n < silabas.numSilabas; n++)
        iis_playwawFile(syllablesWavFile[silabas.silaba[n]]);
}
