// SPDX-License-Identifier: GPL-2.0-or-later
// The least work that any tool must do to total an outbound: list the
// directory that holds the zone directories, list each zone directory and
// each point directory once, read each flow file, and stat each listed file
// that counts. Nothing else: no dates turned into days, no table, no output
// files. The benchmark measures the program against this.
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "outbound_reading.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--domain") != 0)) {
    std::fprintf(stderr, "usage: pendrix_floor OUTBOUND [--domain]\n");
    return 2;
  }
  unsigned long long bytes = 0;
  bench::outbound_counts counts = bench::read_outbound(argv[1], argc == 3, [&bytes](const char* path, size_t) {
    struct stat st;
    if (::stat(path, &st) == 0) bytes += static_cast<unsigned long long>(st.st_size);
  });
  std::printf("flow_files %ld counted %ld bytes %llu\n", counts.flow_files, counts.counted, bytes);
  return 0;
}
