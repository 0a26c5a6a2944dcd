# SPDX-License-Identifier: MIT
# Cross build for 64-bit ARM Linux with Debian's crossbuild-essential-arm64 and the :arm64
# libraries of a multiarch system (dpkg --add-architecture arm64). Its programs run on this
# machine under qemu-user, which is also how ctest starts them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUOR_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUOR_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUOR_AARCH64_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUOR_AARCH64_TRIPLE})

# The cross C library lives under /usr/aarch64-linux-gnu; the :arm64 packages' libraries and
# headers under the system's multiarch folders, which the cross compiler searches by itself.
set(CMAKE_FIND_ROOT_PATH /usr/${QUOR_AARCH64_TRIPLE} /usr/lib/${QUOR_AARCH64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config (SDL2's and libpng's modules) from the arm64 folders only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUOR_AARCH64_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# The cross loader under /usr/aarch64-linux-gnu is told to take its own C library first: found
# through the multiarch folders, libc6:arm64's copy is another build of the C library than the
# loader's, and the two together hang the first thread a program starts.
find_program(QUOR_QEMU_AARCH64 qemu-aarch64)
if(QUOR_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUOR_QEMU_AARCH64} -L /usr/${QUOR_AARCH64_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${QUOR_AARCH64_TRIPLE}/lib)
endif()
