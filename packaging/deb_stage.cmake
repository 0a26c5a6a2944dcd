# SPDX-License-Identifier: MIT
# Run by cpack in the staging folder it has installed into, before it makes the .deb
# (CPACK_PRE_BUILD_SCRIPTS): what a Debian package holds beyond the installed tree. The manual
# pages compressed, a changelog.Debian.gz for this build, and lintian's note on the layout.
include("${CPACK_QUOR_SOURCE_DIR}/packaging/deb_common.cmake")
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

deb_compress_pages("${root}" pages)
if(pages EQUAL 0)
  message(FATAL_ERROR "no manual pages in ${root}/share/man")
endif()
deb_changelog("${root}/share/doc/${CPACK_PACKAGE_NAME}" "${CPACK_PACKAGE_NAME}")

file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_QUOR_SOURCE_DIR}/packaging/lintian-overrides" "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
deb_readable("${root}/share/*")
