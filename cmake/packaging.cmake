# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: cpack -G DEB in the build folder makes quorax_<version>_<arch>.deb.
# The run-time libraries are found by dpkg-shlibdeps from the programs themselves; only
# what no program links against is named here.
set(QUORAX_PACKAGE_MAINTAINER "QUORAX developers <quorax@example.org>" CACHE STRING
  "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorax)
set(CPACK_PACKAGE_VENDOR "QUORAX developers")
set(CPACK_PACKAGE_CONTACT "${QUORAX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "control program for the QUORAX PLL frequency synthesizer")
# The long description below the summary line; CPack indents it for the control file.
set(CPACK_PACKAGE_DESCRIPTION
  "A desktop front panel that sets the QUORAX chip's registers (status word,
N/A and R counters, prescaler ratio) and sends them through the parallel
port. Set-ups are kept in INI files; other programs can poke values through
a local remote-control server with the quorax-dde tool.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The panel's font is opened by name at run time, so no library dependency brings it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-dejavu-core)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Installed files carry no debug sections (and with them no paths into the source tree).
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
