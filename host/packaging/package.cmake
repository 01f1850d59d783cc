# The Debian package: the window program, its desktop entry, icons, metadata and
# the licences of what it carries. velarix-serve is a developer tool and stays out.
include(GNUInstallDirs)

set(VELARIX_MAINTAINER "Velarix maintainers <maintainers@velarix.invalid>" CACHE STRING "Package maintainer")
set(VELARIX_ICON_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/../web/public/icon-512.png" CACHE FILEPATH "Program icon")
set(VELARIX_PKG_GEN "${CMAKE_CURRENT_BINARY_DIR}/package")
set(VELARIX_APP_ID "org.velarix.Velarix")

find_program(VELARIX_CONVERT convert REQUIRED)
find_program(VELARIX_NODE node REQUIRED)
find_program(VELARIX_GZIP gzip REQUIRED)

# Icons at the usual hicolor sizes, made from the one source icon. No date chunks,
# so a rebuild gives the same bytes.
set(VELARIX_ICON_FILES)
foreach(size 16 24 32 48 64 128 256 512)
  set(icon "${VELARIX_PKG_GEN}/icons/${size}/${VELARIX_APP_ID}.png")
  add_custom_command(
    OUTPUT "${icon}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VELARIX_PKG_GEN}/icons/${size}"
    COMMAND "${VELARIX_CONVERT}" "${VELARIX_ICON_SOURCE}" -resize ${size}x${size} -strip
            -define png:exclude-chunks=date,time "${icon}"
    DEPENDS "${VELARIX_ICON_SOURCE}"
    VERBATIM)
  list(APPEND VELARIX_ICON_FILES "${icon}")
  install(FILES "${icon}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

set(VELARIX_COPYRIGHT "${VELARIX_PKG_GEN}/copyright")
set(VELARIX_LICENCES_MD "${VELARIX_WEB_DIST}/legal/THIRD-PARTY-LICENSES.md")
add_custom_command(
  OUTPUT "${VELARIX_COPYRIGHT}"
  COMMAND "${VELARIX_NODE}" "${CMAKE_CURRENT_SOURCE_DIR}/../scripts/debian-copyright.mjs"
          "${VELARIX_LICENCES_MD}" "${VELARIX_COPYRIGHT}"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/../scripts/debian-copyright.mjs" "${VELARIX_LICENCES_MD}"
  VERBATIM)

configure_file(packaging/changelog.in "${VELARIX_PKG_GEN}/changelog" @ONLY)
set(VELARIX_CHANGELOG_GZ "${VELARIX_PKG_GEN}/changelog.gz")
add_custom_command(
  OUTPUT "${VELARIX_CHANGELOG_GZ}"
  COMMAND "${VELARIX_GZIP}" -9nkf "${VELARIX_PKG_GEN}/changelog"
  DEPENDS "${VELARIX_PKG_GEN}/changelog"
  VERBATIM)

set(VELARIX_MAN_GZ "${VELARIX_PKG_GEN}/velarix.1.gz")
add_custom_command(
  OUTPUT "${VELARIX_MAN_GZ}"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_CURRENT_SOURCE_DIR}/packaging/velarix.1" "${VELARIX_PKG_GEN}/velarix.1"
  COMMAND "${VELARIX_GZIP}" -9nf "${VELARIX_PKG_GEN}/velarix.1"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/packaging/velarix.1"
  VERBATIM)

add_custom_target(velarix_package_files ALL
  DEPENDS ${VELARIX_ICON_FILES} "${VELARIX_COPYRIGHT}" "${VELARIX_CHANGELOG_GZ}" "${VELARIX_MAN_GZ}")

install(TARGETS velarix RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# Where the program looks for it (VELARIX_WEB_EXTENSIONS_DIR).
install(TARGETS velarix-reader LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}/velarix")
install(FILES packaging/${VELARIX_APP_ID}.desktop DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES packaging/${VELARIX_APP_ID}.metainfo.xml DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${VELARIX_COPYRIGHT}" "${VELARIX_CHANGELOG_GZ}" DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/velarix")
install(FILES "${VELARIX_MAN_GZ}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velarix)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${VELARIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read-only viewer for documents, pictures, drawings and media")
set(CPACK_PACKAGE_DESCRIPTION "Velarix (晴川文阅) opens one local file at a time and shows it at once:\nPDF, Word, Excel and PowerPoint documents, RTF and EPUB, text and code,\npictures, drawings, 3D models, archives, e-mail, data files, fonts, audio\nand video. Every file is parsed on this computer; nothing is uploaded and\nnothing is remembered.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl and libsodium are opened by the first update command (update_libs.h), so
# dpkg-shlibdeps does not see them: name the packages holding the files built against.
# The minimums are what the updater calls (https-only protocol strings, base64 decoding).
set(VELARIX_CURL_MIN 7.85.0)
set(VELARIX_SODIUM_MIN 1.0.14)
set(VELARIX_OPENED_DEPENDS)
foreach(lib CURL SODIUM)
  list(GET ${lib}_LINK_LIBRARIES 0 library)
  get_filename_component(library "${library}" REALPATH)
  execute_process(COMMAND dpkg-query -S "${library}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed)
  if(failed OR NOT owner MATCHES "^([^:, ]+)[:]")
    message(FATAL_ERROR "no Debian package holds ${library}")
  endif()
  string(APPEND VELARIX_OPENED_DEPENDS ", ${CMAKE_MATCH_1} (>= ${VELARIX_${lib}_MIN})")
endforeach()
# Media plays through WebKitGTK's GStreamer; the viewers draw CJK text with Noto CJK;
# the web process runs in WebKit's sandbox, which is bubblewrap with its D-Bus proxy.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, fonts-noto-cjk, bubblewrap, xdg-dbus-proxy${VELARIX_OPENED_DEPENDS}")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES ".*")
include(CPack)
