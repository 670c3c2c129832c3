// SPDX-License-Identifier: GPL-2.0-or-later
// What the driver tells the outputs that follow a run about it.
#pragma once

namespace pendrix {

struct run_outcome {
  const char* config_path;  // as it was given
  bool dry_run;             // nothing was to be written
  bool report_written;      // the hold report replaced ASCFILE
  bool report_ok;           // ... or, in a dry run, nothing would have kept it from doing so
  const char* metrics_path = nullptr;  // the metrics file the run writes, or null
};

}  // namespace pendrix
