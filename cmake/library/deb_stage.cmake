# SPDX-License-Identifier: MIT
# Run by cpack before it makes the library's packages (CPACK_PRE_BUILD_SCRIPTS), with each
# component installed in a folder of its own: what a Debian package holds beyond the installed
# tree. The manual pages compressed, the copyright file and a changelog.Debian.gz.
function(compress file)
  # gzip -n: no name or time stamp in the header, so the same files compress to the same bytes.
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${err}")
  endif()
endfunction()

# The entry's date, as the quor package's: SOURCE_DATE_EPOCH, else the commit, else now.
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

foreach(package IN LISTS CPACK_COMPONENTS_ALL)
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${package}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staging folder ${root}")
  endif()
  file(GLOB pages "${root}/share/man/man[1-9]/*.[1-9]")
  foreach(page IN LISTS pages)
    compress("${page}")
  endforeach()
  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${CPACK_QUOR_SOURCE_DIR}/packaging/copyright" "${doc}/copyright")
  file(WRITE "${doc}/changelog.Debian"
    "${package} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n"
    "\n"
    "  * Packaged from the Quor sources${commit}.\n"
    "\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
  compress("${doc}/changelog.Debian")
  file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
  file(WRITE "${root}/share/lintian/overrides/${package}"
    "# A package of its own sources, not an upload to Debian: there is no bug asking for it to close.\n"
    "${package}: initial-upload-closes-no-bugs\n")
  file(GLOB_RECURSE files "${root}/share/*" "${root}/include/*" "${root}/lib/*.a" "${root}/lib/*.pc" "${root}/lib/*.cmake")
  foreach(f IN LISTS files)
    if(NOT IS_SYMLINK "${f}")
      file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endforeach()
