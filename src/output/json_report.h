// SPDX-License-Identifier: GPL-2.0-or-later
// The run's result as one JSON document, for scripts.
#pragma once
#include <cstdio>
#include "output/run_outcome.h"

namespace pendrix {

// Writes the document and a line end to `out`.
void print_json_report(std::FILE* out, const run_outcome& run);

}  // namespace pendrix
