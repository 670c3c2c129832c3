// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets' entry functions. The libFuzzer programs call one each;
// the replay test calls every one of them over its kept inputs, so both run
// exactly the same checks.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pendrix::fuzz {

// The configuration reader, the settings, the bundle routes and the NAME
// lookup on any bytes taken as a configuration file.
int config_input(const uint8_t* data, size_t size);
// The flow-file reader on any bytes written as flow files in a directory.
int flow_file_input(const uint8_t* data, size_t size);
// parse_addr, parse_number and parse_decimal (and the formatters they pair
// with) on any text.
int addr_number_input(const uint8_t* data, size_t size);
// The reading of flow-file and point-directory names.
int flow_name_input(const uint8_t* data, size_t size);
// The hold report and the poll notices from any settings and downlink table.
int outputs_input(const uint8_t* data, size_t size);
// The whole walk over an outbound tree made from the input.
int outbound_input(const uint8_t* data, size_t size);
// The names and contents of busy, call, hold and try files.
int control_file_input(const uint8_t* data, size_t size);
// The JSON report from any downlink table and texts.
int json_input(const uint8_t* data, size_t size);
// The command line, and the listing that --check prints.
int options_input(const uint8_t* data, size_t size);
// The next message number from a NETMAIL listing of any names.
int netmail_number_input(const uint8_t* data, size_t size);

struct target {
  const char* name;  // also the name of its corpus directory
  int (*entry)(const uint8_t* data, size_t size);
};

inline constexpr target all_targets[] = {
    {"config", config_input},
    {"flow_file", flow_file_input},
    {"addr_number", addr_number_input},
    {"flow_name", flow_name_input},
    {"outputs", outputs_input},
    {"outbound", outbound_input},
    {"control_file", control_file_input},
    {"json", json_input},
    {"options", options_input},
    {"netmail_number", netmail_number_input},
};

}  // namespace pendrix::fuzz
