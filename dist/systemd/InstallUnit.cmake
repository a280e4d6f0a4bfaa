# Writes the service unit at install time, so that its ExecStart names the prefix it is installed
# under: a Debian package's prefix is not the build's. Needs TREMLARKD_UNIT_TEMPLATE and
# TREMLARKD_BINDIR_NAME.
set(bindir "${CMAKE_INSTALL_PREFIX}/${TREMLARKD_BINDIR_NAME}")
set(unit "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/systemd/user/tremlarkd.service")
message(STATUS "Installing: ${unit}")
configure_file("${TREMLARKD_UNIT_TEMPLATE}" "${unit}" @ONLY)
