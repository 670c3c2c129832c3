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
// Each run of notices begins with its MSGID serials and the NETMAIL
// listing afresh.
bool write_poll_notices();
void begin_poll_notices();
// False, with the problem noted, when NETMAIL names no directory that this
// process may list and write in; `due` notices, when above 0, are told as
// not written.
bool check_netmail_dir(int due);
bool write_poll_notice(int row);
// The number for the next message file, or -1 when none is left.
int32_t next_msg_number();

}  // namespace pendrix
