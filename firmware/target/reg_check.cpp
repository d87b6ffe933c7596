// Compiled only to check, over its disassembly, that one register access is one load or
// store: see firmware/target/CMakeLists.txt.
#include "s3c44b0x.h"

void reg_check_mask_timer0(void) { INTMSK &= ~BIT_TIMER0; }
uint32 reg_check_read_count(void) { return TCNTO3; }
void reg_check_write_slot(void (*isr)(void)) { pISR_TIMER0 = isr; }
