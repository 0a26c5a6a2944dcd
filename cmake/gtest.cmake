# SPDX-License-Identifier: MIT
# GoogleTest, imported once: Debian's package in a native build, built from the sources that
# Debian's libgtest-dev ships in a cross build (Windows, the web, aarch64).
if(CMAKE_CROSSCOMPILING)
  set(QUOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a cross build")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  if(EMSCRIPTEN)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  add_subdirectory(${QUOR_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its own build names the targets GTest::gtest and GTest::gtest_main too.
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
