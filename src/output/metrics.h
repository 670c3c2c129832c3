// SPDX-License-Identifier: GPL-2.0-or-later
// The metrics file: the downlink table in the Prometheus text exposition
// format, for node_exporter's textfile collector.
#pragma once
#include <cstdint>

namespace pendrix {

// The file's text, piece by piece, to `sink`: HELP and TYPE lines before
// each family, one sample a line, the last line ended too. `success` is
// whether the run had no problem; `run_time` when it started.
using metrics_sink = void (*)(const char* text, long size, void* context);
void build_metrics(bool success, int64_t run_time, metrics_sink sink, void* context);
// Replaces `path` whole with the text, mode 0644 so that the collector may
// read it whatever the umask; false (noted) when it could not be written.
bool write_metrics(const char* path, bool success, int64_t run_time);
// A label value as the format escapes it: \ " and the line end, into out;
// false when it does not fit.
bool escape_label(const char* value, char* out, int size);

}  // namespace pendrix
