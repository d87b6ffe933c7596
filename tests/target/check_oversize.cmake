# A main with 130 KB of zero-filled data must be refused by the linker script.
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/big.cpp" "volatile unsigned char big[130 * 1024];\nint main(void) { for (unsigned i = 0;; ++i) { big[i % sizeof big]++; } }\n")
execute_process(
  COMMAND arm-none-eabi-g++ -mcpu=arm7tdmi -marm -Os -ffreestanding -fno-exceptions -nostartfiles -nostdlib
          -T "${SOURCE_DIR}/firmware/target/torivel.ld" "${WORK}/big.cpp" -o "${WORK}/big.elf"
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the linker accepted an image past 0x0C120000")
endif()
if(NOT err MATCHES "passes 0x0C120000")
  message(FATAL_ERROR "the link failed, but not on the image limit:\n${err}")
endif()
message(STATUS "refused: ${err}")
