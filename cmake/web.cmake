# The WebAssembly build: the static site (web/) and the tools as Node programs.
if(QUOR_TESTS)
  enable_testing()
  find_program(QUOR_NODE node REQUIRED)
  # The native build whose tools the Node programs are compared with.
  set(QUOR_NATIVE_BIN ${PROJECT_SOURCE_DIR}/build/bin CACHE PATH "bin directory of the native release build")
endif()

if(EXISTS ${CMAKE_SOURCE_DIR}/web/CMakeLists.txt)
  add_subdirectory(web)
endif()

# The tools under Node (node build-web/bin/quor-xm.js ...): real files through NODERAWFS, the
# module compiled at start-up (Node 20's fetch cannot load it the asynchronous way), the C
# library shut down at exit so that buffered output is written, memory that grows with the module.
set(QUOR_NODE_LINK_OPTIONS
  -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1)

if(QUOR_TOOLS)
  quor_library(quor_cli tools/cli.cpp tools/out_file.cpp)
  quor_library(quor_png_node tools/png_write_node.cpp)
  target_link_libraries(quor_png_node PUBLIC quor_cli)

  # No video capture: a Node program here has no ffmpeg to start (--video says so).
  add_executable(quor-frames tools/quor_frames.cpp tools/video_none.cpp tools/node_stdio.cpp)
  target_link_libraries(quor-frames PRIVATE quor_core quor_png_node quor_cli)
  target_compile_definitions(quor-frames PRIVATE QUOR_VERSION="${PROJECT_VERSION}")
  target_link_options(quor-frames PRIVATE ${QUOR_NODE_LINK_OPTIONS})
  quor_warnings(quor-frames)

  add_executable(quor-xm tools/quor_xm.cpp tools/xm_play.cpp tools/xm_input.cpp tools/node_stdio.cpp)
  target_link_libraries(quor-xm PRIVATE quor_music quor_wave_none quor_cli)
  target_compile_definitions(quor-xm PRIVATE QUOR_VERSION="${PROJECT_VERSION}")
  target_link_options(quor-xm PRIVATE ${QUOR_NODE_LINK_OPTIONS})
  quor_warnings(quor-xm)
endif()

# The unit tests under Node: the same core, effects and player, every vector level this build
# has. Built with GoogleTest from the sources Debian's libgtest-dev ships.
set(QUOR_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the WebAssembly build")
if(QUOR_TESTS AND QUOR_TOOLS AND EXISTS ${QUOR_GTEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${QUOR_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL SYSTEM)
  quor_library(quor_xm_write tools/xm_write.cpp tools/xm_seeds.cpp)
  # The module writer refuses bad input by throwing, and its tests catch that.
  target_compile_options(quor_xm_write PRIVATE -fexceptions)
  include(tests/xm_modules.cmake)
  target_link_options(quor-xm-modules PRIVATE ${QUOR_NODE_LINK_OPTIONS} -fexceptions)
  file(GLOB unit_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/unit/*_test.cpp)
  # Left to the native builds: tests that need death tests (a process of their own), POSIX pipes
  # on descriptor 1, threads (the audio thread, a FIFO's reader) or the program's ELF segments
  # (the mesh's guard on static memory), none of which a WebAssembly program has.
  foreach(native_only fps_output_test presenter_test music_output_test cli_test out_file_test mesh_test)
    list(REMOVE_ITEM unit_sources ${PROJECT_SOURCE_DIR}/tests/unit/${native_only}.cpp)
  endforeach()
  add_executable(quor_unit_tests ${unit_sources} tools/node_stdio.cpp)
  target_link_libraries(quor_unit_tests PRIVATE quor_core quor_display quor_screen_null quor_music quor_wave_null
                        quor_xm_write quor_xm_modules quor_assets quor_cli GTest::gtest_main)
  target_compile_definitions(quor_unit_tests PRIVATE QUOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_include_directories(quor_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(quor_unit_tests PRIVATE -fexceptions)
  target_link_options(quor_unit_tests PRIVATE ${QUOR_NODE_LINK_OPTIONS} -fexceptions)
  quor_warnings(quor_unit_tests)
endif()

if(QUOR_TESTS AND QUOR_TOOLS)
  if(TARGET quor_unit_tests)
    add_test(NAME web.unit COMMAND ${QUOR_NODE} ${CMAKE_BINARY_DIR}/bin/quor_unit_tests.js)
    set_tests_properties(web.unit PROPERTIES LABELS unit TIMEOUT 300)
  endif()
  # Status 77: no native build to compare with (test.sh always has one and asks for it).
  add_test(NAME e2e.node_tools COMMAND bash ${PROJECT_SOURCE_DIR}/tests/node/tools_test.sh ${CMAKE_BINARY_DIR}/bin
                                       ${QUOR_NATIVE_BIN})
  add_test(NAME slow.node_frames COMMAND bash ${PROJECT_SOURCE_DIR}/tests/node/tools_test.sh ${CMAKE_BINARY_DIR}/bin
                                         ${QUOR_NATIVE_BIN} 30000)
  set_tests_properties(e2e.node_tools PROPERTIES LABELS e2e TIMEOUT 600 SKIP_RETURN_CODE 77)
  # The Node tools against the pinned digests (tests/reference.sha256).
  add_test(NAME e2e.reference COMMAND bash ${PROJECT_SOURCE_DIR}/tests/reference.sh ${CMAKE_BINARY_DIR}/bin ${QUOR_NODE})
  set_tests_properties(e2e.reference PROPERTIES LABELS e2e TIMEOUT 900)
  set_tests_properties(slow.node_frames PROPERTIES LABELS slow TIMEOUT 1800 SKIP_RETURN_CODE 77)
endif()
