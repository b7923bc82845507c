# What `cmake --install` puts on a system, and the Debian package made of it (`scripts/package`).
# Only the program and its desktop files are installed; nothing goes into a user's home.
include(GNUInstallDirs)

set(_res ${SKYLARK_SRC_ROOT}/app/resources)
install(TARGETS skylark skylark-today skylark-compose RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_res}/skylark.desktop ${_res}/skylark-today.desktop ${_res}/skylark-compose.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# "Send Files with Skylark" in the file managers: Dolphin's service menu and Thunar's send-to menu.
install(FILES ${_res}/share/skylark-share.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
install(FILES ${_res}/share/skylark-sendto.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/Thunar/sendto RENAME skylark.desktop)
# "Compose with Skylark…": the compose companion with the files, in both menus.
install(FILES ${_res}/share/skylark-compose-sendto.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/Thunar/sendto
        RENAME skylark-compose.desktop)
# Named after its component, as AppStream asks.
install(FILES ${_res}/skylark.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME org.skylark.skylark.metainfo.xml)
# Man pages are installed compressed, as Debian's policy has them.
set(_mans "")
foreach(page IN ITEMS skylark skylark-today skylark-compose)
  set(_man ${CMAKE_BINARY_DIR}/${page}.1.gz)
  add_custom_command(OUTPUT ${_man} COMMAND gzip -n -9 -c ${_res}/${page}.1 > ${_man} DEPENDS ${_res}/${page}.1 VERBATIM)
  list(APPEND _mans ${_man})
endforeach()
add_custom_target(skylark_man ALL DEPENDS ${_mans})
add_dependencies(skylark skylark_man)
install(FILES ${_mans} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The spelling dictionaries made at build (none when the machine had none).
install(DIRECTORY ${SKYLARK_DICTIONARIES_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/skylark/qtwebengine_dictionaries
        OPTIONAL FILES_MATCHING PATTERN "*.bdic")
install(FILES ${_res}/icons/skylark.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size IN ITEMS 16 24 32 48 64 128 256 512)
  install(FILES ${_res}/icons/png/skylark-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME skylark.png)
endforeach()

# What Debian's policy asks of every package: the copyright file as it is and the changelog
# compressed, under the package's doc folder, and the reasons for lintian's accepted findings.
set(_pkg ${_res}/package)
file(STRINGS ${_pkg}/changelog _changelog_top LIMIT_COUNT 1)
if(NOT _changelog_top MATCHES "^skylark \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "${_pkg}/changelog: its first entry is not version ${PROJECT_VERSION}: ${_changelog_top}")
endif()
set(_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_changelog} COMMAND gzip -n -9 -c ${_pkg}/changelog > ${_changelog} DEPENDS ${_pkg}/changelog VERBATIM)
add_custom_target(skylark_changelog ALL DEPENDS ${_changelog})
add_dependencies(skylark skylark_changelog)
install(FILES ${_pkg}/copyright ${_changelog} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/skylark)
install(FILES ${_pkg}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME skylark)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skylark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Skylark")
set(CPACK_PACKAGE_CONTACT "Skylark developers <developers@skylark.org>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://skylark.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop e-mail client")
set(CPACK_PACKAGE_DESCRIPTION "Skylark keeps IMAP accounts in step with their servers, stores mail locally in
SQLite and shows it in a three-pane window.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The program is installed stripped, with a link to its debug symbols in skylark-dbgsym, as
# Debian's tools do (CPack strips what it moves there; the build keeps them).
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The libraries it links are found by dpkg-shlibdeps; what it loads at run time is named here:
# SASL mechanisms, the trust store, Qt's platform plug-ins, a font, xdg-mime.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsasl2-modules, ca-certificates, qt6-qpa-plugins, fonts-liberation2, xdg-utils")
# Names in Chinese, Japanese or Korean are drawn from a fallback font; without one they show as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-noto-cjk | fonts-droid-fallback")
include(CPack)
