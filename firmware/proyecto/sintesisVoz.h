#ifndef SINTESISVOZ_H
#define SINTESISVOZ_H

// Speech engine: speaks a Spanish text as a sequence of pre-recorded syllable clips.
#include "common_types.h"

// Size in bytes, terminator included, of each of the engine's two working buffers.
// A text must be shorter than this, and so must its phonetic form; a text that does
// not fit is not spoken at all.
#define TXT_MAXLEN 2000

// Speaks the zero-terminated text and returns when the last clip has been handed to
// the audio driver. The text is only read.
void iis_textToSpeech(const char *texto);

#endif
