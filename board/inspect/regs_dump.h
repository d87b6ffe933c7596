#pragma once
// The peripherals as a debugger sees them: every register of one, by its datasheet name, with
// its address, the value a read would give now and its fields decoded where the model knows
// them; the codec's L3 registers as the model holds them. Values come from the models' peek,
// so a dump changes nothing of the run.
#include <string>

#include "board.h"

namespace board {

// The names regs_dump takes, in the order it lists them.
const char* regs_dump_names();  // "INTC PORTS TIMERS RTC UART0 IIS BDMA0 LCD UDA1341"

// The dump of the peripheral named (in any case, spaces around it ignored), one register a
// line. False for another name, with a one-line error in `out` that lists the names.
bool regs_dump(const board_t& b, const std::string& name, std::string& out);

}  // namespace board
