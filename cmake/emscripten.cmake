# SPDX-License-Identifier: MIT
# Build for the browser and Node with Debian's emscripten (3.1.6). Works offline: no ports.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emcc's JavaScript optimiser imports acorn, which Debian installs under /usr/share/nodejs, a
# folder the machine's own node does not search. Every link gets it, whoever starts the build.
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
