# SPDX-License-Identifier: MIT
# Turns a file into a C++ source holding its bytes and their count:
#   cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed.cmake
# defines `const uint8_t name[]` and `const uint32_t name_size`. Written under a temporary name
# and renamed into place, so an interrupted build never leaves a half source behind.
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
  set(bytes "0")
endif()
file(WRITE "${OUTPUT}.part"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstdint>\n"
  "extern const uint8_t ${SYMBOL}[];\n"
  "extern const uint32_t ${SYMBOL}_size;\n"
  "alignas(16) const uint8_t ${SYMBOL}[] = {\n${bytes}\n};\n"
  "const uint32_t ${SYMBOL}_size = ${size};\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
