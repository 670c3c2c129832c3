// The flow-file reader: every flow file of one directory becomes one tally.
#pragma once
#include <cstdint>
#include "scan/downlinks.h"

namespace pendrix {

extern int16_t dir_zone;      // the zone of the directory being read
extern const char* dir_path;  // that directory's path, for messages

// Notes "cannot <what> '<path>[/<name>]': <reason>" for a directory or
// file that is there but cannot be used. Nothing is said of one that is
// not there (ENOENT), or of a plain file where a directory was looked for
// (ENOTDIR), which are no failures of the scan.
void note_unreadable(const char* what, const char* path, const char* name, int error);

// The point directories that the listing of a zone directory met, by name
// in the order listed, so that the walk's pass over them need not list the
// directory again. `complete` is false when they did not all fit, or when the
// directory could not be listed.
struct point_dir_names {
  bool complete;
  int count;
  int used;            // bytes of names in use
  char names[16384];  // each name and its NUL, one after another
};

// Reads every flow file of the current directory. In point mode the boss
// node's net and node come from the point directory's name. With `points`,
// the same listing also fills *points.
void read_flow_files(bool point_mode, int16_t boss_net, int16_t boss_node,
                     point_dir_names* points = nullptr);

// Reads four hexadecimal digits of a name from character `from` on, as
// parse_number reads them, lower-case digits counting as upper-case ones.
// The walk reads a point directory's boss node with it.
int16_t name_hex_field(const char* name, int from);

// Reads the address and flavour of a flow-file name ("01f40064.hlo"); false
// when the name is not one. Used by the reader and the fuzzers.
bool flow_name_address(const char* name, bool point_mode, int16_t boss_net, int16_t boss_node,
                       downlink& tally);

}  // namespace pendrix
