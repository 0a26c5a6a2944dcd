# The WebAssembly build: the static site (web/) and the tools as Node programs.
if(EXISTS ${CMAKE_SOURCE_DIR}/web/CMakeLists.txt)
  add_subdirectory(web)
endif()
