# SPDX-License-Identifier: MIT
# Installing and packaging: the three programs, their manual pages, the desktop's menu entry and
# icon where a Debian system keeps them (cmake --install BUILD --prefix P), and a .deb of the same
# (cpack -G DEB in BUILD) whose dependencies dpkg-shlibdeps reads from the binaries and which
# lintian accepts.
include(GNUInstallDirs)
# The intro is a game as Debian files them: in games/ under the prefix, its page in section 6.
# The tools are ordinary programs in bin/.
set(QUOR_INSTALL_GAMESDIR games CACHE STRING "Where quor is installed, under the prefix")
install(TARGETS quor RUNTIME DESTINATION ${QUOR_INSTALL_GAMESDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/quor.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
if(QUOR_TOOLS)
  install(TARGETS quor-xm quor-frames RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/quor-xm.1 ${PROJECT_SOURCE_DIR}/docs/man/quor-frames.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The menu entry, and its icon in the hicolor theme's sizes that menus and launchers ask for,
# made from the logo's Q at build time.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
find_package(PNG REQUIRED)
add_executable(quor-make-icon ${PROJECT_SOURCE_DIR}/packaging/make_icon.cpp)
target_link_libraries(quor-make-icon PRIVATE PNG::PNG)
quor_warnings(quor-make-icon)
# A build helper: beside the build, not among the programs in bin/.
set_target_properties(quor-make-icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
set(icons "")
foreach(size 16 32 48 64 128)
  set(icon ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}/quor.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}x${size}
    COMMAND quor-make-icon ${PROJECT_SOURCE_DIR}/assets/logo.png ${size} ${icon}
    DEPENDS quor-make-icon ${PROJECT_SOURCE_DIR}/assets/logo.png
    COMMENT "Making the ${size}x${size} icon"
    VERBATIM)
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND icons ${icon})
endforeach()
add_custom_target(quor-icons ALL DEPENDS ${icons})

set(QUOR_MAINTAINER "Quor maintainers <maintainers@users.noreply.c-seed-1d4f7e7a.example>"
    CACHE STRING "The Maintainer field of the .deb")
set(CPACK_PACKAGE_NAME quor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUOR_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "software-rendered demo-scene intro with its XM player")
# The long description under the summary in dpkg's Description field, in lines of at most 80.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quor is a self-contained 640x480 intro whose every pixel the processor
computes, with its own XM song. quor-xm shows, renders and plays XM modules;
quor-frames renders the intro's frames headless, exactly as they are shown, and
captures it with its sound as a video through ffmpeg.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The package's own revision of these sources: its changelog is changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# quor-frames --video runs the ffmpeg program; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_STRIP_FILES ON)
# The compressed pages, the changelog and lintian's note, made in cpack's staging folder.
set(CPACK_QUOR_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/deb_stage.cmake)
set(CPACK_GENERATOR DEB)
include(${PROJECT_SOURCE_DIR}/cmake/library_package.cmake)
include(CPack)
