#include "output/hold_report.h"

namespace pendrix {

bool write_hold_report() { return true; }
bool over_limit(const downlink&) { return false; }
bool find_downlink_name(const fido_addr&, char*) { return false; }

}  // namespace pendrix
