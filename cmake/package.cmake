# Installing and packaging: the three programs and their manual pages where a Debian system keeps
# them (cmake --install BUILD --prefix P), and a .deb of the same (cpack -G DEB in BUILD) whose
# dependencies dpkg-shlibdeps reads from the binaries.
include(GNUInstallDirs)
install(TARGETS quor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/quor.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
if(QUOR_TOOLS)
  install(TARGETS quor-xm quor-frames RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/man/quor-xm.1 ${PROJECT_SOURCE_DIR}/docs/man/quor-frames.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(QUOR_MAINTAINER "Quor maintainers <maintainers@users.noreply.c-seed-1d4f7e7a.example>"
    CACHE STRING "The Maintainer field of the .deb")
set(CPACK_PACKAGE_NAME quor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QUOR_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "software-rendered demo-scene intro with its XM player")
# The long description under the summary in dpkg's Description field.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quor is a self-contained 640x480 intro whose every pixel the processor computes, with
its own XM song. quor-xm shows, renders and plays XM modules; quor-frames renders the
intro's frames headless, exactly as they are shown, and captures it with its sound as
a video through ffmpeg.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# quor-frames --video runs the ffmpeg program; everything else works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
