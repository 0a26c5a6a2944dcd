# SPDX-License-Identifier: MIT
# Run by cpack in the staging folder it has installed into, before it makes the .deb
# (CPACK_PRE_BUILD_SCRIPTS): what a Debian package holds beyond the installed tree. The manual
# pages compressed, a changelog.Debian.gz for this build, and lintian's note on the layout.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# gzip -n: no name or time stamp in the header, so the same pages compress to the same bytes.
function(compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${err}")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man[1-9]/*.[1-9]")
if(NOT pages)
  message(FATAL_ERROR "no manual pages in ${root}/share/man")
endif()
foreach(page IN LISTS pages)
  compress("${page}")
endforeach()

# The entry's date: SOURCE_DATE_EPOCH where the builder sets one, else the commit the sources
# are at, else now; string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself.
set(commit "")
find_program(git git)
if(git)
  execute_process(COMMAND "${git}" -C "${CPACK_QUOR_SOURCE_DIR}" log -1 --format=%h%n%ct
                  OUTPUT_VARIABLE head RESULT_VARIABLE status ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
    set(commit " (commit ${CMAKE_MATCH_1})")
    if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
      set(ENV{SOURCE_DATE_EPOCH} "${CMAKE_MATCH_2}")
    endif()
  endif()
endif()
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(MAKE_DIRECTORY "${doc}")
file(WRITE "${doc}/changelog.Debian"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n"
  "\n"
  "  * Packaged from the Quor sources${commit}.\n"
  "\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
compress("${doc}/changelog.Debian")

file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_QUOR_SOURCE_DIR}/packaging/lintian-overrides" "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")

# Everything a file of the package, readable by all, as dpkg expects whatever the umask.
file(GLOB_RECURSE files "${root}/share/*")
foreach(f IN LISTS files)
  file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
