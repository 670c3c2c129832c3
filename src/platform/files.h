// SPDX-License-Identifier: GPL-2.0-or-later
// File and directory services: the only code that reads the file system.
#pragma once
#include <cstdint>
#include <limits.h>

namespace pendrix::platform {

// Reads a whole file into buf (at most size bytes); returns the bytes read,
// or -1 with errno set when it cannot be opened. *truncated tells whether
// more was there.
long read_file(const char* path, char* buf, long size, bool* truncated);

// Attribute bits of a search entry, as the DOS search record had them.
inline constexpr unsigned attr_directory = 0x10;
inline constexpr unsigned attr_other = 0x80;  // FIFO, socket, device
inline constexpr unsigned mask_all = 255;     // every kind of entry
inline constexpr unsigned mask_files = 0;     // regular files only

struct dir_entry {
  char name[NAME_MAX + 1];
  unsigned attr;  // attr_directory, attr_other, or 0 for a regular file
  bool plain;     // the listing said: a regular file itself, no link
  uint64_t ino;   // the entry's inode number as the listing gave it
};

// The system's open directory, which only the platform layer looks into.
struct dir_stream;

struct dir_search {
  dir_stream* dir;  // null when no search is open
  int dir_fd;
  unsigned mask;
  // Why the directory could not be opened, or why its listing stopped
  // short of its end (EIO, ESTALE, EUCLEAN); 0 while all is well.
  int error;
  bool opened;  // the directory was opened, so an error came while listing it
  uint64_t dev;  // the device the directory is on, which its entries share
  char pattern[NAME_MAX + 1];
};

// Find-first over "dir/pattern" (dir may be empty for the current one);
// the pattern's letters match without regard to case, as DOS did. Returns
// false when nothing (more) matches; the search is then closed, and its
// error tells the end of the listing from a directory that could not be
// opened or one whose listing failed part-way.
bool find_first(dir_search& s, const char* dir, const char* pattern, unsigned mask, dir_entry& out);
bool find_next(dir_search& s, dir_entry& out);
void find_close(dir_search& s);

// Matches a name against a DOS-style pattern ("*", "?"), folding a-z.
bool name_matches(const char* pattern, const char* name);

// One stat of a path as written: regular files give their size and the
// local calendar date of their modification time.
struct file_info {
  bool regular;
  uint64_t size;
  // False when the time lies beyond every year that the calendar record
  // holds (a file system such as tmpfs keeps any 64-bit time); the date
  // fields are then 0 and only mtime tells past from future.
  bool dated;
  int year, month, day;  // local calendar date (month 1-12)
  int64_t mtime;
  // Why nothing was found: the errno of the failed stat, or 0 when the
  // path names something other than a regular file (or was not looked up).
  int error;
  uint64_t dev, ino;  // of a regular file found
};
bool stat_file(const char* path, file_info& out);
// stat_file in two halves. The first leaves the date fields 0 and may run
// on any thread; the second fills them in from mtime on the thread that
// reads the clock, whose kept days are no thread's but that one's.
bool stat_undated(const char* path, file_info& out);
// The same for a name in a directory opened before (its descriptor), which
// spares the system a walk of the directory's own path for every name.
bool stat_undated_at(int dir_fd, const char* name, file_info& out);
void date_file(file_info& info);

// Run as root (effective uid 0), anyone who may write to a directory of
// the outbound, or of the path to an output, could put a symbolic link
// there to any file of the system. A link is therefore followed only when
// it is root's own or that of the user who runs the program (the rule of
// the kernel's protected_symlinks for sticky directories), and this holds
// for every link met in every component of the path, not only the last.
//
// resolve_checked resolves `path` one component at a time (each entered by
// openat with O_NOFOLLOW) into a path with no symbolic link in it, written
// to `out`; the last component need not exist. False with errno on
// failure; EACCES with *refused set, and the link's own path in
// refused_link, when a link fails the owner rule. Run by another user, it
// follows every link, as the system would.
bool resolve_checked(const char* path, char* out, int size, bool* refused, char* refused_link, int link_size);
// True when, run as root, resolving `path` meets a link that fails the
// owner rule; always false for another user.
bool link_refused(const char* path);
// Opens `path` with `flags` (O_NOFOLLOW added), resolved as resolve_checked
// does, from the descriptors of the walk itself, so that no link swapped in
// meanwhile is followed. -1 with errno, and *refused as above.
int open_checked(const char* path, int flags, bool* refused);

// Reads the first bytes of a small regular file, at most `size` of them,
// and its modification time into *mtime. A FIFO or device put in its place
// is neither waited for nor read. Returns the bytes read, or -1 when it is
// no regular file or cannot be opened; *refused tells whether that was for
// a link that fails the owner rule above.
long read_head(const char* path, char* buf, long size, int64_t* mtime, bool* refused);

// A buffered reader of lines ended by LF.
struct line_reader {
  int fd;
  bool refused;  // not opened: a link that fails the owner rule (see above)
  int start, end;
  bool eof;
  char buf[16384];
};
// Opens a file that is read only if it is a regular file. With `plain`
// (the listing found a regular file, not a link, by that name) a link put
// in its place is not followed, and the check costs no system call.
// False with errno set when it cannot be opened; with errno 0 when it is
// no regular file.
bool reader_open(line_reader& r, const char* path, bool plain = false);
// Reads one line without its LF (and a CR just before it). At most cap - 1
// characters are kept; *overlong tells whether more was dropped; *tail
// holds the last two characters of the whole line (NUL where it is
// shorter); *tilde whether a "~" stood in the part that was dropped.
// Returns false at the end of the file.
bool reader_line(line_reader& r, char* out, int cap, int* length, bool* overlong, char tail[2],
                 bool* tilde);
void reader_close(line_reader& r);

// The current directory: saved whole, changed, restored. Saving needs no
// read permission on the directory, only that it still exists.
struct saved_dir {
  int fd;
};
bool save_dir(saved_dir& d);
bool restore_dir(const saved_dir& d);
void release_dir(saved_dir& d);
bool change_dir(const char* path);

// What stands against using `path` as a directory: 0 when it is one that
// this process may enter and, as asked, list (dir_list) and make files in
// (dir_write); otherwise the errno (ENOTDIR when it is something else).
inline constexpr int dir_list = 1;
inline constexpr int dir_write = 2;
int directory_error(const char* path, int wanted);

}  // namespace pendrix::platform
