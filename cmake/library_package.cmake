# SPDX-License-Identifier: MIT
# The library's part of the packaging, included by cmake/package.cmake before CPack.
#
# The quor package (cpack --config BUILD/CPackConfig.cmake) holds the programs, the install's
# unnamed component, and nothing of the library. The library's two Debian packages come from a
# configuration of their own, at the library's version (the header's QXM_VERSION_*):
#   cpack --config BUILD/CPackLibraryConfig.cmake -G DEB
# makes libquor-xm1, the shared library, and libquor-xm-dev, what building against it needs
# (header, static library, the name to link, pkg-config files, CMake package, manual pages).
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE QXM_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
string(TOUPPER ${QXM_RUNTIME} QXM_RUNTIME_UPPER)
configure_file(${PROJECT_SOURCE_DIR}/cmake/library/CPackLibraryConfig.cmake.in
               ${CMAKE_BINARY_DIR}/CPackLibraryConfig.cmake @ONLY)
