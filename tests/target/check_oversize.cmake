# A main with more zero-filled data than the image's window holds must be refused by the
# linker script (configured with the memory map's IMAGE_BASE and IMAGE_LIMIT), saying by how
# many bytes it is too large: at least the 2048 the data alone passes by.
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
if(NOT err MATCHES "region `IMAGE' overflowed by ([0-9]+) bytes")
  message(FATAL_ERROR "the link failed on the image limit without saying by how much:\n${err}")
endif()
if(CMAKE_MATCH_1 LESS 2048)
  message(FATAL_ERROR "the image is said to pass its limit by ${CMAKE_MATCH_1} bytes, less than its data alone:\n${err}")
endif()
message(STATUS "refused: ${err}")
