// The clock screen while the clock runs: the seconds bar, the date line redrawn without stale
// digits, and the four large digits with their leading zeros.
#include <regex>

#include "clock_fixture.h"

namespace {

using namespace clocktest;

bool ink(const std::vector<uint8_t>& f, unsigned x, unsigned y) { return f[y * 320 + x] == INK; }
bool white(const std::vector<uint8_t>& f, unsigned x, unsigned y) { return f[y * 320 + x] == 0; }

// The seconds of the last "(Task 3) Hora:" line in the console, or -1.
int last_second(const std::string& console) {
    static const std::regex line("Hora: \\d+:\\d+:(\\d+)\n");
    int sec = -1;
    for (auto it = std::sregex_iterator(console.begin(), console.end(), line); it != std::sregex_iterator(); ++it)
        sec = std::stoi((*it)[1].str());
    return sec;
}

TEST_F(ClockTest, SecondsBarHasOneMarkAtSecondZeroAndReachesColumn218AtSecond59) {
    start_up();
    set_clock("251224101450");
    bool saw_full = false, saw_one = false;
    const cycles_t end = s.now() + s_to_cycles(14);
    while (s.now() < end) {
        s.run_for(ms_to_cycles(100));
        const auto f = screen();
        const int sec = last_second(s.console());
        ASSERT_GE(sec, 0);
        // The bar always shows marks 0 to the second last read, and nothing beyond.
        ASSERT_EQ(bar(f), sec + 1) << "at second " << sec;
        if (sec == 59) {
            saw_full = true;
            EXPECT_TRUE(ink(f, 218, 54) && ink(f, 218, 56) && ink(f, 217, 55));
            EXPECT_TRUE(white(f, 219, 55) && white(f, 218, 57) && white(f, 218, 53) && white(f, 98, 55));
            EXPECT_EQ(digits(f), "1014");
        }
        if (sec == 0) {
            saw_one = true;
            for (unsigned y = 54; y <= 56; ++y) EXPECT_TRUE(ink(f, 99, y) && ink(f, 100, y)) << y;
            EXPECT_TRUE(white(f, 101, 55) && white(f, 98, 55) && white(f, 99, 53) && white(f, 99, 57));
            EXPECT_EQ(digits(f), "1015");
        }
    }
    EXPECT_TRUE(saw_full);
    EXPECT_TRUE(saw_one);
}

TEST_F(ClockTest, OneDigitDateAfterTwoDigitsLeavesNoStaleDigitAndTheClockBlinksWhileBeingSet) {
    start_up();
    set_clock("251224101500");
    EXPECT_EQ(date_line(screen()), "25/12/24");
    // Setting the time again: the digits blink, the date line stays as it was.
    key(0xE);
    EXPECT_TRUE(blinks_for(3));
    EXPECT_EQ(date_line(screen()), "25/12/24");
    type("010203090800");
    s.run_for(s_to_cycles(2));
    const auto f = screen();
    EXPECT_EQ(date_line(f), "1 /2 /3 ");
    EXPECT_EQ(digits(f), "0908");
}

struct digits_case_t {
    const char* name;
    std::string set;
    std::string digits;
};
void PrintTo(const digits_case_t& c, std::ostream* os) { *os << c.name; }


class Digits : public ClockTest, public ::testing::WithParamInterface<digits_case_t> {};

TEST_P(Digits, ShowTensAndUnitsOfHourAndMinute) {
    start_up();
    set_clock(GetParam().set);
    s.run_for(s_to_cycles(2));
    EXPECT_EQ(digits(screen()), GetParam().digits);
}

INSTANTIATE_TEST_SUITE_P(Cases, Digits,
                         ::testing::Values(digits_case_t{"SevenOFive", "251224070500", "0705"},
                                           digits_case_t{"TwentyThreeFiftyNine", "251224235900", "2359"}),
                         [](const ::testing::TestParamInfo<digits_case_t>& i) { return std::string(i.param.name); });

}  // namespace
