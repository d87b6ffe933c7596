#ifndef SINTESISVOZ_INTERNAL_H
#define SINTESISVOZ_INTERNAL_H

// Inside the speech engine: the syllable inventory and the stages that iis_textToSpeech
// runs. The application uses sintesisVoz.h; this header is for sintesisVoz.cpp and for the
// PC build's simulator and tests, which take what the clock says from textoASilabas.
#include "common_types.h"
#include "sintesisVoz.h"

// The 182 sounds, one byte each. Lone vowels, lone consonants in the order
// b d f g j k l m n N p r R s t x y z H, consonant-vowel syllables, the twelve clusters
// bl br fl fr gl gr kl kr pl pr tr dr with each vowel, then the three pauses.
enum syllableId_t : uint8 {
    a, e, i, o, u,
    b, d, f, g, j, k, l, m, n, N, p, r, R, s, t, x, y, z, H,
    ba, be, bi, bo, bu,
    da, de, di, Do, du,
    fa, fe, fi, fo, fu,
    ga, ge, gi, go, gu,
    ja, je, ji, jo, ju,
    ka, ke, ki, ko, ku,
    la, le, li, lo, lu,
    ma, me, mi, mo, mu,
    na, ne, ni, no, nu,
    Na, Ne, Ni, No, Nu,
    pa, pe, pi, po, pu,
    ra, re, ri, ro, ru,
    Ra, Re, Ri, Ro, Ru,
    sa, se, si, so, su,
    ta, te, ti, to, tu,
    xa, xe, xi, xo, xu,
    ya, ye, yi, yo, yu,
    za, ze, zi, zo, zu,
    Ha, He, Hi, Ho, Hu,
    bla, ble, bli, blo, blu,
    bra, bre, bri, bro, bru,
    fla, fle, fli, flo, flu,
    fra, fre, fri, fro, fru,
    gla, gle, gli, glo, glu,
    gra, gre, gri, gro, gru,
    kla, kle, kli, klo, klu,
    kra, kre, kri, kro, kru,
    pla, ple, pli, plo, plu,
    pra, pre, pri, pro, pru,
    tra, tre, tri, tro, tru,
    dra, dre, dri, dro, dru,
    espacio, coma, punto
};

#define NUM_SILABAS 182

// Not a sound: what the playback loop puts in its identifier before each step, so that a
// character the segmenter cannot place is recognised and plays nothing.
const syllableId_t SILABA_NINGUNA = static_cast<syllableId_t>(0xFF);

// Each group starts where the one before it ends.
static_assert(H == b + 18, "lone consonants");
static_assert(ba == H + 1 && Ha == ba + 5 * 18, "consonant-vowel syllables");
static_assert(bla == Hu + 1 && dra == bla + 5 * 11, "clusters");
static_assert(espacio == dru + 1 && punto == NUM_SILABAS - 1, "pauses");

// Phase one: maps each byte of txtIn through the character table into txtOut.
// txtOut has room for TXT_MAXLEN bytes. A text of TXT_MAXLEN characters or more
// (no terminator within the first TXT_MAXLEN bytes) gives the empty text; no more than
// TXT_MAXLEN bytes of txtIn are read.
void faseMonolitera(const char *txtIn, char *txtOut);

// Phase two: rewrites the output of phase one into the phonetic alphabet.
// txtOut has room for TXT_MAXLEN bytes; a phonetic text that would not fit, terminator
// included, gives the empty text.
void faseBilitera(const char *txtIn, char *txtOut);

// Segmenter: at the terminator returns NULL and leaves *id alone. Otherwise returns the
// position after the syllable that starts at txt and stores its identifier in *id; for a
// character outside the phonetic alphabet it moves on by one and leaves *id alone.
const char *getSyllableId(const char *txt, syllableId_t *id);

// The syllables of one text, in the order they are spoken. Each takes one character of the
// phonetic text at least, so a text that fits the engine's buffers has TXT_MAXLEN - 1 of
// them at most.
typedef struct {
    uint32 numSilabas;
    syllableId_t silaba[TXT_MAXLEN - 1];
} silabas_t;

// Both phases and the segmenter: the syllables iis_textToSpeech plays for texto, one clip
// each. A text refused by a phase has none; a character the segmenter cannot place (a 'q'
// without 'u') gives none. Writes *silabas and nothing else.
void textoASilabas(const char *texto, silabas_t *silabas);

#endif
