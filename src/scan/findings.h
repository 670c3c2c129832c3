// SPDX-License-Identifier: GPL-2.0-or-later
// Findings: facts about the outbound that keep mail from going out or a
// link from moving (a listed file that is gone, a bundle no flow file
// names, a busy flag left behind). They are no failures of the run and do
// not change its exit status. A plain run keeps them in a list of fixed
// size and counts those that do not fit.
#pragma once
#include <cstdint>
#include <limits.h>

#include "base/addr.h"

namespace pendrix {

// Where a waiting file is waiting from.
enum class source_kind { flow_file, box, packet, request };

// What a waiting file's lookup found.
enum class file_state { waiting, missing, not_regular, unreadable, empty };

enum class finding_kind {
  listed_missing,      // a listed file that is not there
  listed_not_regular,  // a listed path that names a directory, a FIFO, ...
  listed_unreadable,   // a listed path whose lookup failed otherwise
  orphan,              // a bundle or packet with data that nothing lists
  tic_unlisted,        // a listed TIC whose file its flow file does not list
  tic_missing,         // a listed TIC whose file is not there
  stale_busy,          // a busy flag older than BUSYHOURS
  stale_calling,       // a calling flag older than BUSYHOURS
  hold_passed,         // a hold whose time has passed
  failed_calls,        // a .try or .sts that tells of failed calls
  unpacked_mail,       // mail in a packer's staging directory
  file_request,        // a .req waiting
};

struct finding {
  finding_kind kind;
  source_kind source;
  bool has_destination;  // false for a file that names no destination
  fido_addr destination;
  // Both kept in a pool of the list's own, so that a full list of short
  // findings takes little memory.
  const char* path;
  const char* text;
};

inline constexpr int finding_capacity = 1000;

// Whether the walk looks for findings at all: only a run that shows them
// (on the terminal, in the JSON, the list or the audit) pays for it. Set
// before the walk.
extern bool findings_wanted;

void reset_findings();
// Adds a finding; past the capacity it is only counted. The text is
// printf-style.
void add_finding(finding_kind kind, source_kind source, const fido_addr* destination, const char* path,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
// Puts the findings in address order, those without a destination first
// (by their path), each destination's by their kind, as listed above, and
// of one kind by their text, those alike in the order they were found.
void sort_findings();
int32_t finding_count();
const finding& finding_at(int32_t i);
// Findings that did not fit the list.
int32_t findings_dropped();
// The kind's name in the JSON ("missing", "orphan", ...).
const char* finding_kind_name(finding_kind kind);
const char* source_kind_name(source_kind kind);
const char* file_state_name(file_state state);

// The state of a listed file from its lookup; `named` false when the line
// could name no file at all (too long, a NUL in it).
struct file_info_view {
  bool found;
  bool named;
  uint64_t size;
  int error;
};
file_state listed_state(const file_info_view& v);

// Orphans. The walk notes every plain file of an outbound directory that
// is named like a bundle or a packet, and every listed file so named (by
// device and inode, as its lookup found it; a sent line by its name, for
// its path is no longer whole). At the end those noted in a directory and
// listed nowhere are looked at: one with data in it is an orphan.
// True for "*.mo?" ... "*.su?" and "*.pkt", any case.
bool bundle_name(const char* name);
void note_bundle_in_dir(const char* dir, const char* name, uint64_t dev, uint64_t ino);
void note_listed_bundle(uint64_t dev, uint64_t ino);
void note_sent_bundle(const char* name);
void find_orphans();

// The local time as findings say it, "2026-12-20 10:00", into out[20].
void finding_time(int64_t t, char* out, int size);

}  // namespace pendrix
