/*
 * Gives the drivers and headers one set of integer widths, truth values and a fallback NULL,
 * relying on int being 32 bits wide.
 */
#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

// Fixed-width names used throughout the firmware.
typedef unsigned char      uint8;
typedef signed char        int8;
typedef unsigned short     uint16;
typedef signed short       int16;
typedef unsigned int       uint32;
typedef signed int         int32;
typedef unsigned long long uint64;
typedef signed long long   int64;
typedef unsigned char      boolean;

#define TRUE  1
#define FALSE 0
#define ON    1
#define OFF   0

#ifndef NULL
#define NULL 0
#endif

#endif
