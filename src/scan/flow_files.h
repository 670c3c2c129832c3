// The flow-file reader: every flow file of one directory becomes one tally.
#pragma once
#include <cstdint>
#include "scan/downlinks.h"

namespace pendrix {

extern int16_t dir_zone;  // the zone of the directory being read

// Reads every flow file of the current directory. In point mode the boss
// node's net and node come from the point directory's name.
void read_flow_files(bool point_mode, int16_t boss_net, int16_t boss_node);

// Reads four hexadecimal digits of a name from character `from` on, as
// parse_number reads them, lower-case digits counting as upper-case ones.
// The walk reads a point directory's boss node with it.
int16_t name_hex_field(const char* name, int from);

// Reads the address and flavour of a flow-file name ("01f40064.hlo"); false
// when the name is not one. Used by the reader and the fuzzers.
bool flow_name_address(const char* name, bool point_mode, int16_t boss_net, int16_t boss_node,
                       downlink& tally);

}  // namespace pendrix
