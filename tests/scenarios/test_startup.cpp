// Start-up as the user meets it: the console's banner and task lines, the welcome screen and
// speech, then the blinking clock waiting for its time to be set.
#include "clock_fixture.h"

namespace {

using namespace clocktest;

using clockexpect::BANNER;
using clockexpect::task_lines;

class StartUp : public ClockTest {};

TEST_F(StartUp, BannerAndTheNineTaskLinesComeInOrderBeforeTheFirstTick) {
    const std::string expected = BANNER + task_lines();
    // How many interrupts the core had taken when the last of these bytes left the line.
    uint64_t irqs_then = UINT64_MAX;
    size_t bytes = 0;
    s.board().uart.on_byte([&](uint8_t, cycles_t) {
        if (++bytes == expected.size()) irqs_then = s.host().interrupts_taken();
    });
    start_up();
    // Nothing else follows while no key is pressed: the blinking clock prints no time line.
    s.run_for(s_to_cycles(3));
    EXPECT_EQ(s.console(), expected);
    EXPECT_EQ(irqs_then, 0u) << "the tick ran before the task lines were out";
    EXPECT_GT(s.host().interrupts_taken(), 0u);
}

TEST_F(StartUp, WelcomeIsSpokenAroundItsPauseAndLeavesTheClockScreen) {
    // While "bienvenido" is spoken the greeting is on screen and the title is not.
    const cycles_t limit = s.now() + s_to_cycles(10);
    while (s.transcript().empty() && s.now() < limit) s.run_for(ms_to_cycles(50));
    ASSERT_FALSE(s.transcript().empty()) << "no speech at start-up";
    {
        const auto f = screen();
        EXPECT_EQ(text_at(f, 120, 16, 10), "Bienvenido");
        for (unsigned y = 8; y < 16; ++y)
            for (unsigned x = 112; x < 216; ++x) ASSERT_EQ(f[y * 320 + x], 0) << "title before its time";
        EXPECT_EQ(digits(f), "0000");
    }

    start_up();
    const std::string first = "bienvenido";
    const std::string second = "al reloj torivel. Pulsa hora para que el reloj pueda empezar";
    EXPECT_EQ(said_since({0, 0}), phrases({first, second}));
    // The 700 ms pause lies between the two phrases.
    const auto t = s.transcript();
    const size_t n = clips_of(first).size();
    ASSERT_GT(t.size(), n);
    EXPECT_GE(t[n].time - t[n - 1].time, ms_to_cycles(700));

    const auto f = screen();
    EXPECT_EQ(title(f), "RELOJ TORIVEL");
    // The greeting's lower half is not under the title: nothing of it is left there.
    for (unsigned y = 24; y < 32; ++y)
        for (unsigned x = 120; x < 200; ++x) ASSERT_EQ(f[y * 320 + x], 0) << "greeting left at " << x << "," << y;
    EXPECT_EQ(date_line(f), "1 /1 /13");
    EXPECT_EQ(digits(f), "0000");

    struct label_t {
        unsigned x, y;
        std::string text;
    };
    for (const label_t& l : {label_t{5, 16, "BOTON IZQ"}, {3, 32, "DECIR HORA"}, {244, 16, "BOTON DER"},
                             {244, 32, "DECIR DIA"}, {25, 220, "MODO"}, {98, 220, "SONIDO"},
                             {182, 220, "HORA"}, {260, 220, "CRONO"}})
        EXPECT_EQ(text_at(f, l.x, l.y, static_cast<unsigned>(l.text.size())), l.text);
    // The key letters, down to row 219 where the labels' cells begin.
    EXPECT_TRUE(big_char_at(f, 32, 196, 'C', 24));
    EXPECT_TRUE(big_char_at(f, 112, 196, 'D', 24));
    EXPECT_TRUE(big_char_at(f, 192, 196, 'E', 24));
    EXPECT_TRUE(big_char_at(f, 272, 196, 'F', 24));
    // Panel outlines and the colon.
    for (auto p : {std::pair<unsigned, unsigned>{0, 30}, {84, 30}, {234, 30}, {319, 30}, {40, 59}, {160, 179},
                   {79, 200}, {159, 200}, {239, 200}, {160, 239}, {158, 88}, {158, 148}})
        EXPECT_EQ(f[p.second * 320 + p.first], INK) << "no ink at " << p.first << "," << p.second;
}

TEST_F(StartUp, DigitsBlinkAsFourZerosWithAFullBarAndTheLedsFollowUntilTheTimeIsSet) {
    start_up();
    const mark_t m = mark();
    // The first blink comes with the screen task's first run, a second after the tick starts.
    EXPECT_TRUE(blinks_for(6));
    const auto f = screen();
    EXPECT_EQ(title(f), "RELOJ TORIVEL");
    EXPECT_EQ(date_line(f), "1 /1 /13");
    EXPECT_EQ(console_since(m), "");
    EXPECT_EQ(said_since(m), "");
}

}  // namespace
