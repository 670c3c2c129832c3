# SPDX-License-Identifier: GPL-2.0-or-later
# Every input kept under tests/fuzz-corpus/<target>/ goes through its fuzz
# target's entry function again, as an ordinary test and with any compiler.
set(PENDRIX_FUZZ_TARGET_SOURCES
  ${PROJECT_SOURCE_DIR}/fuzz/addr_number_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/config_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/flow_file_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/flow_name_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/outputs_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/outbound_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/control_file_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/json_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/options_target.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/netmail_number_target.cpp)
add_executable(fuzz_replay ${CMAKE_CURRENT_LIST_DIR}/../fuzz_replay.cpp ${PENDRIX_FUZZ_TARGET_SOURCES})
target_include_directories(fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fuzz_replay PRIVATE pendrix_core)
foreach(target config flow_file addr_number flow_name outputs outbound control_file json options netmail_number)
  add_test(NAME fuzz_replay.${target}
           COMMAND fuzz_replay ${PROJECT_SOURCE_DIR}/tests/fuzz-corpus ${target})
endforeach()
