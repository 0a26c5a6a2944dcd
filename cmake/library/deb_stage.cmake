# SPDX-License-Identifier: MIT
# Run by cpack before it makes the library's packages (CPACK_PRE_BUILD_SCRIPTS), with each
# component installed in a folder of its own: what a Debian package holds beyond the installed
# tree. The manual pages compressed, each other name of a page's family a link to its
# compressed page; the copyright file and a changelog.Debian.gz.
include("${CPACK_QUOR_SOURCE_DIR}/packaging/deb_common.cmake")

foreach(package IN LISTS CPACK_COMPONENTS_ALL)
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${package}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staging folder ${root}")
  endif()
  # gzip would follow a page's link and write the page again under its other name.
  file(GLOB links LIST_DIRECTORIES false "${root}/share/man/man3/*.3")
  set(targets "")
  foreach(link IN LISTS links)
    if(IS_SYMLINK "${link}")
      file(READ_SYMLINK "${link}" target)
      if(target MATCHES "/")
        message(FATAL_ERROR "${link} leads to ${target}, not to a page beside it")
      endif()
      file(REMOVE "${link}")
      list(APPEND targets "${link}|${target}")
    endif()
  endforeach()
  deb_compress_pages("${root}" pages)
  foreach(pair IN LISTS targets)
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 link)
    list(GET pair 1 target)
    if(NOT EXISTS "${root}/share/man/man3/${target}.gz")
      message(FATAL_ERROR "${link} leads to ${target}, which is not packaged")
    endif()
    file(CREATE_LINK "${target}.gz" "${link}.gz" SYMBOLIC)
  endforeach()
  set(doc "${root}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY_FILE "${CPACK_QUOR_SOURCE_DIR}/packaging/copyright" "${doc}/copyright")
  deb_changelog("${doc}" "${package}")
  file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
  file(WRITE "${root}/share/lintian/overrides/${package}"
    "# A package of its own sources, not an upload to Debian: there is no bug asking for it to close.\n"
    "${package}: initial-upload-closes-no-bugs\n")
  deb_readable("${root}/share/*" "${root}/include/*" "${root}/lib/*.a" "${root}/lib/*.pc" "${root}/lib/*.cmake")
endforeach()
