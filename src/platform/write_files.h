// SPDX-License-Identifier: GPL-2.0-or-later
// Writing the output files without losing what was there: nothing that is
// not complete ever carries the final name, and no signal leaves a file
// behind.
#pragma once
#include <limits.h>
#include <sys/types.h>

namespace pendrix::platform {

// A file that replaces `path` only when it is complete: written as an
// unnamed file in the target's directory, then linked to a temporary name
// and renamed over the target (the target of a symbolic link), keeping the
// previous file's permission bits, and its owner and group when the program
// runs as root. Where the file system has no unnamed files, it is written
// under the temporary name from the start.
struct replace_file {
  int fd;
  int error;  // first errno met, 0 while all is well
  bool unnamed;
  // Run as root, a symbolic link owned by another user was met on the way
  // to the target and not followed; `target` is then that link.
  bool link_refused;
  char target[PATH_MAX];
  char temp[PATH_MAX + 16];
  // What is written goes out in pieces of this size rather than one
  // system call per write; replace_commit sends the rest.
  int buffered;
  char buffer[16384];
};
bool replace_begin(replace_file& f, const char* path);
// Tells without writing anything whether replace_begin could start on
// `path`, its directory taking a new file included: 0, or the errno. A
// link that is not followed (see link_refused) is left in *refused_link,
// else it is null.
int replace_check(const char* path, const char** refused_link);
// Gives the new file these permission bits instead of the previous
// file's or the umask's: for a file that another program must be able to
// read whatever the umask. False (errno in f.error) on a failure.
bool replace_mode(replace_file& f, mode_t mode);
void replace_write(replace_file& f, const void* data, long size);
// Renames into place; false (errno in f.error) when anything failed, and then
// the temporary file is gone and the target untouched.
bool replace_commit(replace_file& f);
void replace_abort(replace_file& f);

// A new file that is given a name that must not exist yet: written unnamed
// in its directory, then linked to the name. Where the file system has no
// unnamed files it is written whole under a temporary name in the same
// directory (".pendrix-new.XXXXXX", which the signal clean-up knows from the
// moment it exists), then linked to the name and the temporary name
// removed; where it has no hard links either, renamed to the name without
// replacing one that exists. Either way the name is never seen on a file
// that is not whole, whatever signal comes, SIGKILL included.
struct new_file {
  int fd;
  bool unnamed;
  bool written;  // the unnamed or temporary file holds the data already
  char path[PATH_MAX + 16];
  char temp[PATH_MAX + 32];  // the temporary name, while there is one
};
// False with errno when the directory takes no file at all.
bool new_begin(new_file& f, const char* dir);
// Gives the file the name `path`, the data written (and flushed to disk)
// under it. False with errno; EEXIST when the name was taken, and then the
// same record may be given another name.
bool new_commit(new_file& f, const char* path, const void* data, long size);
void new_abort(new_file& f);

// The same file, device and inode, by both paths (links followed); false
// when either is not there.
bool same_file(const char* a, const char* b);

// Why this process may not replace `path`, for a message: "'PATH' belongs
// to OWNER (MODE); pendrix runs as USER", of the file when it is there and
// may not be written, else of the directory that would take the new one.
// False, and out empty, when neither is why.
bool denied_reason(const char* path, char* out, int size);

}  // namespace pendrix::platform
