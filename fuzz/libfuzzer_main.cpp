// SPDX-License-Identifier: GPL-2.0-or-later
// The libFuzzer entry of one target; the build names the target's function
// in PENDRIX_FUZZ_ENTRY.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return pendrix::fuzz::PENDRIX_FUZZ_ENTRY(data, size);
}
