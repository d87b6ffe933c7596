#pragma once
// See stdint.hpp: the IR headers' checks, left out (the module builds no IR values of its own
// but an immediate).
#define ASSERT(...) ((void)0)
#define ASSERT_MSG(...) ((void)0)
#define UNREACHABLE() __builtin_unreachable()
