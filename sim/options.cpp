/*
 * Turns the command line into a filled options_t and builds the help text. options_parse goes
 * through the arguments once, left to right, and writes each value straight into out, so an option
 * can look at what an earlier one left there, as --speed and --realtime do with each other. Rules
 * that need the whole line, such as those tying --gdb to a board image, wait until the loop is
 * over. The result code tells the caller whether to run, to print the help or the version, or to
 * show the error text.
 */
#include "options.h"

#include <algorithm>

#include "gdb_address.h"
#include "window_keys.h"

namespace sim {

// The help is one long literal, cut in two places where it has to follow the code: the window keys
// come from the WINDOW_KEYS table, and the shortest press from WINDOW_MIN_HOLD_MS. A key added to
// the table shows up here by itself.
std::string options_usage() {
    std::string text =
        "Usage: torivel-sim [options] [SCENARIO]\n"
        "Runs the torivel talking clock on the simulated S3CEV40 board: in a window with sound,\n"
        "or headless, driven by a scenario file.\n"
        "\n"
        "Options:\n"
        "  --until TIME           stop at this board time (without it, and without an end step in\n"
        "                         the scenario, run until the window is closed or Ctrl-C)\n"
        "  --speed X              board time against wall time: 1 real time, 0.5 half, 60 a minute\n"
        "                         a second, max as fast as possible. Default: 1 in the window and\n"
        "                         when there is no display for it, max with --headless\n"
        "  --realtime             the same as --speed 1\n"
        "  --headless             no window\n"
        "  --exit-at-end          close the window when the run ends (at the scenario's end or\n"
        "                         --until); without it the window stays open, paused, until closed\n"
        "  --console FILE         UART0's bytes (default: standard output)\n"
        "  --wav FILE             the audio, 31250 Hz 16-bit stereo\n"
        "  --transcript FILE      the clips spoken, one line each: seconds id name\n"
        "  --events FILE          LED and digit changes, codec commands, halts: seconds kind text\n"
        "  --image FILE           run this board image (ELF, or raw binary entered at 0x0C100000)\n"
        "                         on the emulated ARM7TDMI instead of the PC build of the firmware\n"
        "  --host native|arm      native: the PC build (default); arm: the board image the build\n"
        "                         made (build/arm/torivel.elf) on the emulated core\n"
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
        "  --out DIR              where the files a scenario names go (default: next to the\n"
        "                         scenario) and the window's screenshots (default: the current\n"
        "                         folder); made if missing. Files named on the command line are\n"
        "                         used as given\n"
        "  --clips FILE           the clip-set image to load (default: see Files)\n"
        "  --help, --version\n"
        "FILE - is standard output; SCENARIO - is standard input. TIME is a number with ms, s, m,\n"
        "h or d (300ms, 1.5s, 30d), or parts from the largest unit down (1h30m, 2d12h).\n"
        "\n"
        "Scenario steps, one a line (# starts a comment):\n"
        "  at TIME STEP           run STEP at board time TIME (otherwise right after the step above)\n"
        "  key K [hold TIME]      press keypad key K (0-9, A-F), held 300 ms by default\n"
        "  type KEYS              each key pressed in turn, then wait quiet\n"
        "  button left|right [hold TIME]\n"
        "                         press a push-button, held 300 ms by default\n"
        "  wait TIME              let board time pass\n"
        "  wait quiet [TIME]      until the speaker has been silent that long (500 ms)\n"
        "  screenshot FILE        PNG of the LCD now\n"
        "  end [TIME]             stop now (or at board time TIME)\n"
        "\n"
        "Exit status:\n"
        "  0                      a normal end\n"
        "  1                      the run could not be completed (an output, a wait quiet that ran out)\n"
        "  2                      usage, scenario or clip-set error: nothing was run\n"
        "  3                      the firmware stopped in a fatal handler\n"
        "\n"
        "Window keys:\n";
    for (const window_key_t& k : WINDOW_KEYS) {
        std::string line = std::string("  ") + k.keys;
        // Pads the key names so that the descriptions start at column 25, where those of the
        // options above start too. A name of 4 characters makes a line of 6, filled to 25; a line
        // of 30 grows to 31, so at least one blank stays between the two parts.
        line.resize(std::max<size_t>(line.size() + 1, 25), ' ');
        text += line + k.what + "\n";
    }
    // The install folder is joined to its neighbours by the preprocessor, so
    // TORIVEL_INSTALL_CLIPS_DIR has to be a string literal and not a std::string.
    text +=
        "A press from the window, however short the click, lasts at least " +
        std::to_string(WINDOW_MIN_HOLD_MS) +
        " ms of board time: the\n"
        "firmware looks at the keypad every 100 ms and reads the key on the look after the one\n"
        "that saw it down. Resize the window to scale the LCD by a whole number.\n"
        "\n"
        "Environment:\n"
        "  TORIVEL_CLIPS          the clip-set image (clips.bin) or its folder, when --clips is not given\n"
        "\n"
        "Files:\n"
        "The clip set (clips.bin) is looked for, in this order: --clips, $TORIVEL_CLIPS, next to\n"
        "the program, in ../share/torivel/clips beside it (an installed program, whatever its\n"
        "prefix), in the build tree while the program is still where the build put it, then\n"
        "under the prefix it was built for: " TORIVEL_INSTALL_CLIPS_DIR "\n";
    return text;
}

// Does not undo anything on an error: out then holds the options read up to that point and is not
// meant for use. --help and --version return as soon as they are reached, so a mistake before them
// is still reported while one after them is never looked at.
options_result_t options_parse(const std::vector<std::string>& args, options_t& out, std::string& error) {
    // Starting from the defaults matters beyond tidiness: the checks below take an empty image or
    // gdb text to mean that the option has not been given.
    out = options_t{};
    bool scenario_given = false;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // What is not an option is the scenario: a lone -, an empty argument, a word without a
        // leading dash, and whatever follows a --. The length test stands before a[0], so an empty
        // argument is never indexed.
        if (options_done || a == "-" || a.size() < 2 || a[0] != '-') {
            if (scenario_given) {
                error = "more than one scenario: " + out.scenario + " and " + a;
                return OPTIONS_ERROR;
            }
            // An empty argument, such as an unset shell variable in quotes, is refused here rather
            // than stored, since an empty name could not be told from no scenario at all.
            if (a.empty()) {
                error = "the scenario's file name is empty";
                return OPTIONS_ERROR;
            }
            out.scenario = a;
            scenario_given = true;
            continue;
        }
        // From here on a leading dash means nothing, so a scenario file called --headless can be
        // named. A second -- takes the branch above and is itself a file name.
        if (a == "--") {
            options_done = true;
            continue;
        }
        // Splits --name=value at the first equals sign, so --wav=a=b.wav gives the name --wav and
        // the value a=b.wav. A single-dash word is left whole: -h=1 ends up as an unknown option.
        std::string name = a, value;
        // Kept apart from value being empty: --wav= has a value, an empty one that take refuses,
        // while --wav alone goes on to the next argument.
        bool has_value = false;
        const size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        // For options that are plain switches. It refuses --headless=no, which would otherwise
        // turn the switch on, the opposite of what it says.
        auto flag = [&](bool& target) {
            if (has_value) {
                error = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
        // For options with a value: the part after the equals sign, or else the next argument.
        // That argument is taken as it stands, leading dash or not, which is how --wav - reaches
        // standard output. Moving i along keeps the loop from reading the value again as a
        // scenario. The target is untouched on failure.
        auto take = [&](std::string& target) {
            if (!has_value) {
                if (i + 1 >= args.size()) {
                    error = name + " needs a value";
                    return false;
                }
                value = args[++i];
            }
            if (value.empty()) {
                error = name + " needs a non-empty value";
                return false;
            }
            target = value;
            return true;
        };
        std::string v;
        if (name == "--help" || name == "-h") {
            // Nothing in the options records this one; flag is called just to refuse a value, and
            // the result code says the rest.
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
            if (!flag(out.realtime)) return OPTIONS_ERROR;
            // The two options may stand together in either order as long as they agree. This test
            // catches --speed 2 --realtime, and the one under --speed catches the reverse.
            // has_speed has to be asked first, because the speed of an option not given says
            // nothing about a conflict.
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
            // By now out.speed may already be 1 from --realtime, so the new speed is compared
            // before it is stored. Without --realtime a repeated --speed simply replaces the
            // earlier one.
            if (out.realtime && speed != 1) {
                error = "--realtime is --speed 1: give one of them";
                return OPTIONS_ERROR;
            }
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
            // A flag of its own, so that no time value has to stand for a limit that was not
            // given.
            out.has_until = true;
        } else if (name == "--console") {
            if (!take(out.console)) return OPTIONS_ERROR;
        } else if (name == "--wav") {
            if (!take(out.wav)) return OPTIONS_ERROR;
        } else if (name == "--transcript") {
            if (!take(out.transcript)) return OPTIONS_ERROR;
        } else if (name == "--events") {
            if (!take(out.events)) return OPTIONS_ERROR;
        } else if (name == "--clips") {
            if (!take(out.clips)) return OPTIONS_ERROR;
        } else if (name == "--image") {
            if (!take(out.image)) return OPTIONS_ERROR;
        } else if (name == "--host") {
            if (!take(v)) return OPTIONS_ERROR;
            if (v == "arm") {
                // Fills in the built image just when none is named yet. An --image given before is
                // kept, and one given after overwrites this, so the file named by hand is used in
                // either order.
                if (out.image.empty()) out.image = TORIVEL_ARM_IMAGE;
            } else if (v != "native") {
                error = "--host " + v + ": expected native or arm";
                return OPTIONS_ERROR;
            }
        } else if (name == "--gdb") {
            if (!take(out.debug.gdb)) return OPTIONS_ERROR;
            std::string host;
            uint16_t port;
            // Parsed here to catch a bad address while the command line is being read. The host
            // and port are thrown away; what the options carry on is the text.
            if (!gdb_listen_parse(out.debug.gdb, host, port, error)) return OPTIONS_ERROR;
        } else if (name == "--gdb-wait") {
            if (!flag(out.debug.gdb_wait)) return OPTIONS_ERROR;
        } else if (name == "--profile") {
            if (!take(out.debug.profile)) return OPTIONS_ERROR;
        } else if (name == "--trace") {
            if (!take(out.debug.trace)) return OPTIONS_ERROR;
        } else if (name == "--screenshot") {
            if (!take(v)) return OPTIONS_ERROR;
            // The first colon ends the time, so the file name may hold more of them: 2s:a:b.png is
            // the file a:b.png at 2 s. A colon at the very start leaves an empty time for
            // time_parse to judge.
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
            // Requests pile up in the order given, not in order of time.
            out.screenshots.emplace_back(t, v.substr(colon + 1));
        } else {
            error = "unknown option " + name + " (see --help)";
            return OPTIONS_ERROR;
        }
    }
    // These two checks come after the loop because --gdb may follow --gdb-wait, and --host or
    // --image may follow --gdb.
    if (out.debug.gdb_wait && out.debug.gdb.empty()) {
        error = "--gdb-wait holds the core for the GDB server: give --gdb PORT too";
        return OPTIONS_ERROR;
    }
    // A named image is what marks a run on the ARM host, and --host arm has put one there by now,
    // so testing the image covers both options.
    if (!out.debug.gdb.empty() && out.image.empty()) {
        error = "--gdb serves the board image on the ARM host: give --host arm or --image FILE (the PC build is "
                "debugged with the PC's own gdb, see the README)";
        return OPTIONS_ERROR;
    }
    return OPTIONS_RUN;
}

}  // namespace sim
