# SPDX-License-Identifier: MIT
# Run by cpack before it makes the library's packages (CPACK_PRE_BUILD_SCRIPTS), with each
# component installed in a folder of its own: what a Debian package holds beyond the installed
# tree. The manual pages compressed, the copyright file and a changelog.Debian.gz.
include("${CPACK_QUOR_SOURCE_DIR}/packaging/deb_common.cmake")

foreach(package IN LISTS CPACK_COMPONENTS_ALL)
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${package}${CPACK_PACKAGING_INSTALL_PREFIX}")
  if(NOT IS_DIRECTORY "${root}")
    message(FATAL_ERROR "no staging folder ${root}")
  endif()
  deb_compress_pages("${root}" pages)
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
