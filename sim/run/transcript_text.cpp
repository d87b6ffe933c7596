#include "run/transcript_text.h"

#include "run/said.h"
#include "run/timefmt.h"

namespace sim {

std::string transcript_lines_t::add(const board::transcript_entry_t& e) {
    std::string out;
    // A clip before the last one's start: board time began again (a reset), and so does the phrase.
    if (!phrase_.empty() && (e.time >= phrase_.back().end + SAID_PHRASE_GAP || e.time < phrase_.back().time))
        out = finish();
    phrase_.push_back(e);
    return out;
}

std::string transcript_lines_t::finish() {
    std::string out;
    // One phrase, or none when the clips are pauses alone.
    for (const said_phrase_t& p : said_phrases(phrase_))
        out += time_format(p.start) + " phrase " + time_format(p.end) + " " + p.text + "\n";
    for (const board::transcript_entry_t& e : phrase_)
        out += time_format(e.time) + " " + std::to_string(e.id) + " " + e.name + "\n";
    phrase_.clear();
    return out;
}

std::string transcript_text(const std::vector<board::transcript_entry_t>& entries) {
    transcript_lines_t lines;
    std::string out;
    for (const board::transcript_entry_t& e : entries) out += lines.add(e);
    return out + lines.finish();
}

}  // namespace sim
