# cmake --install: the program, its manual page, the JSON report's schema and the example drive files;
# cpack -G DEB: a Debian package of the same files.
include(GNUInstallDirs)
install(TARGETS kovrin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/doc/kovrin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/doc/report.schema.json DESTINATION ${CMAKE_INSTALL_DATADIR}/kovrin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/drives/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kovrin/drives
        FILES_MATCHING PATTERN "*.drive")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kovrin)
set(CPACK_PACKAGE_VENDOR "kovrin")
set(CPACK_PACKAGE_CONTACT "kovrin developers <kovrin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen hard-drive surface scanner and bad-sector repairer")
set(CPACK_PACKAGE_DESCRIPTION
    "It reads a drive block by block, times every read, finds bad and slow sectors and, in its repair modes, regenerates bad sectors; a statistics file per drive keeps the findings across runs. Its keyboard-driven 80x25 screens run in any UTF-8 terminal; a built-in demo drive shows it safely.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SMART snapshots before and after a scan come from smartctl where it is installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS smartmontools)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/kovrin")
include(CPack)
