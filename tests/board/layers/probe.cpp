// Compiled with one layer's include roots and one header of the tree: the layer may include
// that header or it may not, and tests/board/layers/CMakeLists.txt says which.
#include LAYER_PROBE_HEADER

int layer_probe_unused = 0;
