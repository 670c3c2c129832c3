#include "scan/walk.h"

#include "scan/downlinks.h"

namespace pendrix {

void walk_outbound() {
  reset_downlinks();
  sum_downlinks();
}

}  // namespace pendrix
