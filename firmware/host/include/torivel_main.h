#ifndef TORIVEL_MAIN_H
#define TORIVEL_MAIN_H

// The firmware's main as the PC build names it (firmware/CMakeLists.txt compiles proyecto.cpp
// with main=torivel_main), for the native host to start on the firmware's own thread.
int torivel_main(void);

#endif
