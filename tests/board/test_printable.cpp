// Text quoted in messages: no byte a terminal would obey gets through in either mode; well-
// formed UTF-8 passes when asked for, and every other byte shows as \xNN.
#include <gtest/gtest.h>

#include <string>

#include "core/printable.h"

namespace {

using namespace board;

TEST(printable, escapes_what_a_terminal_would_obey_and_keeps_what_it_is_asked_to) {
    const struct {
        const char* what;
        std::string in;
        std::string utf8, ascii;
    } cases[] = {
        {"plain ASCII", "set-the-clock.scn", "set-the-clock.scn", "set-the-clock.scn"},
        {"empty", "", "", ""},
        {"escape sequence", "\x1B[2J", "\\x1B[2J", "\\x1B[2J"},
        {"line break, tab, NUL", std::string("a\nb\t\0", 5), "a\\x0Ab\\x09\\x00", "a\\x0Ab\\x09\\x00"},
        {"DEL", "a\x7F", "a\\x7F", "a\\x7F"},
        {"two-byte letter", "a\xC3\xB1o", "a\xC3\xB1o", "a\\xC3\\xB1o"},
        {"three- and four-byte", "\xE2\x82\xAC \xF0\x9F\x95\x90", "\xE2\x82\xAC \xF0\x9F\x95\x90",
         "\\xE2\\x82\\xAC \\xF0\\x9F\\x95\\x90"},
        {"C1 control in UTF-8", "\xC2\x9B" "2J", "\\xC2\\x9B" "2J", "\\xC2\\x9B" "2J"},
        {"Latin-1 byte", "a\xF1o", "a\\xF1o", "a\\xF1o"},
        {"cut sequence at the end", "a\xC3", "a\\xC3", "a\\xC3"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
        {"a continuation byte alone", "\x80" "a", "\\x80" "a", "\\x80" "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.in, PRINTABLE_UTF8), c.utf8) << c.what;
        EXPECT_EQ(printable(c.in, PRINTABLE_ASCII), c.ascii) << c.what;
        // What it gives is shown as it is when quoted again.
        EXPECT_EQ(printable(c.utf8, PRINTABLE_UTF8), c.utf8) << c.what;
        EXPECT_EQ(printable(c.ascii, PRINTABLE_ASCII), c.ascii) << c.what;
    }
}

}  // namespace
