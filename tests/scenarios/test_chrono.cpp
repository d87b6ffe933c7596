// Key C switches between clock and chronometer mode after a confirming second C; in
// chronometer mode key F starts, stops and resets the chronometer, and key D chooses the
// sound that marks the start and the stop. (What the keys say in clock mode, and D D F, are
// scenario files: keys-in-clock-mode.scn, sound-choice.scn.)
#include <regex>

#include "clock_fixture.h"
#include "proyecto.h"

namespace {

using namespace clocktest;

const std::string SEGURO = "Has decidido cambiar de modo si estas seguro pulsa ce";
const std::string CAMBIO = "Has decidido cambiar de modo";
const std::string ELIJE = "Elije el sonido del crono de las teclas 4 al 7";

// The "(Task 3) Hora: h:m:s" lines of a piece of console, as h * 10000 + m * 100 + s.
std::vector<int> time_lines(const std::string& out) {
    static const std::regex line("  \\(Task 3\\) Hora: (\\d+):(\\d+):(\\d+)\n");
    std::vector<int> v;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        v.push_back(std::stoi((*it)[1].str()) * 10000 + std::stoi((*it)[2].str()) * 100 + std::stoi((*it)[3].str()));
    return v;
}

TEST_F(ClockTest, ModeSwitchAndBackRestoresTheClockTimeSavedOnEntering) {
    start_up();
    set_clock("251224100000");
    mark_t m = mark();
    key(0xC);
    EXPECT_EQ(said_since(m), phrases({SEGURO}));
    EXPECT_EQ(title(screen()), "RELOJ TORIVEL");
    key(0xC);
    EXPECT_EQ(said_since(m), phrases({SEGURO, CAMBIO}));
    EXPECT_EQ(title(screen()), "CRONO TORIVEL");
    EXPECT_TRUE(blinks_for(4));

    // Five minutes in chronometer mode are not counted by the clock.
    s.run_for(s_to_cycles(300));
    m = mark();
    switch_mode();
    EXPECT_EQ(said_since(m), phrases({SEGURO, CAMBIO}));
    s.run_for(s_to_cycles(3));
    const auto f = screen();
    EXPECT_EQ(title(f), "RELOJ TORIVEL");
    EXPECT_EQ(digits(f), "1000");
    EXPECT_EQ(date_line(f), "25/12/24");
    const std::vector<int> lines = time_lines(console_since(m));
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(lines.back(), 100000);
    EXPECT_LT(lines.back(), 100020);
}

TEST_F(ClockTest, ChronometerStartsStopsSpeaksHoldsBlinksAndStartsAgain) {
    start_up();
    switch_mode();

    // Start: the sound, then the clock counts from 00:00, the date fields all 0.
    mark_t m = mark();
    key(0xF);
    EXPECT_EQ(said_since(m), phrases({"<silbato>"}));
    s.run_for(s_to_cycles(2));
    auto f = settled_screen();
    EXPECT_EQ(digits(f), "0000");
    EXPECT_EQ(date_line(f), "0 /0 /0 ");
    EXPECT_GE(bar(f), 2);
    EXPECT_LE(bar(f), 4);

    // Stop after a minute and some seconds: the sound, then the elapsed time, which the
    // screen shows and keeps.
    s.run_for(s_to_cycles(61));
    m = mark();
    key(0xF);
    f = screen();
    ASSERT_EQ(digits(f), "0001");
    const int sec = bar(f) - 1;
    ASSERT_GE(sec, 2);
    ASSERT_LE(sec, 9);
    EXPECT_EQ(said_since(m), phrases({"<silbato>", "Has tardado ", " un", " minuto", " y", " " + std::to_string(sec),
                                      " segundos"}));
    const view_t held = view();
    m = mark();
    for (const view_t& v : watch(s_to_cycles(3))) {
        EXPECT_EQ(v.digits, held.digits);
        EXPECT_EQ(v.bar, held.bar);
    }
    EXPECT_EQ(console_since(m), "");

    // Reset: the digits blink again. Then a new start counts from zero.
    key(0xF);
    EXPECT_EQ(said_since(m), "");
    EXPECT_TRUE(blinks_for(4));
    m = mark();
    key(0xF);
    EXPECT_EQ(said_since(m), phrases({"<silbato>"}));
    s.run_for(s_to_cycles(2));
    f = settled_screen();
    EXPECT_EQ(digits(f), "0000");
    EXPECT_GE(bar(f), 2);
    EXPECT_LE(bar(f), 4);
}

TEST_F(ClockTest, SoundChoiceWaitsForAKeyFourToSevenAndTheChosenSoundMarksStartAndStop) {
    start_up();
    switch_mode();
    mark_t m = mark();
    key(0xD);
    EXPECT_EQ(said_since(m), phrases({ELIJE}));
    // 8 and 3 choose nothing: nothing is said and the choice stays open.
    m = mark();
    type("83");
    EXPECT_EQ(said_since(m), "");
    key(6);
    EXPECT_EQ(said_since(m), phrases({"Has elegido este sonido", "<gato>"}));

    m = mark();
    key(0xF);
    EXPECT_EQ(said_since(m), phrases({"<gato>"}));
    s.run_for(s_to_cycles(3));
    m = mark();
    key(0xF);
    const int sec = bar(screen()) - 1;
    ASSERT_GE(sec, 2);
    ASSERT_LE(sec, 9);
    EXPECT_EQ(said_since(m), phrases({"<gato>", "Has tardado ", " " + std::to_string(sec), " segundos"}));
}

TEST_F(ClockTest, LeavingChronometerModeWhileStoppedLetsTheClockScreenRunAgain) {
    start_up();
    set_clock("251224100000");
    switch_mode();
    key(0xF);
    s.run_for(s_to_cycles(3));
    key(0xF);  // stopped: the screen holds the chronometer's time
    ASSERT_EQ(digits(screen()), "0000");

    const mark_t m = mark();
    switch_mode();
    const std::vector<view_t> views = watch(s_to_cycles(4));
    // The clock is redrawn every second from the restored time, and the LEDs take turns.
    const std::vector<int> lines = time_lines(console_since(m));
    ASSERT_GE(lines.size(), 3u) << console_since(m);
    EXPECT_GE(lines.front(), 100000);
    EXPECT_LT(lines.back(), 100030);
    EXPECT_EQ(digits(screen()), "1000");
    EXPECT_EQ(date_line(screen()), "25/12/24");
    bool left = false, right = false;
    for (const view_t& v : views) {
        EXPECT_NE(v.left, v.right);
        left |= v.left;
        right |= v.right;
    }
    EXPECT_TRUE(left && right);
}

// Nothing asks for the weekday or reads it back: every record the clock writes carries the one
// fixed value. Each writer is seen putting it back after midnight has moved the weekday on.
TEST_F(ClockTest, EveryTimeWrittenCarriesTheFixedWeekday) {
    start_up();
    auto weekday = [this] { return s.board().rtc.time().wday; };
    auto past_midnight = [this, &weekday] {
        set_clock("311224235958");
        s.run_for(s_to_cycles(3));
        ASSERT_EQ(weekday(), DIA_SEMANA_FIJO % 7 + 1u) << s.board().rtc.text();
    };

    past_midnight();
    set_clock("311224235958");  // the dialogue's end
    EXPECT_EQ(weekday(), unsigned(DIA_SEMANA_FIJO));

    past_midnight();
    switch_mode();
    switch_mode();  // back in clock mode: the time saved on entering
    EXPECT_EQ(weekday(), unsigned(DIA_SEMANA_FIJO));

    past_midnight();
    switch_mode();
    key(0xF);  // the chronometer's start
    EXPECT_EQ(weekday(), unsigned(DIA_SEMANA_FIJO));
}

}  // namespace
