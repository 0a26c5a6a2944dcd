# SPDX-License-Identifier: MIT
# What the cpack staging scripts of every .deb share (packaging/deb_stage.cmake for quor,
# cmake/library/deb_stage.cmake for the library's): compressed pages, the changelog entry, and
# files readable by all.

# gzip -n: no name or time stamp in the header, so the same files compress to the same bytes.
function(deb_compress file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${err}")
  endif()
endfunction()

# Every manual page under root/share/man, compressed; how many there were in out_count.
function(deb_compress_pages root out_count)
  file(GLOB pages "${root}/share/man/man[1-9]/*.[1-9]")
  foreach(page IN LISTS pages)
    deb_compress("${page}")
  endforeach()
  list(LENGTH pages n)
  set(${out_count} ${n} PARENT_SCOPE)
endfunction()

# doc/changelog.Debian.gz for package. The entry's date: SOURCE_DATE_EPOCH where the builder sets
# one, else the commit the sources are at, else now; string(TIMESTAMP) reads SOURCE_DATE_EPOCH.
function(deb_changelog doc package)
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
    "${package} (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n"
    "\n"
    "  * Packaged from the Quor sources${commit}.\n"
    "\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
  deb_compress("${doc}/changelog.Debian")
endfunction()

# Every file the globs find, readable by all, as dpkg expects whatever the umask.
function(deb_readable)
  file(GLOB_RECURSE files ${ARGN})
  foreach(f IN LISTS files)
    if(NOT IS_SYMLINK "${f}")
      file(CHMOD "${f}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endfunction()
