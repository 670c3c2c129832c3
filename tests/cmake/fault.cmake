# SPDX-License-Identifier: GPL-2.0-or-later
# The library that the fault tests preload into the built program to make
# files vanish, calls fail or the run stop at exact points. It is preloaded
# ahead of everything, the sanitizer runtime included, so it is built
# without the sanitizers: it must need nothing that is loaded after it.
add_library(pendrix_fault_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/../fault/fault_shim.c)
foreach(property COMPILE_OPTIONS LINK_OPTIONS)
  get_target_property(options pendrix_fault_shim ${property})
  if(options)
    list(FILTER options EXCLUDE REGEX "sanitize")
    set_property(TARGET pendrix_fault_shim PROPERTY ${property} ${options})
  endif()
endforeach()
target_link_libraries(pendrix_fault_shim PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(pendrix_tests pendrix_fault_shim)
target_compile_definitions(pendrix_tests PRIVATE
  PENDRIX_FAULT_SHIM="$<TARGET_FILE:pendrix_fault_shim>")
