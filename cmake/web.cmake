# The WebAssembly build: the static site (web/) and the tools as Node programs.
if(EXISTS ${CMAKE_SOURCE_DIR}/web/CMakeLists.txt)
  add_subdirectory(web)
endif()

# The tools under Node (node build-web/bin/quor-xm.js ...): real files through NODERAWFS, the
# module compiled at start-up (Node 20's fetch cannot load it the asynchronous way), the C
# library shut down at exit so that buffered output is written, memory that grows with the module.
set(QUOR_NODE_LINK_OPTIONS
  -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1)

if(QUOR_TOOLS)
  quor_library(quor_png_node tools/png_write_node.cpp)

  add_executable(quor-frames tools/quor_frames.cpp tools/node_stdio.cpp)
  target_link_libraries(quor-frames PRIVATE quor_core quor_png_node)
  target_compile_definitions(quor-frames PRIVATE QUOR_VERSION="${PROJECT_VERSION}")
  target_link_options(quor-frames PRIVATE ${QUOR_NODE_LINK_OPTIONS})
  quor_warnings(quor-frames)

  add_executable(quor-xm tools/quor_xm.cpp tools/xm_play.cpp tools/node_stdio.cpp)
  target_link_libraries(quor-xm PRIVATE quor_music quor_wave_none)
  target_compile_definitions(quor-xm PRIVATE QUOR_VERSION="${PROJECT_VERSION}")
  target_link_options(quor-xm PRIVATE ${QUOR_NODE_LINK_OPTIONS})
  quor_warnings(quor-xm)
endif()
