// The hold report: a CP437 table of fixed 80-byte lines at ASCFILE.
#pragma once
#include "scan/downlinks.h"

namespace pendrix {

// Writes the whole report; false when it could not be written (noted).
bool write_hold_report();
// The NAME of a downlink, at most 14 characters, into out[15]; false if none.
bool find_downlink_name(const fido_addr& addr, char* out);

}  // namespace pendrix
