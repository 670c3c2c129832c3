#include "platform/write_files.h"

namespace pendrix::platform {

bool replace_begin(replace_file&, const char*) { return false; }
void replace_write(replace_file&, const void*, long) {}
bool replace_commit(replace_file&) { return false; }
void replace_abort(replace_file&) {}
int create_new(const char*) { return -1; }
bool write_all(int, const void*, long) { return false; }
bool close_file(int) { return false; }
void remove_file(const char*) {}

}  // namespace pendrix::platform
