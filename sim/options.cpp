#include "options.h"

namespace sim {

std::string options_usage() {
    return "Usage: torivel-sim [options] [SCENARIO]\n"
           "Runs the torivel talking clock on the simulated S3CEV40 board: in a window with sound,\n"
           "or headless, driven by a scenario file.\n"
           "\n"
           "Options:\n"
           "  --until TIME           stop at this board time (without it, and without an end step in\n"
           "                         the scenario, run until the window is closed or Ctrl-C)\n"
           "  --console FILE         UART0's bytes (default: standard output)\n"
           "  --wav FILE             the audio, 31250 Hz 16-bit stereo\n"
           "  --transcript FILE      the clips spoken, one line each: seconds id name\n"
           "  --events FILE          LED and digit changes, codec commands, halts: seconds kind text\n"
           "  --screenshot TIME:FILE PNG of the LCD at that board time (repeatable)\n"
           "  --clips FILE           clip-set image to load (default: the one the build made)\n"
           "  --realtime             pace board time to wall time (the window always does)\n"
           "  --headless             no window: run as fast as the board allows\n"
           "  --help, --version\n"
           "FILE - is standard output; SCENARIO - is standard input. TIME is a number with ms, s, m,\n"
           "h or d (300ms, 1.5s, 30d).\n"
           "\n"
           "Scenario steps, one a line (# starts a comment):\n"
           "  at TIME STEP           run STEP at board time TIME (otherwise right after the step above)\n"
           "  key K [hold TIME]      press keypad key K (0-9, A-F), held 300 ms by default\n"
           "  type KEYS              each key pressed in turn, then wait quiet\n"
           "  button left|right [hold TIME]\n"
           "  wait TIME              let board time pass\n"
           "  wait quiet [TIME]      until the speaker has been silent that long (500 ms)\n"
           "  screenshot FILE        PNG of the LCD now\n"
           "  end [TIME]             stop now (or at board time TIME)\n"
           "\n"
           "Exit status: 0 normal end, 1 the run could not be completed (an output could not be\n"
           "written, a wait quiet ran out), 2 usage, scenario, clip-set or output error (nothing was\n"
           "run, no file was made), 3 the firmware stopped in a fatal handler, 130 or 143 stopped by\n"
           "SIGINT or SIGTERM (the outputs are finished; a second signal stops at once).\n"
           "\n"
           "In the window: mouse on the keypad and buttons; keys 0-9 and A-F press the keypad, L and R\n"
           "the left and right push-buttons, Space pauses, + and - change the speed, Esc quits.\n";
}

options_result_t options_parse(const std::vector<std::string>& args, options_t& out, std::string& error) {
    out = options_t{};
    bool scenario_given = false;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_done || a == "-" || a.size() < 2 || a[0] != '-') {
            if (scenario_given) {
                error = "more than one scenario: " + out.scenario + " and " + a;
                return OPTIONS_ERROR;
            }
            if (a.empty()) {
                error = "the scenario's file name is empty";
                return OPTIONS_ERROR;
            }
            out.scenario = a;
            scenario_given = true;
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        std::string name = a, value;
        bool has_value = false;
        const size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            has_value = true;
        }
        auto flag = [&](bool& target) {
            if (has_value) {
                error = name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };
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
        } else if (name == "--until") {
            if (!take(v)) return OPTIONS_ERROR;
            std::string why;
            if (!time_parse(v, out.until, why)) {
                error = "--until: " + why;
                return OPTIONS_ERROR;
            }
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
        } else if (name == "--screenshot") {
            if (!take(v)) return OPTIONS_ERROR;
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
            out.screenshots.emplace_back(t, v.substr(colon + 1));
        } else {
            error = "unknown option " + name + " (see --help)";
            return OPTIONS_ERROR;
        }
    }
    return OPTIONS_RUN;
}

}  // namespace sim
