# SPDX-License-Identifier: MIT
# libquor-xm: the player as a C library (include/quor-xm.h), static and shared, with its
# pkg-config file and CMake package. Built from the player's own sources, compiled again as
# position-independent code with every name hidden but the API's. The library has a version of
# its own, the header's QXM_VERSION_MAJOR.MINOR.PATCH, not the project's: its soname follows the
# major number, its packages (pkg-config, CMake, Debian) the whole.
include(GNUInstallDirs)
file(STRINGS ${PROJECT_SOURCE_DIR}/include/quor-xm.h qxm_version_lines REGEX "^#define QXM_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(part MAJOR MINOR PATCH)
  if(NOT qxm_version_lines MATCHES "#define QXM_VERSION_${part} +([0-9]+)")
    message(FATAL_ERROR "include/quor-xm.h defines no QXM_VERSION_${part}")
  endif()
  set(QXM_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(QXM_VERSION ${QXM_VERSION_MAJOR}.${QXM_VERSION_MINOR}.${QXM_VERSION_PATCH})
# Debian keeps libraries in the architecture's own folder, under /usr/local too, where the
# loader and pkg-config look as well: lib/<multiarch> for every prefix there.
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(QXM_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(QXM_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()

get_target_property(qxm_engine_sources quor_engine SOURCES)
get_target_property(qxm_output_sources quor_output SOURCES)
set(qxm_sources ${qxm_engine_sources} ${qxm_output_sources})
list(TRANSFORM qxm_sources PREPEND ${PROJECT_SOURCE_DIR}/music/)
if(WIN32)
  set(qxm_platform core/platform_win32.cpp music/device/wave_win32.cpp)
elseif(EMSCRIPTEN)
  set(qxm_platform core/platform_web.cpp music/device/wave_none.cpp)
else()
  set(qxm_platform core/platform_posix.cpp music/device/wave_sdl.cpp)
endif()
list(TRANSFORM qxm_platform PREPEND ${PROJECT_SOURCE_DIR}/)

add_library(quor_xm_objects OBJECT ${qxm_sources} ${qxm_platform} ${PROJECT_SOURCE_DIR}/music/library/qxm.cpp)
target_include_directories(quor_xm_objects PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
set_target_properties(quor_xm_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
quor_warnings(quor_xm_objects)
if(WIN32)
  set(qxm_system_libs winmm)
else()
  # SDL's sound device is opened through dlopen at the first qxm_play: its header is needed to
  # build, its library neither to link the player nor to run a program that only pulls.
  find_package(SDL2 REQUIRED)
  find_package(Threads REQUIRED)
  target_include_directories(quor_xm_objects PRIVATE $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(quor_xm_objects PUBLIC Threads::Threads)
  set(qxm_system_libs stdc++ m Threads::Threads ${CMAKE_DL_LIBS})
endif()

# The shared library: libquor-xm.so.1 (quor-xm.dll with its import library libquor-xm.dll.a).
add_library(quor_xm_shared SHARED $<TARGET_OBJECTS:quor_xm_objects>)
set_target_properties(quor_xm_shared PROPERTIES OUTPUT_NAME quor-xm EXPORT_NAME quor-xm VERSION ${QXM_VERSION}
                      SOVERSION ${QXM_VERSION_MAJOR} LINKER_LANGUAGE CXX)
target_include_directories(quor_xm_shared INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
if(WIN32)
  set_target_properties(quor_xm_shared PROPERTIES PREFIX "" IMPORT_PREFIX lib)
  # Needs only system DLLs: the C++, GCC and thread runtimes go inside.
  target_link_libraries(quor_xm_shared PRIVATE winmm)
  target_link_options(quor_xm_shared PRIVATE -static -s)
else()
  target_link_libraries(quor_xm_shared PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  target_link_options(quor_xm_shared PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/library/quor-xm.map
                                      -Wl,--no-undefined)
  set_target_properties(quor_xm_shared PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/library/quor-xm.map)
endif()

# The static library: libquor-xm.a (libquor-xm-static.a on Windows, for callers that define
# QXM_STATIC), one object in which every name but the API's is local.
add_library(quor_xm_static STATIC $<TARGET_OBJECTS:quor_xm_objects>)
set_target_properties(quor_xm_static PROPERTIES OUTPUT_NAME quor-xm EXPORT_NAME quor-xm-static)
target_include_directories(quor_xm_static INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                                    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_link_libraries(quor_xm_static INTERFACE ${qxm_system_libs})
if(WIN32)
  target_compile_definitions(quor_xm_static INTERFACE QXM_STATIC)
  # The archive and the DLL's import library must not share a name.
  set_target_properties(quor_xm_static PROPERTIES OUTPUT_NAME quor-xm-static)
  set(qxm_symbol_lister -DOBJDUMP=${CMAKE_OBJDUMP})
else()
  set(qxm_symbol_lister -DREADELF=${CMAKE_READELF})
endif()
if(NOT EMSCRIPTEN)
  # The archive is made again when the script changes, as when its objects do.
  set_target_properties(quor_xm_static PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/library/static.cmake)
  add_custom_command(TARGET quor_xm_static POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DAR=${CMAKE_AR} -DLINKER=${CMAKE_LINKER} -DOBJCOPY=${CMAKE_OBJCOPY} ${qxm_symbol_lister}
            -DARCHIVE=$<TARGET_FILE:quor_xm_static> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/quor-xm-static.d
            -P ${PROJECT_SOURCE_DIR}/cmake/library/static.cmake
    VERBATIM)
endif()

# Installed: both libraries, the header, the manual pages, quor-xm.pc and the CMake package.
# Components: the runtime (the versioned library, the DLL), named as its Debian package, and the
# rest, for building against it.
set(QXM_RUNTIME libquor-xm${QXM_VERSION_MAJOR})
install(TARGETS quor_xm_shared quor_xm_static EXPORT QuorXmTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${QXM_RUNTIME}
        LIBRARY DESTINATION ${QXM_LIBDIR} COMPONENT ${QXM_RUNTIME} NAMELINK_COMPONENT libquor-xm-dev
        ARCHIVE DESTINATION ${QXM_LIBDIR} COMPONENT libquor-xm-dev)
install(FILES ${PROJECT_SOURCE_DIR}/include/quor-xm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libquor-xm-dev)

# The manual: libquor-xm(3), the overview, and a page for each family of calls, found under
# every name its NAME section gives (man qxm_destroy opens qxm_create(3)) through a symbolic link
# beside it.
set(qxm_pages libquor-xm qxm_create qxm_load_memory qxm_get_info qxm_render qxm_seek qxm_play qxm_get_position
    qxm_poll_events qxm_set_volume qxm_get_cell)
set(qxm_man_links ${CMAKE_CURRENT_BINARY_DIR}/man3)
file(REMOVE_RECURSE ${qxm_man_links})
file(MAKE_DIRECTORY ${qxm_man_links})
foreach(page IN LISTS qxm_pages)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.3)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT libquor-xm-dev)
  if(page STREQUAL libquor-xm)
    continue()  # the overview names the pages, which are the functions' own
  endif()
  file(READ ${source} text)
  if(NOT text MATCHES "\n\.Sh NAME\n(.*)\n\.Nd ")
    message(FATAL_ERROR "${source}: no NAME section")
  endif()
  string(REGEX MATCHALL "\.Nm [a-z_]+" names "${CMAKE_MATCH_1}")
  list(TRANSFORM names REPLACE "^\.Nm " "")
  list(GET names 0 first)
  if(NOT first STREQUAL page)
    message(FATAL_ERROR "${source}: its NAME section starts with ${first}")
  endif()
  list(REMOVE_AT names 0)
  foreach(name IN LISTS names)
    file(CREATE_LINK ${page}.3 ${qxm_man_links}/${name}.3 SYMBOLIC)
    install(FILES ${qxm_man_links}/${name}.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT libquor-xm-dev)
  endforeach()
endforeach()

set(qxm_cmake_dir ${QXM_LIBDIR}/cmake/QuorXm)
install(EXPORT QuorXmTargets NAMESPACE QuorXm:: DESTINATION ${qxm_cmake_dir} COMPONENT libquor-xm-dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/library/QuorXmConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuorXmConfig.cmake INSTALL_DESTINATION ${qxm_cmake_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuorXmConfigVersion.cmake
  VERSION ${QXM_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QuorXmConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/QuorXmConfigVersion.cmake
        DESTINATION ${qxm_cmake_dir} COMPONENT libquor-xm-dev)

file(RELATIVE_PATH QXM_PC_TO_PREFIX /${QXM_LIBDIR}/pkgconfig /)
if(WIN32)
  set(QXM_PC_PRIVATE "-lwinmm")
else()
  set(QXM_PC_PRIVATE "-lstdc++ -lm -lpthread")
  if(CMAKE_DL_LIBS)
    string(APPEND QXM_PC_PRIVATE " -l${CMAKE_DL_LIBS}")
  endif()
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/library/quor-xm.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quor-xm.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quor-xm.pc DESTINATION ${QXM_LIBDIR}/pkgconfig COMPONENT libquor-xm-dev)
if(NOT WIN32)
  # The static link as one plain command: pkg-config --cflags --libs quor-xm-static.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library/quor-xm-static.pc.in ${CMAKE_CURRENT_BINARY_DIR}/quor-xm-static.pc
                 @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quor-xm-static.pc DESTINATION ${QXM_LIBDIR}/pkgconfig
          COMPONENT libquor-xm-dev)
endif()
