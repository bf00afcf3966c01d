# The install tree and its Debian package.
#   <prefix>/bin                      tavolux, tavolux-recorder (rules beside the targets)
#   <prefix>/lib/tavolux              the shared libraries (rules in tavolux_library)
#   <prefix>/share/tavolux            the resources: string tables, images, sounds, lists
#   <prefix>/share/applications, share/icons/hicolor, share/metainfo   the desktop's files
#   <prefix>/share/doc/tavolux        copyright and change log
# The programs find everything relative to their own folder, so the tree works wherever it is
# unpacked (an update replaces it whole).

set(TAVOLUX_APP_ID "com.quorvel.Tavolux")
set(TAVOLUX_PACKAGE_MAINTAINER "Quorvel <tavolux@quorvel.com>" CACHE STRING "Maintainer of the Debian package")
set(desktop "${TAVOLUX_RESOURCE_DIR}/desktop")

# A build folder holds the resources where an installed tree does (a link to the source tree),
# so programs run from the build find them the same way.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/share")
file(CREATE_LINK "${TAVOLUX_RESOURCE_DIR}" "${CMAKE_BINARY_DIR}/share/tavolux" SYMBOLIC)

install(DIRECTORY "${TAVOLUX_RESOURCE_DIR}/" DESTINATION share/tavolux PATTERN desktop EXCLUDE)

install(FILES "${desktop}/${TAVOLUX_APP_ID}.desktop" DESTINATION share/applications)
foreach(size IN ITEMS 48x48 256x256)
  install(FILES "${desktop}/icons/${size}/${TAVOLUX_APP_ID}.png" DESTINATION share/icons/hicolor/${size}/apps)
endforeach()
install(FILES "${desktop}/icons/scalable/${TAVOLUX_APP_ID}.svg" DESTINATION share/icons/hicolor/scalable/apps)
configure_file("${desktop}/${TAVOLUX_APP_ID}.metainfo.xml.in"
  "${CMAKE_BINARY_DIR}/generated/${TAVOLUX_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/generated/${TAVOLUX_APP_ID}.metainfo.xml" DESTINATION share/metainfo)

# The change log in the Debian form, compressed without a time stamp.
execute_process(COMMAND date -u -R -d "${TAVOLUX_RELEASE_DATE}" OUTPUT_VARIABLE TAVOLUX_RELEASE_DATE_RFC2822
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in" "${CMAKE_BINARY_DIR}/generated/changelog" @ONLY)
execute_process(COMMAND gzip -9 -n -c "${CMAKE_BINARY_DIR}/generated/changelog"
  OUTPUT_FILE "${CMAKE_BINARY_DIR}/generated/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${CMAKE_CURRENT_LIST_DIR}/debian/copyright" "${CMAKE_BINARY_DIR}/generated/changelog.gz"
  DESTINATION share/doc/tavolux)

# The Debian package of the tree under /usr (scripts/package runs cpack on its Release build).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavolux)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "${TAVOLUX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screen recorder with a built-in movie editor")
# The summary is the description's first line (CPack puts it there).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tavolux records the screen, an area or a single window with the sound of
the microphone and of the system, a camera picture, the mouse pointer and
the typed keys into a QuickTime movie, and edits the recordings into
compositions that it exports as movies.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVOLUX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.quorvel.com")
# The libraries the programs link come from dpkg-shlibdeps; the ones of the tree itself are
# private and found in lib/tavolux. Qt loads the image plugins for TIFF and SVG pictures at run
# time, which no link names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
