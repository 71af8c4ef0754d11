// Compiled against one layer by the layer tests (CMakeLists.txt beside this
// file): includes the header VELMORA_PROBE_HEADER names, which that layer
// either sees or must not see.
#include VELMORA_PROBE_HEADER
