#include "output/poll_notice.h"

namespace pendrix {

msg_header_record msg_header;

bool write_poll_notices() { return true; }
bool write_poll_notice(int) { return true; }
int32_t next_msg_number() { return 1; }

}  // namespace pendrix
