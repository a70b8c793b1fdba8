# The Debian package (scripts/package.sh): the programs in /usr/bin, the shipped data in
# /usr/share/tarvex, the desktop files, the manual pages and the package's own documents.
# The version is the project's, or the one package.sh gives for a tree with changes.
set(TVX_PACKAGE_VERSION "${PROJECT_VERSION}" CACHE STRING "Version of the Debian package")
# The date of this version's release, for the AppStream metadata and the changelog.
set(TVX_RELEASE_DATE "2026-12-15")
set(TVX_CHANGELOG_DATE "Tue, 15 Dec 2026 12:00:00 +0000")

set(TVX_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/org.tarvex.Tarvex.metainfo.xml.in
  ${TVX_PACKAGING_OUT}/org.tarvex.Tarvex.metainfo.xml @ONLY)
install(FILES ${TVX_PACKAGING_OUT}/org.tarvex.Tarvex.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and the changelog are compressed as Debian wants them: gzip -9, no name or
# time in the header, so that the same sources give the same package.
find_program(TVX_GZIP gzip REQUIRED)
set(TVX_COMPRESSED)
foreach(page tvx tvxget tvx-browser-register)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1 ${TVX_PACKAGING_OUT}/${page}.1 @ONLY)
  list(APPEND TVX_COMPRESSED ${TVX_PACKAGING_OUT}/${page}.1.gz)
  add_custom_command(OUTPUT ${TVX_PACKAGING_OUT}/${page}.1.gz
    COMMAND ${TVX_GZIP} -9nf -k ${page}.1
    WORKING_DIRECTORY ${TVX_PACKAGING_OUT}
    DEPENDS ${TVX_PACKAGING_OUT}/${page}.1)
  install(FILES ${TVX_PACKAGING_OUT}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${TVX_PACKAGING_OUT}/changelog @ONLY)
add_custom_command(OUTPUT ${TVX_PACKAGING_OUT}/changelog.gz
  COMMAND ${TVX_GZIP} -9nf -k changelog
  WORKING_DIRECTORY ${TVX_PACKAGING_OUT}
  DEPENDS ${TVX_PACKAGING_OUT}/changelog)
list(APPEND TVX_COMPRESSED ${TVX_PACKAGING_OUT}/changelog.gz)
add_custom_target(tvxdocs ALL DEPENDS ${TVX_COMPRESSED})
install(FILES ${TVX_PACKAGING_OUT}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvex)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvex)
set(CPACK_PACKAGE_VERSION "${TVX_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Tarvex developers")
set(CPACK_PACKAGE_CONTACT "The Tarvex developers <maintainers@tarvex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "download manager with parallel sections and resume")
# CPack puts the summary first and indents the rest; an empty line becomes " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tarvex fetches files from HTTP and FTP servers over several parallel
connections into one partial file that survives pauses, crashes and
restarts, and keeps a persistent download queue.

The desktop program tvx offers a main window with the list, progress
windows, a site manager, proxies, a scheduler, dial-up through
NetworkManager, actions after the queue, a virus-scan hook, clipboard
monitoring and a browser add-on for Chromium, Chrome and Firefox. The
console program tvxget runs the same engine from a terminal.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarvex.example")
# Dependencies come from the binaries' libraries (dpkg-shlibdeps), not from a typed list;
# the SVG image plugin is loaded at run time, so no binary names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "network-manager, clamav")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
