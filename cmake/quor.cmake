# SPDX-License-Identifier: MIT
function(quor_warnings target)
  target_compile_options(${target} PRIVATE ${QUOR_WARNINGS})
endfunction()

# quor_library(name SOURCES...): a static library of the core, warnings on, repository root on the
# include path so headers are named as "core/intro.h".
function(quor_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  quor_warnings(${name})
endfunction()

# quor_backend(name SOURCES...): one backend of a seam, linked as objects so that the seam's
# callers and the backend resolve each other whatever the link order.
function(quor_backend name)
  add_library(${name} OBJECT ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  quor_warnings(${name})
endfunction()

# quor_embed(target symbol file): compiles the file's bytes into target as `const uint8_t
# symbol[]` and `const uint32_t symbol_size` (declare them where they are used). Plain CMake, so
# it works the same in a cross build.
function(quor_embed target symbol input)
  set(out ${CMAKE_BINARY_DIR}/embed/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DSYMBOL=${symbol} -P
            ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# quor_program(name): an executable of ours, warnings on. In the WebAssembly build every
# program but the pages' modules is a Node program: real files through NODERAWFS, the module
# compiled at start-up (Node 20's fetch cannot load it the asynchronous way), the C library shut
# down at exit so that buffered output is written, memory that grows with the input, and
# tools/node_start.js in front of the runtime. On Windows everything of the C++ and thread
# runtimes is linked in; the C runtime DLL stays the system's.
function(quor_program name)
  quor_warnings(${name})
  if(WIN32)
    target_link_options(${name} PRIVATE -static)
  elseif(EMSCRIPTEN)
    target_link_options(${name} PRIVATE -sENVIRONMENT=node -sNODERAWFS=1 -sWASM_ASYNC_COMPILATION=0
                                        -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
                                        --pre-js ${PROJECT_SOURCE_DIR}/tools/node_start.js)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/tools/node_start.js)
  endif()
endfunction()
