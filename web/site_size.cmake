# SPDX-License-Identifier: MIT
# cmake -DDIR=build-web/site -DLIMIT=bytes -P site_size.cmake: fails when the site's files come to
# more than LIMIT bytes, naming each file's size.
get_filename_component(DIR ${DIR} ABSOLUTE)
file(GLOB_RECURSE files LIST_DIRECTORIES false ${DIR}/*)
if(NOT files)
  message(FATAL_ERROR "${DIR}: no site here; build the web preset first")
endif()
set(total 0)
foreach(f IN LISTS files)
  file(SIZE ${f} size)
  math(EXPR total "${total} + ${size}")
  file(RELATIVE_PATH name ${DIR} ${f})
  message(STATUS "${size} ${name}")
endforeach()
message(STATUS "${total} bytes in all, the limit is ${LIMIT}")
if(total GREATER LIMIT)
  message(FATAL_ERROR "the site takes ${total} bytes, more than ${LIMIT}")
endif()
