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

# The browser host's manifests where every user's browsers look for them, so that the add-on
# reaches the host with no registration step. Each is a link to one of two files, for the
# Chromium family and for Firefox, which name the host where the package puts it; the links
# go with the package on removal. Only the package (scripts/package.sh) turns this on: an
# installation under a home prefix registers the host per user.
option(TVX_SYSTEM_HOST_MANIFESTS "Install the browser host's manifests system-wide" OFF)
set(TVX_PACKAGED_HOST /usr/${TVX_INSTALL_DIR}/tvx-browser-host)
set(TVX_HOST_MANIFESTS_OUT ${TVX_PACKAGING_OUT}/native-messaging-hosts)
set(TVX_HOST_MANIFEST_NAME org.tarvex.browser_host.json)
set(TVX_HOST_MANIFESTS_DIR ${TVX_DATA_INSTALL_DIR}/browser/native-messaging-hosts)
# The links from /etc are absolute; Firefox's, within /usr, is relative, as Debian wants.
set(TVX_HOST_LINK_chromium /usr/${TVX_HOST_MANIFESTS_DIR}/chromium.json)
set(TVX_HOST_LINK_firefox ../../../${TVX_HOST_MANIFESTS_DIR}/firefox.json)
foreach(family chromium firefox)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/host-manifest-${family}.json.in
    ${TVX_HOST_MANIFESTS_OUT}/${family}/${TVX_HOST_MANIFEST_NAME} @ONLY)
  file(MAKE_DIRECTORY ${TVX_HOST_MANIFESTS_OUT}/links/${family})
  file(CREATE_LINK ${TVX_HOST_LINK_${family}}
    ${TVX_HOST_MANIFESTS_OUT}/links/${family}/${TVX_HOST_MANIFEST_NAME} SYMBOLIC)
endforeach()
if(TVX_SYSTEM_HOST_MANIFESTS)
  foreach(family chromium firefox)
    install(FILES ${TVX_HOST_MANIFESTS_OUT}/${family}/${TVX_HOST_MANIFEST_NAME}
      DESTINATION ${TVX_HOST_MANIFESTS_DIR} RENAME ${family}.json)
  endforeach()
  # Chromium, Google Chrome, Microsoft Edge, Vivaldi and Brave (which reads one or the other
  # folder, depending on its build).
  foreach(folder /etc/chromium /etc/opt/chrome /etc/opt/edge /etc/opt/vivaldi /etc/opt/brave
      /etc/brave)
    install(FILES ${TVX_HOST_MANIFESTS_OUT}/links/chromium/${TVX_HOST_MANIFEST_NAME}
      DESTINATION ${folder}/native-messaging-hosts)
  endforeach()
  install(FILES ${TVX_HOST_MANIFESTS_OUT}/links/firefox/${TVX_HOST_MANIFEST_NAME}
    DESTINATION /usr/lib/mozilla/native-messaging-hosts)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarvex)
endif()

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
monitoring and a browser add-on for Chromium, Chrome, Brave, Vivaldi,
Edge and Firefox. The console program tvxget runs the same engine from
a terminal.")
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
