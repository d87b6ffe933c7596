# A main with more zero-filled data than the image's window holds must be refused by the
# linker script (configured with the memory map's IMAGE_BASE and IMAGE_LIMIT).
math(EXPR big_bytes "${IMAGE_LIMIT} - ${IMAGE_BASE} + 2048")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/big.cpp" "volatile unsigned char big[${big_bytes}];\nint main(void) { for (unsigned i = 0;; ++i) { big[i % sizeof big]++; } }\n")
execute_process(
  COMMAND arm-none-eabi-g++ -mcpu=arm7tdmi -marm -Os -ffreestanding -fno-exceptions -nostartfiles -nostdlib
          -T "${LINKER_SCRIPT}" "${WORK}/big.cpp" -o "${WORK}/big.elf"
  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the linker accepted an image past ${IMAGE_LIMIT}")
endif()
if(NOT err MATCHES "passes ${IMAGE_LIMIT}")
  message(FATAL_ERROR "the link failed, but not on the image limit:\n${err}")
endif()
message(STATUS "refused: ${err}")
