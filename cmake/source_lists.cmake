# SPDX-License-Identifier: GPL-2.0-or-later
# Source files are named in lists, one by one. So that a file which no list
# names cannot be left out of the build unnoticed, configuring stops when a
# .cpp file below FOLDER is not in LISTED (paths relative to the project).
function(pendrix_require_listed folder listed)
  file(GLOB_RECURSE found RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${found})
    if(NOT file IN_LIST listed)
      message(FATAL_ERROR "${file} is in no source list of the build: name it in the CMakeLists.txt that builds ${folder}/")
    endif()
  endforeach()
endfunction()
