# SPDX-License-Identifier: GPL-2.0-or-later
# Installation and the Debian package.
#
#   cmake --install build [--prefix /usr/local]     the program (stripped), its
#                                                   manual page, the sysop's
#                                                   README, the
#                                                   copyright and changelog and
#                                                   the configuration template
#   (cd build && cpack -G DEB)                      pendrix_<version>-1_<arch>.deb
#
# The package's dependencies are worked out by dpkg-shlibdeps from the
# libraries the installed binary really links (ncurses, libstdc++, libc).

include(GNUInstallDirs)

option(PENDRIX_INSTALL_STRIP "cmake --install strips the program" ON)
set(PENDRIX_DEB_RELEASE 1 CACHE STRING "Debian revision of the package")

# The manual page and the Debian changelog are installed compressed, as
# Debian keeps them; -n leaves the time out, so the same tree gives the same
# bytes.
find_program(PENDRIX_GZIP gzip REQUIRED)
set(PENDRIX_MAN_GZ ${PROJECT_BINARY_DIR}/pendrix.1.gz)
set(PENDRIX_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${PENDRIX_MAN_GZ}
  COMMAND ${PENDRIX_GZIP} -9nc ${PROJECT_SOURCE_DIR}/docs/pendrix.1 > ${PENDRIX_MAN_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/pendrix.1 VERBATIM)
add_custom_command(OUTPUT ${PENDRIX_CHANGELOG_GZ}
  COMMAND ${PENDRIX_GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${PENDRIX_CHANGELOG_GZ}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(pendrix_compressed_docs ALL DEPENDS ${PENDRIX_MAN_GZ} ${PENDRIX_CHANGELOG_GZ})
# Built with the program, so that a tree where only the program was built
# can be installed.
add_dependencies(pendrix pendrix_compressed_docs)

# `cmake --install` strips like `cmake --install --strip` does; the package
# is stripped by cpack in any case.
if(PENDRIX_INSTALL_STRIP)
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)")
endif()
install(TARGETS pendrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PENDRIX_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PENDRIX_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Tags of lintian that cannot apply to a package built this way, each with
# its reason in the file.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pendrix)
# The sysop's README: what it does, its files, the user and the crontab
# line. The tree's README.md is the developers' (the build, the tests, the
# examples), none of which is installed.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The configuration template goes to /etc/ftn for the prefix /usr and to
# PREFIX/etc/ftn for any other, worked out when installing, since cpack
# installs with a prefix of its own. A sysop's configuration already there
# is never overwritten: the template then goes beside it as pendrix.cfg.new.
install(CODE "set(PENDRIX_TEMPLATE \"${PROJECT_SOURCE_DIR}/packaging/pendrix.cfg\")")
install(CODE [[
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(pendrix_etc "/etc/ftn")
  else()
    set(pendrix_etc "${CMAKE_INSTALL_PREFIX}/etc/ftn")
  endif()
  if(EXISTS "$ENV{DESTDIR}${pendrix_etc}/pendrix.cfg")
    message(STATUS "Keeping: $ENV{DESTDIR}${pendrix_etc}/pendrix.cfg (the template goes to pendrix.cfg.new)")
    file(INSTALL "${PENDRIX_TEMPLATE}" DESTINATION "${pendrix_etc}"
         RENAME pendrix.cfg.new PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  else()
    file(INSTALL "${PENDRIX_TEMPLATE}" DESTINATION "${pendrix_etc}"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
]])

set(PENDRIX_MAINTAINER "Pendrix developers <pendrix@fidonet.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# dpkg keeps a sysop's changes to a conffile across upgrades and removal.
file(WRITE ${PROJECT_BINARY_DIR}/debian-control/conffiles "/etc/ftn/pendrix.cfg\n")

set(CPACK_PACKAGE_NAME pendrix)
set(CPACK_PACKAGE_VENDOR "Pendrix developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${PENDRIX_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "what waits in a FidoNet outbound, for whom and since when")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PENDRIX_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PENDRIX_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, crashmail")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The long description; CPack puts the summary line before it and indents
# its lines as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Pendrix is for the sysop of a FidoNet node whose mailer keeps a
BinkleyTerm-style outbound (binkd, for one). It walks the outbound of
every zone and the point directories, reads every flow file and totals
for each destination the files waiting, their bytes and the age of the
oldest. It writes a hold report, a fixed-width CP437 table ready to post
as a bulletin, and, for each downlink that reaches a configured limit, a
netmail message asking its sysop to poll. On a terminal it shows the scan
on a full screen; from cron it runs silently.")

include(CPack)
