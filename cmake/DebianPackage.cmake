# `cpack -G DEB` in the build folder: one package with the programs, the tools and the library.
set(CPACK_PACKAGE_NAME wrenpost)
set(CPACK_PACKAGE_VENDOR "Wrenpost developers")
set(CPACK_PACKAGE_CONTACT "Wrenpost developers <dev@wrenpost.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Twitter API client library and the earthquake-warning poster built on it")
set(CPACK_PACKAGE_DESCRIPTION
    "Tremlark turns Japanese earthquake early warnings and strong-motion detections, handed over by a \
receiver program, into tweets. QuillbenchDemo authorises an application and posts test tweets. The \
command-line tools store credentials, authorise and post (wrenpost), stand in for the service \
(wrenpost-emulator), for the early-warning services (wrenpost-feed-emulator) and for the receiver (seismoor-sim), render tweet templates (tremlark-preview) and \
rewrite GIF files (gifblocks). The static library wrenpost2 and the HTTP layer beneath it, wrenhttp, \
come with their headers, a CMake package and a pkg-config file.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The run-time dependencies are read off the installed executables by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
