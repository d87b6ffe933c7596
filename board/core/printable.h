#pragma once
// Bytes from the user's files and arguments, made safe to quote in a one-line message: no
// control character (C0, DEL or C1, which a terminal would obey) gets through; each becomes
// \xNN, as does every byte that is not well-formed UTF-8.
#include <string>

namespace board {

enum printable_t {
    // Well-formed UTF-8 passes as it is: file names, Spanish words, what people write.
    PRINTABLE_UTF8,
    // Only printable ASCII passes: for files whose format is ASCII or binary (the clip set's
    // manifest, a WAV chunk's tag), where any other byte is damage and is shown exactly.
    PRINTABLE_ASCII,
};

std::string printable(const std::string& text, printable_t keep);

}  // namespace board
