/*
 * Turns the command line into the settings of a run, and builds the help text. Parsing walks the
 * words once, left to right, and checks each value as it is read; rules that tie several options
 * together mostly wait until the walk is over, so that they hold whatever order the options came
 * in. The words that choose the board are also kept as name and value pairs, so that a command
 * line for the same board can be written out after the run. The help is put together when it is
 * asked for, because parts of it come from shared constants, the window's key table and the folder
 * the program runs from.
 */
#include "cli/options.h"

#include <algorithm>
#include <filesystem>

#include "cli/clips_find.h"
#include "debug/gdb_address.h"
#include "run/press.h"
#include "run/rtc_date.h"
#include "run/timefmt.h"
#include "window/window_keys.h"

namespace sim {

namespace {

// The options that choose the board a run is on, and whether their value is a path.
struct board_option_t {
    // The long form with its dashes, compared whole with the name left once any =VALUE is cut off.
    const char* name;
    // True when the value names a file or folder, whose meaning depends on the current folder
    // unless it is made absolute.
    bool path;
};
// One table serves both ends: the parser asks it which options to remember, and options_board_args
// which of their values to make absolute. An option added here needs no other change to be carried
// along, as long as its value is read through take.
const board_option_t BOARD_OPTIONS[] = {{"--host", false}, {"--core", false}, {"--image", true}, {"--clips", true}};

// Tells take whether to remember an option. The match is exact, so a new spelling of an option
// would need its own row in the table.
bool board_option(const std::string& name) {
    for (const board_option_t& o : BOARD_OPTIONS)
        if (name == o.name) return true;
    return false;
}

// A word as a POSIX shell reads it back.
std::string shell_word(const std::string& w) {
    // Words made only of characters a shell takes literally stay bare, which keeps ordinary paths
    // readable. The empty word must not go this way: bare, it would vanish from the command line,
    // so it falls through and becomes ''.
    if (!w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:=+,@%") ==
                          std::string::npos)
        return w;
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes the quoting, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'. Every other character, spaces
    // and $ included, stands as it is.
    for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// Gives the board options back as one line of shell words, in the order they were given and with
// repeats kept; "" when there were none. main hands it to the press recorder for the scenario that
// --record writes. The current folder must still be the one the program was started in, since
// relative paths are resolved here and not while parsing.
std::string options_board_args(const options_t& options) {
    std::string out;
    // The list is flat, a name and then its value, and take adds both at once, so the index moves
    // by two. The i + 1 test keeps the value's index within the list.
    for (size_t i = 0; i + 1 < options.board_args.size(); i += 2) {
        const std::string& name = options.board_args[i];
        // A copy, because a path may be replaced below while the options themselves stay as they
        // were given.
        std::string value = options.board_args[i + 1];
        for (const board_option_t& o : BOARD_OPTIONS)
            if (name == o.name && o.path) {
                // The error_code form does not throw when the current folder cannot be told; the
                // path then goes out as it was given.
                std::error_code ec;
                // Works on the name alone, so the file need not exist. With /work/sim as the
                // current folder, ../clips/clips.bin becomes /work/sim/../clips/clips.bin here and
                // /work/clips/clips.bin once normalized below.
                const std::filesystem::path abs = std::filesystem::absolute(value, ec);
                if (!ec) value = abs.lexically_normal().string();
            }
        // The name needs no quoting, as it is one of the table's; the value may hold anything the
        // user typed.
        out += (out.empty() ? "" : " ") + name + " " + shell_word(value);
    }
    return out;
}

// Appends fixed text and computed parts in the order they are read on screen. Descriptions start
// at column 25 throughout, so a line added by hand has to keep to that column to match the
// generated ones.
std::string options_usage() {
    std::string text =
        "Usage: torivel-sim [options] [SCENARIO...]\n"
        "Runs the torivel talking clock on the simulated S3CEV40 board: in a window with sound,\n"
        "or headless, driven by a scenario file. Several scenarios (with --headless) run one after\n"
        "another, each on a freshly started board, with a PASS or FAIL line each and a count at\n"
        "the end on standard output (the consoles go there only with --console -); the exit status\n"
        "is the highest of theirs.\n"
        "\n"
        "Options:\n"
        "  --until TIME           stop at this board time (without it, and without an end step in\n"
        "                         the scenario, run until the window is closed or Ctrl-C; a\n"
        "                         --headless run of a scenario ends after its last step)\n"
        "  --speed X              board time against wall time: 1 real time, 0.5 half, 60 a minute\n"
        "                         a second, max as fast as possible. Default: 1 in the window and\n"
        "                         when there is no display for it, max with --headless\n"
        "  --realtime             the same as --speed 1\n"
        "  --headless             no window\n"
        "  --exit-at-end          close the window when the run ends (at the scenario's end or\n"
        "                         --until, passed or failed); without it the window stays open,\n"
        "                         paused, with the result in its status line, until closed\n"
        "  --console FILE         UART0's bytes (default: standard output)\n"
        "  --wav FILE             the audio, 31250 Hz 16-bit stereo\n"
        "  --transcript FILE      the clips spoken, one line each: seconds id name; before each\n"
        "                         phrase's first clip a line: seconds phrase end-seconds words\n"
        "  --events FILE          LED and digit changes, codec commands, halts: seconds kind text\n"
        "  --image FILE           run this board image (ELF, or raw binary entered at 0x0C100000)\n"
        "                         on the emulated ARM7TDMI instead of the PC build of the firmware\n"
        "  --host native|arm      native: the PC build (default); arm: the board image the build\n"
        "                         made (build/arm/torivel.elf) on the emulated core\n"
        "  --core dynarmic|unicorn\n"
        "                         the ARM host's emulated core: dynarmic (default), a JIT, or\n"
        "                         unicorn; the firmware runs alike on both\n"
        "  --gdb PORT|HOST:PORT   serve gdb (gdb-multiarch: target remote HOST:PORT) on the ARM\n"
        "                         host: stops, steps, breakpoints and watchpoints in board time.\n"
        "                         PORT alone listens on 127.0.0.1 only; another HOST (0.0.0.0:\n"
        "                         any) opens the board to the network. Port 0 picks a free one;\n"
        "                         the address is printed on standard error\n"
        "  --gdb-wait             with --gdb: hold the core at its first instruction until a\n"
        "                         debugger attaches and continues it\n"
        "  --profile FILE         per firmware function: busy time (and, on the ARM host, the\n"
        "                         instructions run), sorted, and the CPU load of the run\n"
        "  --trace FILE           a timeline in Chrome trace-event JSON (open it in Perfetto's UI):\n"
        "                         tasks, interrupt handlers, clips and words, keys and buttons,\n"
        "                         LEDs, digit, console lines, codec commands, in board time\n"
        "  --screenshot TIME:FILE\n"
        "                         PNG of the LCD at that board time (repeatable)\n"
        "  --out DIR              where the files a scenario names go and the window's\n"
        "                         screenshots (default: the current folder, never the scenario's);\n"
        "                         made if missing. Files named on the command line are used as\n"
        "                         given\n"
        "  --clips FILE           the clip-set image to load (default: see Files)\n"
        "  --keep-going           a failed expectation does not stop the run: every one is reported,\n"
        "                         and the exit status is 1 at the end; with several scenarios, every\n"
        "                         one runs (without it the first that fails ends the call)\n"
        "  --junit FILE           a JUnit XML report of the scenarios: a test case each, its failures\n"
        "                         with FILE:LINE and the message\n"
        "  --set-clock YYYY-MM-DDTHH:MM:SS, --set-clock now\n"
        "                         set the clock through its own dialogue at the start of the run\n"
        "                         (now: the PC's local time when the setting ends), as the set\n"
        "                         clock step does: the clock then shows its time and runs\n"
        "  --rtc YYYY-MM-DDTHH:MM:SS, --rtc now\n"
        "                         set the board's real-time clock's registers (now: the PC's local\n"
        "                         time) right after the start-up's own setting of it (see rtc\n"
        "                         below): the clock is not told, and blinks on until it is set\n"
        "  --record FILE          in the window, without a scenario: write the keys and buttons\n"
        "                         pressed, with their board times and hold times (and --rtc), as\n"
        "                         a scenario that replays the session\n"
        "  --help                 this text\n"
        "  --version              the version, the build time, and what runs without --host or\n"
        "                         --image (the PC build) and what --host arm runs\n"
        "FILE - is standard output; SCENARIO - is standard input. TIME is a number with ms, s, m,\n"
        "h or d (300ms, 1.5s, 30d), or parts from the largest unit down (1h30m, 2d12h).\n"
        "\n"
        "Scenario steps, one a line (# starts a comment):\n"
        "  at TIME STEP           run STEP at board time TIME (otherwise right after the step above)\n";
    // Taken from the constant itself, so that the help follows when the default hold time changes.
    // The paragraph after the window keys uses the same constant.
    const std::string hold = std::to_string(PRESS_HOLD_MS) + " ms";
    text +=
        "  key K [hold TIME]      press keypad key K (0-9, A-F), held " + hold + " by default\n"
        "  type KEYS              each key pressed in turn, then wait quiet\n"
        "  button left|right [hold TIME]\n"
        "                         press a push-button, held " + hold + " by default\n"
        "  wait TIME              let board time pass\n"
        "  wait quiet [TIME]      until the speaker has been silent that long (500 ms)\n"
        "  key K down, key K up, button left|right down|up\n"
        "                         put a key or button down, or up again, and go on at once\n"
        "  screenshot FILE        PNG of the LCD now; prints the screen's hash\n"
        "  wait said \"TEXT\" [TIME]\n"
        "                         until the speaker has said TEXT, at most TIME (60 s)\n"
        "  wait console \"TEXT\" [TIME]\n"
        "                         until the console has printed TEXT, at most TIME (60 s)\n"
        "  expect said \"TEXT\"|nothing\n"
        "                         TEXT (or no sound) was said since the previous said step\n"
        "  expect console \"TEXT\"|nothing\n"
        "                         TEXT (or nothing) was printed since the previous console step\n"
        "  expect led left|right on|off\n"
        "                         the LED is lit, or dark\n"
        "  expect digit X|off     the seven-segment digit shows X (0-9, A-F) or nothing\n"
        "  expect screen FILE.png\n"
        "                         the LCD equals the picture (320 x 240), pixel for pixel; on a\n"
        "                         mismatch FILE.actual.png and FILE.diff.png are written into the\n"
        "                         current folder (or under --out DIR) and the first differing\n"
        "                         pixel is named\n"
        "  expect screen hash HEX\n"
        "                         the LCD's hash is HEX (as screenshot prints it)\n"
        "  rtc YYYY-MM-DD HH:MM:SS\n"
        "                         set the real-time clock's registers, the weekday worked out (1\n"
        "                         Monday to 7 Sunday), as a bench tool sets the battery-backed clock.\n"
        "                         The firmware's start-up sets the clock to 01/01/13 00:00:00 itself:\n"
        "                         an rtc step that comes before that setting (the firmware's first\n"
        "                         write of the time registers) waits for it, at most 60 s, and\n"
        "                         applies right after it\n"
        "  set clock YYYY-MM-DD HH:MM:SS, set clock now\n"
        "                         set the clock through its own dialogue, as a person does: key E,\n"
        "                         then the twelve digits DDMMYYhhmmss, each pressed when the clock\n"
        "                         reads it; the step ends once the clock has written its time and\n"
        "                         fallen silent, with the said and console marks after the dialogue.\n"
        "                         now: the PC's local time when the setting ends\n"
        "  end [TIME]             stop now (or at board time TIME)\n"
        "TEXT is in double quotes, with C escapes (\\n, \\t, \\\", \\\\, \\xHH). A said TEXT is written\n"
        "as the clock's texts are (\"son las una y media de la tarde\", ny for the n with tilde) and\n"
        "compared by its sounds, through the speech engine's own rules: what sounds alike matches (v\n"
        "and b, c and z). The pauses heard are word gaps, and TEXT has none where the clock paused;\n"
        "TEXT's own word gaps and its ends may fall inside what was heard as one word, as the clock\n"
        "runs its texts together (\"doce\" and \"en punto\": \"doceen\"). Words are spelled back from\n"
        "the clips (\"son las dozeen punto de la maniana\"). A chronometer sound is written <silbato>,\n"
        "<camion>, <gato> or <estornudo>. A said or console step that finds its TEXT moves its mark\n"
        "to just after it, so successive steps find their texts in order. A failed expectation\n"
        "prints FILE:LINE: expected ... at board time T, got ... and ends the run (exit 1); the\n"
        "outputs written so far are complete. scenarios.md has the whole language (in share/doc/\n"
        "torivel under the prefix, or docs/ in the source).\n"
        "\n"
        "Exit status:\n"
        "  0                      a normal end\n"
        "  1                      an expectation failed, or the run could not be completed (an\n"
        "                         output, standard output closed by its reader included; a wait\n"
        "                         quiet that ran out): the other outputs are finished\n"
        "  2                      usage, scenario, clip-set, image or output error: nothing was run,\n"
        "                         no file was made\n"
        "  3                      the firmware stopped in a fatal handler (or the core faulted)\n"
        "  129, 130, 143          stopped by SIGHUP, SIGINT or SIGTERM, headless or in the window:\n"
        "                         the outputs are finished; a second signal stops at once\n"
        "\n"
        "Window keys:\n";
    // The rows come from the window's own table in the order they stand there, so a key added to
    // that table shows up here without a change.
    for (const window_key_t& k : WINDOW_KEYS) {
        std::string line = std::string("  ") + k.keys;
        // Pads the keys to column 25, or by a single space when they reach that far: a line of 12
        // characters grows to 25, one of 30 to 31. Without the + 1, long keys would run into their
        // description. The explicit size_t is needed because size() and the literal 25 differ in
        // type.
        line.resize(std::max<size_t>(line.size() + 1, 25), ' ');
        text += line + k.what + "\n";
    }
    text +=
        "Presses from the window reach the board one after another, however fast they come: each\n"
        "is held while the key or the mouse holds it, " +
        std::to_string(PRESS_HOLD_MS) +
        " ms of board time at least and until the\n"
        "firmware has read it, then let up until the firmware has seen it up (the firmware looks\n"
        "at the keypad every 100 ms, and not at all while the clock speaks). Under the LCD, the\n"
        "phrase being said and the console's latest lines; the status line shows what runs (the\n"
        "PC build, or the board image and its core, as the title does), the board's clock and,\n"
        "at the end of a scenario, PASS or FAIL. Resize the window to scale the LCD by a whole\n"
        "number; the panel and the console fill the rest.\n"
        "\n"
        "Environment:\n"
        "  TORIVEL_CLIPS          the clip-set image (clips.bin) or its folder, when --clips is not given\n"
        "\n"
        "Files:\n"
        "The clip set (clips.bin, with its clips.manifest) is looked for, in this order: --clips,\n"
        "$TORIVEL_CLIPS, in a clips folder beside the program, in ../share/torivel/clips beside\n"
        "it (an installed program, whatever its prefix), in the build tree while the program is\n"
        "still where the build put it, then under the prefix it was built for:\n"
        TORIVEL_INSTALL_CLIPS_DIR ".\n"
        "--host arm runs the board image in ../share/torivel/board beside the program, or the build\n"
        "tree's.\n";
    // The closing lines depend on where this very program runs. An installed prefix is tried
    // first, then an exact match with the folder the build put the program in; anything else, a
    // folder that cannot be told included, gets the last text.
    const std::string exe_dir = program_dir(), prefix = installed_prefix(exe_dir);
    if (!prefix.empty())
        text += "This program is installed under " + prefix + ": its clip set is " + prefix +
                "/share/torivel/clips, its board image " + prefix + "/share/torivel/board/torivel.elf.\n";
    else if (!exe_dir.empty() && exe_dir == std::string(TORIVEL_BIN_DIR))
        text += "This program runs from its build tree: its clip set is " TORIVEL_CLIPS_DIR ".\n";
    else
        text += "This program is not installed under a prefix (there is no ../share/torivel beside it).\n";
    return text;
}

// Returns OPTIONS_RUN with out filled, OPTIONS_HELP or OPTIONS_VERSION as soon as one of those is
// met, or OPTIONS_ERROR with the reason in error. After anything but OPTIONS_RUN, out may be half
// filled and has not been through the checks at the end. The messages carry no program name, which
// main puts in front.
options_result_t options_parse(const std::vector<std::string>& args, options_t& out, std::string& error) {
    // Starts from the defaults, so nothing left in out from before can mix with this command line.
    out = options_t{};
    // Set by --, after which words that begin with a dash are scenario names too.
    bool options_done = false;
    // Tells a --console the user typed from the default, which the value in out.console alone
    // cannot do.
    bool console_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone - is standard input and not an option. The size test also sends the empty word
        // here, before a[0] is looked at, so that it gets a message of its own.
        if (options_done || a == "-" || a.size() < 2 || a[0] != '-') {
            if (a.empty()) {
                error = "the scenario's file name is empty";
                return OPTIONS_ERROR;
            }
            // The first reading would use standard input up and leave the second with nothing. An
            // ordinary file may be named twice, and then runs twice.
            if (a == "-" && std::find(out.scenarios.begin(), out.scenarios.end(), a) != out.scenarios.end()) {
                error = "- twice: standard input is read once";
                return OPTIONS_ERROR;
            }
            out.scenarios.push_back(a);
            // The first name is also kept on its own for the paths that handle a single run; later
            // names go only into the list.
            if (out.scenario.empty()) out.scenario = a;
            continue;
        }
        // Only the first -- gets this far. A second one is caught above as a scenario's name,
        // because options_done is set by then.
        if (a == "--") {
            options_done = true;
            continue;
        }
        std::string name = a, value;
        // Tells --wav= (a value was given, but empty) from a bare --wav, whose value is the next
        // word.
        bool has_value = false;
        const size_t eq = a.find('=');
        // Only long options are split, and at the first =, so a value may hold more of them:
        // --wav=a=b.wav gives the file a=b.wav. Something like -h=1 stays whole and ends up as an
        // unknown option.
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        // For options that are either there or not. It refuses --headless=no, which would
        // otherwise turn on what the user meant to turn off.
        auto flag = [&](bool& target) {
            if (has_value) {
                error = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        // Fetches an option's value, from after the = or from the next word, and then moves i past
        // that word so the loop does not read it again. The next word is taken whatever it starts
        // with, which is what lets --console - mean standard output. Call it at most once per
        // option, since a second call would use up another word.
        auto take = [&](std::string& target) {
            if (!has_value) {
                if (i + 1 >= args.size()) {
                    error = name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            // An empty string in out stands for an option not given, as the checks after the loop
            // read it, so an empty value would be dropped without a word.
            if (value.empty()) {
                error = name + " needs a non-empty value";
                return false;
            }
            target = value;
            // Kept as typed, relative paths included; options_board_args makes them absolute when
            // it is asked.
            if (board_option(name)) out.board_args.insert(out.board_args.end(), {name, value});
            return true;
        };
        std::string v;
        if (name == "--help" || name == "-h") {
            // Serves only to run the check that refuses --help=x. Returning at once means words
            // after --help are not looked at, while an error before it is still reported.
            bool dummy;
            if (!flag(dummy)) return OPTIONS_ERROR;
            return OPTIONS_HELP;
        } else if (name == "--version") {
            bool dummy;
            if (!flag(dummy)) return OPTIONS_ERROR;
            return OPTIONS_VERSION;
        } else if (name == "--headless") {
            if (!flag(out.headless)) return OPTIONS_ERROR;
        } else if (name == "--realtime") {
            // Remembered apart from the speed, so that a --speed further on can be held against
            // it. The pair is checked from both sides: --speed 2 --realtime fails here and
            // --realtime --speed 2 fails under --speed, while --speed 1 goes with --realtime
            // either way round.
            if (!flag(out.realtime)) return OPTIONS_ERROR;
            if (out.has_speed && out.speed != 1) {
                error = "--realtime is --speed 1: give one of them";
                return OPTIONS_ERROR;
            }
            out.has_speed = true;
            out.speed = 1;
        } else if (name == "--speed") {
            if (!take(v)) return OPTIONS_ERROR;
            double speed = SPEED_MAX;
            std::string why;
            if (!speed_parse(v, speed, why)) {
                error = "--speed: " + why;
                return OPTIONS_ERROR;
            }
            if (out.realtime && speed != 1) {
                error = "--realtime is --speed 1: give one of them";
                return OPTIONS_ERROR;
            }
            // Without this mark main picks the speed itself, the fastest with --headless and real
            // time otherwise.
            out.has_speed = true;
            out.speed = speed;
        } else if (name == "--exit-at-end") {
            if (!flag(out.exit_at_end)) return OPTIONS_ERROR;
        } else if (name == "--out") {
            if (!take(out.out_dir)) return OPTIONS_ERROR;
        } else if (name == "--until") {
            if (!take(v)) return OPTIONS_ERROR;
            std::string why;
            if (!time_parse(v, out.until, why)) {
                error = "--until: " + why;
                return OPTIONS_ERROR;
            }
            // main goes by this mark and not by the value: without it, the run's limit is
            // board::NEVER.
            out.has_until = true;
        } else if (name == "--console") {
            if (!take(out.console)) return OPTIONS_ERROR;
            console_given = true;
        } else if (name == "--junit") {
            if (!take(out.junit)) return OPTIONS_ERROR;
        } else if (name == "--wav") {
            if (!take(out.wav)) return OPTIONS_ERROR;
        } else if (name == "--transcript") {
            if (!take(out.transcript)) return OPTIONS_ERROR;
        } else if (name == "--events") {
            if (!take(out.events)) return OPTIONS_ERROR;
        } else if (name == "--keep-going") {
            if (!flag(out.keep_going)) return OPTIONS_ERROR;
        } else if (name == "--record") {
            if (!take(out.record)) return OPTIONS_ERROR;
        } else if (name == "--rtc") {
            if (!take(v)) return OPTIONS_ERROR;
            // Here now is read once, while parsing, so the time set on the board is older than the
            // run by however long the start takes. Compare --set-clock below, which leaves now for
            // later.
            rtc_date_t d = v == "now" ? rtc_date_now() : rtc_date_t{};
            std::string why;
            // Both forms go through the same parser. Position 10 is the character between date and
            // time, so 2031-05-04 08:15:00 becomes 2031-05-04T08:15:00.
            const std::string iso = v == "now" ? rtc_date_text(d).replace(10, 1, "T") : v;
            if (!rtc_date_parse_iso(iso, d, why)) {
                error = "--rtc: " + why;
                return OPTIONS_ERROR;
            }
            // Stored in one fixed layout, which main relies on when it cuts the date from the
            // first 10 characters and the time from position 11.
            out.rtc = rtc_date_text(d);
        } else if (name == "--set-clock") {
            if (!take(v)) return OPTIONS_ERROR;
            rtc_date_t d;
            std::string why;
            if (v != "now" && !rtc_date_parse_iso(v, d, why)) {
                error = "--set-clock: " + why;
                return OPTIONS_ERROR;
            }
            // The word now is passed on as it is, because the time wanted is the one when the
            // dialogue ends, which is not known yet. main tests for this exact word before it cuts
            // the text into date and time.
            out.set_clock = v == "now" ? v : rtc_date_text(d);
        } else if (name == "--clips") {
            if (!take(out.clips)) return OPTIONS_ERROR;
        } else if (name == "--image") {
            if (!take(out.image)) return OPTIONS_ERROR;
        } else if (name == "--host") {
            if (!take(v)) return OPTIONS_ERROR;
            if (v == "arm") {
                out.host_arm = true;  // the image is found before the run (arm_image_find)
            } else if (v != "native") {
                error = "--host " + v + ": expected native or arm";
                return OPTIONS_ERROR;
            }
        } else if (name == "--core") {
            if (!take(out.core)) return OPTIONS_ERROR;
            if (out.core != "dynarmic" && out.core != "unicorn") {
                error = "--core " + out.core + ": expected dynarmic or unicorn";
                return OPTIONS_ERROR;
            }
        } else if (name == "--gdb") {
            if (!take(out.debug.gdb)) return OPTIONS_ERROR;
            // The host and port are parsed only to refuse a bad address before anything starts,
            // and are then dropped; what is kept is the text. The parser fills error itself, so no
            // option name is put in front here.
            std::string host;
            uint16_t port;
            if (!gdb_listen_parse(out.debug.gdb, host, port, error)) return OPTIONS_ERROR;
        } else if (name == "--gdb-wait") {
            if (!flag(out.debug.gdb_wait)) return OPTIONS_ERROR;
        } else if (name == "--profile") {
            if (!take(out.debug.profile)) return OPTIONS_ERROR;
        } else if (name == "--trace") {
            if (!take(out.debug.trace)) return OPTIONS_ERROR;
        } else if (name == "--screenshot") {
            if (!take(v)) return OPTIONS_ERROR;
            // Splits at the first colon, so the file's name may hold others: 2s:a:b.png is the
            // file a:b.png at 2 seconds. An empty name is refused here, and a bad time by
            // time_parse below.
            const size_t colon = v.find(':');
            if (colon == std::string::npos || colon + 1 == v.size()) {
                error = "--screenshot " + v + ": expected TIME:FILE (--screenshot 2s:shot.png)";
                return OPTIONS_ERROR;
            }
            cycles_t t;
            std::string why;
            if (!time_parse(v.substr(0, colon), t, why)) {
                error = "--screenshot: " + why;
                return OPTIONS_ERROR;
            }
            // Adds to the list, so the option can be repeated and the pictures keep the order they
            // were given in.
            out.screenshots.emplace_back(t, v.substr(colon + 1));
        } else {
            error = "unknown option " + name + " (see --help)";
            return OPTIONS_ERROR;
        }
    }
    // From here on the whole line is known. These checks cannot move into the loop, where a
    // scenario or option further along would not have been seen yet.
    if (!out.junit.empty() && out.scenarios.empty()) {
        error = "--junit reports on scenarios: give one or more";
        return OPTIONS_ERROR;
    }
    if (out.scenarios.size() > 1) {
        if (!out.headless) {
            error = "several scenarios run one after another without the window: add --headless";
            return OPTIONS_ERROR;
        }
        // What one run writes to a file of its own, each run would write over.
        const std::pair<const char*, const std::string*> one_run[] = {
            {"--console", &out.console}, {"--wav", &out.wav},       {"--transcript", &out.transcript},
            {"--events", &out.events},   {"--record", &out.record}, {"--profile", &out.debug.profile},
            {"--trace", &out.debug.trace},
        };
        // The table holds pointers into out, so it sees the final values, and the first option in
        // it that names a file is the one reported. With two scenarios --wav a.wav is refused, but
        // --wav - passes, since standard output is written on and not replaced.
        for (const auto& [option, value] : one_run)
            if (!value->empty() && *value != "-") {
                error = std::string(option) + " " + *value +
                        " holds one run, and each scenario would write over it: give one scenario (or - for "
                        "standard output)";
                return OPTIONS_ERROR;
            }
        if (!out.debug.gdb.empty()) {
            error = "--gdb serves one run: give one scenario";
            return OPTIONS_ERROR;
        }
        // There is no exception for - here: with several scenarios, any screenshot asked for on
        // the command line is refused.
        if (!out.screenshots.empty()) {
            error = "--screenshot holds one run, and each scenario would write over it: give one scenario";
            return OPTIONS_ERROR;
        }
    }
    // The runner's report takes standard output, unless the console is asked for.
    if ((out.scenarios.size() > 1 || !out.junit.empty()) && !console_given) out.console.clear();
    // Compares what was stored, so --rtc now counts as well: by this point it has become a date.
    if (!out.rtc.empty() && !out.set_clock.empty()) {
        error = "--rtc and --set-clock both set the clock: give one of them";
        return OPTIONS_ERROR;
    }
    if (out.debug.gdb_wait && out.debug.gdb.empty()) {
        error = "--gdb-wait holds the core for the GDB server: give --gdb PORT too";
        return OPTIONS_ERROR;
    }
    // An --image is enough without --host arm, because a board image runs on the emulated core in
    // any case. --gdb below has the same condition.
    if (!out.core.empty() && out.image.empty() && !out.host_arm) {
        error = "--core chooses the ARM host's core: give --host arm or --image FILE too";
        return OPTIONS_ERROR;
    }
    if (!out.debug.gdb.empty() && out.image.empty() && !out.host_arm) {
        error = "--gdb serves the board image on the ARM host: give --host arm or --image FILE (the PC build is "
                "debugged with the PC's own gdb, see the README)";
        return OPTIONS_ERROR;
    }
    // No scenario at all is a valid result: the run then goes on to --until, or until it is closed
    // or interrupted. main chooses between a single run and the suite by the number of scenarios
    // and by --junit.
    return OPTIONS_RUN;
}

}  // namespace sim
