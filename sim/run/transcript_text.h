#pragma once
// The transcript as text: one line per clip, "12.345678 101 so", and before the first clip
// of each phrase a line with its start, end and words, "12.345678 phrase 13.010000 son las
// doce". A phrase is known once the next one starts (or the run ends), so the text is made a
// phrase at a time and a run of any length holds one phrase, not its whole transcript.
#include <string>
#include <vector>

#include "board.h"

namespace sim {

class transcript_lines_t {
public:
    // The lines of the phrase this clip ends ("" while the phrase goes on).
    std::string add(const board::transcript_entry_t& e);
    // The lines of the phrase still open.
    std::string finish();

private:
    std::vector<board::transcript_entry_t> phrase_;
};

// The whole text of these clips at once.
std::string transcript_text(const std::vector<board::transcript_entry_t>& entries);

}  // namespace sim
