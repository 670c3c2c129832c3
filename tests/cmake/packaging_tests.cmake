# SPDX-License-Identifier: GPL-2.0-or-later
# The manual page, the installation and the Debian package. The scripts live
# in tests/packaging/; each exits 77 when a tool it needs is not installed.

find_program(PENDRIX_SH sh REQUIRED)
set(PENDRIX_PACKAGING_TESTS ${CMAKE_CURRENT_LIST_DIR}/../packaging)
set(PENDRIX_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/pendrix.1)

add_test(NAME man_page_groff_warnings
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/man_page.sh groff ${PENDRIX_MAN_PAGE})
add_test(NAME man_page_mandoc_lint
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/man_page.sh mandoc ${PENDRIX_MAN_PAGE})
add_test(NAME man_page_keywords
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/man_page_keywords.sh ${PENDRIX_MAN_PAGE})

add_test(NAME licence_lines
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/licence_lines.sh ${PROJECT_SOURCE_DIR})

add_test(NAME install_destdir
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/install_destdir.sh
          ${CMAKE_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})

add_test(NAME deb_package
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/deb_package.sh
          ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${PROJECT_VERSION})

add_test(NAME deb_lintian
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/lintian.sh
          ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR})

add_test(NAME install_deps
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/install_deps.sh ${PROJECT_SOURCE_DIR})

add_test(NAME config_template_check
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/config_template.sh
          $<TARGET_FILE:pendrix> ${PROJECT_SOURCE_DIR}/packaging/pendrix.cfg)

add_test(NAME crontab_line
  COMMAND ${PENDRIX_SH} ${PENDRIX_PACKAGING_TESTS}/crontab_line.sh ${PROJECT_SOURCE_DIR})

set_tests_properties(
  man_page_groff_warnings man_page_mandoc_lint man_page_keywords licence_lines install_destdir deb_package
  deb_lintian install_deps config_template_check crontab_line
  PROPERTIES SKIP_RETURN_CODE 77 LABELS packaging TIMEOUT 300)
# They run the install scripts of the same build tree.
set_tests_properties(install_destdir deb_package deb_lintian
  PROPERTIES RESOURCE_LOCK pendrix_install)
