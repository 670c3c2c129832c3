// Writing the output files without losing what was there.
#pragma once
#include <limits.h>

namespace pendrix::platform {

// A file that replaces `path` only when it is complete: written to a
// temporary file in the same directory, then renamed over the target (the
// target of a symbolic link), keeping the previous file's permission bits.
struct replace_file {
  int fd;
  int error;  // first errno met, 0 while all is well
  char target[PATH_MAX];
  char temp[PATH_MAX + 16];
  // What is written goes out in pieces of this size rather than one
  // system call per write; replace_commit sends the rest.
  int buffered;
  char buffer[16384];
};
bool replace_begin(replace_file& f, const char* path);
// Tells without writing anything whether replace_begin could start on
// `path`, its directory taking a new file included: 0, or the errno.
int replace_check(const char* path);
void replace_write(replace_file& f, const void* data, long size);
// Renames into place; false (errno in f.error) when anything failed, and then
// the temporary file is gone and the target untouched.
bool replace_commit(replace_file& f);
void replace_abort(replace_file& f);

// Creates a new file exclusively; -1 with errno (EEXIST when taken).
int create_new(const char* path);
// Writes everything; false with errno on a short or failed write.
bool write_all(int fd, const void* data, long size);
bool close_file(int fd);
void remove_file(const char* path);

}  // namespace pendrix::platform
