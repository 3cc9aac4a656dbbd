# Installing camview as a desktop program: the binary, its menu entry, icon and AppStream
# description in the freedesktop.org places, its manual pages, licence and changelog, and the
# demo camera beside it. `cpack` turns the same install into a Debian package.
include(GNUInstallDirs)

# A stripped install (`cmake --install --strip`, and the package) drops the compilers' version
# notes too, as Debian strips its programs.
function(camview_install_program target destination)
  install(TARGETS ${target} RUNTIME DESTINATION ${destination})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${target}\")
  endif()")
endfunction()

camview_install_program(camview ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/camview.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/camview.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Bitmap icons for menus and panels that do not draw SVG, rendered from the same drawing
# (cmake/icons.cmake).
foreach(size ${CAMVIEW_ICON_SIZES})
  install(FILES ${CMAKE_BINARY_DIR}/icons/${size}x${size}/camview.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The AppStream description for software centres; its id is the desktop entry's name.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/camview.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Manual pages and the changelog are installed compressed, without a time stamp in the
# compressed file, so that the same sources give the same package.
find_program(GZIP gzip REQUIRED)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
function(camview_gzip name)
  add_custom_command(
    OUTPUT ${packaging_out}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/${name} ${packaging_out}/${name}
    COMMAND ${GZIP} -9nf ${packaging_out}/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${name}
    COMMENT "Compressing ${name}")
endfunction()
set(man_pages camview.1 camview-democam.1)
set(compressed ${packaging_out}/changelog.gz)
camview_gzip(changelog)
foreach(page ${man_pages})
  camview_gzip(${page})
  install(FILES ${packaging_out}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  list(APPEND compressed ${packaging_out}/${page}.gz)
endforeach()
add_custom_target(camview-docs ALL DEPENDS ${compressed})

# The licence as a machine-readable copyright file: LICENSE's copyright line and text.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
  message(FATAL_ERROR "LICENSE: the MIT licence's title and copyright line expected")
endif()
set(CAMVIEW_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text "${text}")
set(CAMVIEW_LICENCE_TEXT " ${text}")
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${packaging_out}/copyright @ONLY)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/camview)
install(FILES ${packaging_out}/copyright ${packaging_out}/changelog.gz DESTINATION ${doc_dir})

# The demo camera: `camview-democam` finds its test card program in ../libexec/camview.
camview_install_program(camview-testcard libexec/camview)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/democam
        DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME camview-democam)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME camview)
set(CPACK_PACKAGE_VENDOR "camview developers")
set(CPACK_PACKAGE_CONTACT "camview developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for the still pictures of a network camera")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "camview developers")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The summary above is the first line; this is the text below it.
# No line longer than 80 characters, counting the space each line gets in the package.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "camview asks a network camera over HTTP for its current JPEG snapshot and
shows it in a window. Type the camera's address, port, user ID and password
and press Connect; every press fetches one new picture.
.
camview-democam starts a demo camera on loopback to try it with (it needs
lighttpd).")
# The libraries come from the binaries themselves (Qt's X11 platform plugin comes with its GUI
# library); what they load at run time does not show there: the faces the window's layout asks
# for and, recommended, Qt's Wayland platform plugin and its translations of its own texts
# (the message box's button).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-ukai, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
# Only a suggestion: installing lighttpd also starts a system web server.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lighttpd")
include(CPack)
