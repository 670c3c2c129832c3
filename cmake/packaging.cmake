# Installation and the Debian package.
#
#   cmake --install build [--prefix /usr/local]     the program, its manual page,
#                                                   the README and the example
#   (cd build && cpack -G DEB)                      pendrix_<version>_<arch>.deb
#
# The package's dependencies are worked out by dpkg-shlibdeps from the
# libraries the installed binary really links (ncurses, libstdc++, libc).

include(GNUInstallDirs)

install(TARGETS pendrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/pendrix.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/examples/pendrix.cfg
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples OPTIONAL)
# The README shows docs/screen.png by that relative path, so the picture
# keeps it beside the installed README.
install(FILES ${PROJECT_SOURCE_DIR}/docs/screen.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs OPTIONAL)

set(PENDRIX_MAINTAINER "Pendrix developers <pendrix@fidonet.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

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
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "binkd, crashmail")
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
