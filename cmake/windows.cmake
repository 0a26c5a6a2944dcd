# The Windows program: quor.exe, a GUI-subsystem executable that needs only system DLLs.
add_executable(quor WIN32 core/main.cpp)
target_link_libraries(quor PRIVATE quor_intro quor_screen_win32 quor_wave_win32 quor_platform)
target_compile_definitions(quor PRIVATE QUOR_VERSION="${PROJECT_VERSION}")
# Everything of the C++ and thread runtimes linked in; the C runtime DLL stays the system's.
target_link_options(quor PRIVATE -static -s)
quor_warnings(quor)

# Test programs run under Wine by the e2e scripts of the Linux build, built with GoogleTest from
# the sources that Debian's libgtest-dev ships.
set(QUOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross build")
if(QUOR_TESTS AND EXISTS ${QUOR_GTEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUOR_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)

  # The Windows screen under Wine's X11 display, and what the display offers asked of it directly.
  add_executable(quor_display_win32_tests ${PROJECT_SOURCE_DIR}/tests/e2e/display_win32_test.cpp
                                        ${PROJECT_SOURCE_DIR}/tests/e2e/display_probe_win32.cpp)
  target_link_libraries(quor_display_win32_tests PRIVATE quor_core quor_screen_win32 GTest::gtest)
  target_link_options(quor_display_win32_tests PRIVATE -static)
  quor_warnings(quor_display_win32_tests)

  # The clock and the standard output.
  add_executable(quor_platform_win32_tests ${PROJECT_SOURCE_DIR}/tests/e2e/platform_win32_test.cpp)
  target_link_libraries(quor_platform_win32_tests PRIVATE quor_core GTest::gtest)
  target_link_options(quor_platform_win32_tests PRIVATE -static)
  quor_warnings(quor_platform_win32_tests)

  # The raw-data resource source, with the song linked in as RCDATA resources.
  enable_language(RC)
  set(QUOR_SONG_FILE ${PROJECT_SOURCE_DIR}/assets/song.xm)
  configure_file(${PROJECT_SOURCE_DIR}/tests/e2e/song_resource.rc.in ${CMAKE_CURRENT_BINARY_DIR}/song_resource.rc @ONLY)
  add_executable(quor_music_resource_tests ${PROJECT_SOURCE_DIR}/tests/e2e/music_resource_win32_test.cpp
                                           ${CMAKE_CURRENT_BINARY_DIR}/song_resource.rc)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/song_resource.rc PROPERTIES OBJECT_DEPENDS ${QUOR_SONG_FILE})
  target_link_libraries(quor_music_resource_tests PRIVATE quor_music quor_wave_win32 quor_assets GTest::gtest)
  target_link_options(quor_music_resource_tests PRIVATE -static)
  quor_warnings(quor_music_resource_tests)

  # The waveOut device, playing the song from its resource.
  add_executable(quor_wave_win32_tests ${PROJECT_SOURCE_DIR}/tests/e2e/wave_win32_test.cpp
                                       ${CMAKE_CURRENT_BINARY_DIR}/song_resource.rc)
  target_link_libraries(quor_wave_win32_tests PRIVATE quor_music quor_wave_win32 quor_assets GTest::gtest)
  target_link_options(quor_wave_win32_tests PRIVATE -static)
  quor_warnings(quor_wave_win32_tests)
endif()

# quor-frames.exe: the same headless frames from this build's C runtime, raw output only (no
# PNG, no video).
if(QUOR_TOOLS)
  quor_library(quor_png_none tools/png_write_none.cpp)
  add_executable(quor-frames tools/quor_frames.cpp tools/cli.cpp tools/video_none.cpp)
  target_link_libraries(quor-frames PRIVATE quor_core quor_png_none)
  target_compile_definitions(quor-frames PRIVATE QUOR_VERSION="${PROJECT_VERSION}")
  target_link_options(quor-frames PRIVATE -static)
  quor_warnings(quor-frames)
endif()
