# cmake --install: the program, its manual page, the JSON report's schema, the example drive files,
# the systemd units of a fleet's nightly scans with their guide, and what Debian wants of every package (copyright, changelog, lintian's overrides);
# cpack -G DEB: a Debian package of the same files.
include(GNUInstallDirs)
set(CPACK_PACKAGE_CONTACT "kovrin developers <kovrin@localhost>")
set(docs ${CMAKE_BINARY_DIR}/generated/doc)
configure_file(${CMAKE_SOURCE_DIR}/doc/changelog.in ${docs}/changelog @ONLY)
add_custom_command(OUTPUT ${docs}/kovrin.1.gz
                   COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/doc/kovrin.1 -DOUT=${docs}/kovrin.1.gz
                           -DVERSION=${KOVRIN_VERSION} -DDATE=${KOVRIN_VERSION_DATE}
                           -P ${CMAKE_SOURCE_DIR}/cmake/GzipDoc.cmake
                   DEPENDS ${CMAKE_SOURCE_DIR}/doc/kovrin.1 ${CMAKE_SOURCE_DIR}/cmake/GzipDoc.cmake)
add_custom_command(OUTPUT ${docs}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -DIN=${docs}/changelog -DOUT=${docs}/changelog.gz
                           -P ${CMAKE_SOURCE_DIR}/cmake/GzipDoc.cmake
                   DEPENDS ${docs}/changelog ${CMAKE_SOURCE_DIR}/cmake/GzipDoc.cmake)
add_custom_target(kovrin_docs ALL DEPENDS ${docs}/kovrin.1.gz ${docs}/changelog.gz)

install(TARGETS kovrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${docs}/kovrin.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/doc/copyright ${docs}/changelog.gz ${CMAKE_SOURCE_DIR}/doc/fleet.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The units name the packaged program, /usr/bin/kovrin.
install(FILES ${CMAKE_SOURCE_DIR}/systemd/kovrin-scan@.service ${CMAKE_SOURCE_DIR}/systemd/kovrin-scan@.timer
        DESTINATION lib/systemd/system)
install(FILES ${CMAKE_SOURCE_DIR}/doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kovrin)
install(FILES ${CMAKE_SOURCE_DIR}/doc/report.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/kovrin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/drives/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kovrin/drives
        FILES_MATCHING PATTERN "*.drive")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovrin)
set(CPACK_PACKAGE_VERSION ${KOVRIN_VERSION})
set(CPACK_PACKAGE_VENDOR "kovrin")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen hard-drive surface scanner and bad-sector repairer")
set(CPACK_PACKAGE_DESCRIPTION
    "It reads a drive block by block, times every read, finds bad and slow
sectors and, in its repair modes, regenerates bad sectors; a statistics file
per drive keeps the findings across runs. Its keyboard-driven 80x25 screens
run in any UTF-8 terminal; a built-in demo drive shows it safely.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SMART snapshots before and after a scan come from smartctl where it is installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS smartmontools)
include(CPack)
