#include "scan/flow_files.h"

namespace pendrix {

int16_t dir_zone;

void read_flow_files(bool, int16_t, int16_t) {}

bool flow_name_address(const char*, bool, int16_t, int16_t, downlink&) { return false; }

}  // namespace pendrix
