# SPDX-License-Identifier: GPL-2.0-or-later
# The libFuzzer programs are built only on request, with clang; the replay of
# their kept inputs (fuzz_replay.cmake) runs in every build.
option(PENDRIX_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(PENDRIX_FUZZ)
  add_subdirectory(${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_BINARY_DIR}/fuzz)
endif()
