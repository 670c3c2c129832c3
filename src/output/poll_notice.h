// SPDX-License-Identifier: GPL-2.0-or-later
// Poll notices: FTS-0001 stored messages in the NETMAIL directory.
#pragma once
#include <array>
#include <cstdint>

namespace pendrix {

#pragma pack(push, 1)
struct msg_header_record {
  char from_name[36];
  char to_name[36];
  char subject[72];
  char date_time[20];
  uint16_t times_read;
  uint16_t dest_node;
  uint16_t orig_node;
  uint16_t cost;
  uint16_t orig_net;
  uint16_t dest_net;
  uint16_t dest_zone;
  uint16_t orig_zone;
  uint16_t dest_point;
  uint16_t orig_point;
  uint16_t reply_to;
  uint16_t attribute;
  uint16_t next_reply;
};
#pragma pack(pop)
static_assert(sizeof(msg_header_record) == 190);

extern msg_header_record msg_header;

// Returns false when a notice that was due could not be written (noted).
// A dry run writes nothing, but numbers, shows and keeps each notice due
// as if it had been written. Each run of notices begins with its MSGID
// serials and the NETMAIL listing afresh.
bool write_poll_notices(bool dry_run = false);
void begin_poll_notices();
bool write_poll_notice(int row, bool dry_run = false);
// False, with the problem noted, when NETMAIL names no directory that this
// process may list and write in; `due` notices, when above 0, are told as
// not written.
bool check_netmail_dir(int due);

// What became of each notice that was due, in the order of the rows.
// `held`: none is written now, as the destination got one less than
// NOTICEDAYS days ago.
enum class notice_state { written, dry_run, failed, held };
struct notice_record {
  int32_t row;     // its downlink's row in the table
  int32_t number;  // n of n.msg; -1 when it got none
  notice_state state;
  int64_t last_sent;  // when the destination last got one (state file), 0 if never
};
void clear_notice_records();
int32_t notice_count();
const notice_record& notice_at(int32_t i);
// The record of a row's notice, or null when none was due.
const notice_record* notice_of_row(int row);
// "n.msg", and the whole path in the NETMAIL directory; false when it does
// not fit.
bool notice_file_name(int32_t number, char* out, int size);
bool notice_path(int32_t number, char* out, int size);
// The number for the next message file, -1 when none is left, or
// number_unlisted (errno set) when the NETMAIL listing failed, at its
// start or part-way: a number found then could be one in use.
inline constexpr int32_t number_unlisted = -2;
int32_t next_msg_number();

}  // namespace pendrix
