// SPDX-License-Identifier: GPL-2.0-or-later
// A flow file that the listing saw as a regular file is opened without a
// stat of its own; whatever took its place since must still not be read.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace pendrix {
namespace {

TEST(ReaderOpen, WhatTookAListedFilesPlaceIsNeverReadForLong) {
  test::temp_dir dir = test::make_temp_dir();
  ASSERT_FALSE(dir.path.empty());
  const std::string link = dir.path + "/00640001.hlo";
  const std::string folder = dir.path + "/00640002.hlo";
  const std::string fifo = dir.path + "/00640003.hlo";
  const std::string file = test::write_file(dir.path + "/00640004.hlo", "/a\n");
  ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  platform::line_reader r;
  char line[64];
  int length = 0;
  bool overlong = false;
  bool tilde = false;
  char tail[2];
  // A link is not followed where a plain file was listed, and is checked
  // (and refused, being a device) where the listing saw a link.
  EXPECT_FALSE(platform::reader_open(r, link.c_str(), true));
  EXPECT_FALSE(platform::reader_open(r, link.c_str(), false));
  // A directory or a FIFO (with no writer) opens, and ends at once.
  for (const std::string& path : {folder, fifo}) {
    if (platform::reader_open(r, path.c_str(), true)) {
      EXPECT_FALSE(platform::reader_line(r, line, sizeof line, &length, &overlong, tail, &tilde)) << path;
      platform::reader_close(r);
    }
    EXPECT_FALSE(platform::reader_open(r, path.c_str(), false)) << path;
  }
  ASSERT_TRUE(platform::reader_open(r, file.c_str(), true));
  ASSERT_TRUE(platform::reader_line(r, line, sizeof line, &length, &overlong, tail, &tilde));
  EXPECT_STREQ(line, "/a");
  platform::reader_close(r);
  test::remove_temp_dir(dir);
}

}  // namespace
}  // namespace pendrix
