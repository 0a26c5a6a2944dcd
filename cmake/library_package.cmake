# The library's part of the packaging, included by cmake/package.cmake before CPack: the quor
# package holds the programs (the install's unnamed component) and nothing of the library's
# components, libquor-xm0 and libquor-xm-dev.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
