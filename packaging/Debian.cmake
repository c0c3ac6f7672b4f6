# The Debian package, made by `cpack` in the build folder from the same install rules as
# `cmake --install`: vesk_<version>-<release>_<arch>.deb, installed under /usr. Its library
# dependencies come from dpkg-shlibdeps; the rest are what the programs use without linking.
set(VESK_PACKAGE_MAINTAINER "The vesk developers <developers@vesk.invalid>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VENDOR "The vesk developers")
set(CPACK_PACKAGE_CONTACT "${VESK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HTML source editor with syntax colouring and a live preview")
# Lines of at most 72 characters, as the control file's description wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vesk Web Editor edits one HTML document at a time as plain text, keeps
it coloured by its HTML syntax after every change, and shows the page
rendered in a preview window a second after typing stops.

The package also holds regapp, which records the folder it was started
from for the editor, and vesk-rtf, which writes a coloured RTF copy of
an HTML page.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debugging symbols; the package does not.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The fonts the windows name their faces from, which the program finds through fontconfig.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/postinst
  ${CMAKE_CURRENT_LIST_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
