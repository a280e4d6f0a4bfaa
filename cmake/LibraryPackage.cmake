# What another project needs to use the installed library: a CMake package giving the imported
# target wrenpost2::wrenpost2 (with wrenpost2::wrenhttp, the HTTP layer it links), and a pkg-config
# file. Both find their files relative to where they are installed, so the tree can be moved or
# unpacked under another root.
include(CMakePackageConfigHelpers)

set(WRENPOST_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/wrenpost2)

install(EXPORT wrenpost2Targets NAMESPACE wrenpost2:: DESTINATION ${WRENPOST_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/wrenpost2Config.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/wrenpost2Config.cmake
                              INSTALL_DESTINATION ${WRENPOST_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/wrenpost2ConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/wrenpost2Config.cmake ${CMAKE_CURRENT_BINARY_DIR}/wrenpost2ConfigVersion.cmake
        DESTINATION ${WRENPOST_CMAKE_PACKAGE_DIR})

set(WRENPOST_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(WRENPOST_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(WRENPOST_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(WRENPOST_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH up_to_prefix /prefix/${WRENPOST_PKGCONFIG_DIR} /prefix)
  string(REGEX REPLACE "/$" "" up_to_prefix "${up_to_prefix}")
  set(WRENPOST_PC_PREFIX "\${pcfiledir}/${up_to_prefix}")
  set(WRENPOST_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(WRENPOST_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wrenpost2.pc.in ${CMAKE_CURRENT_BINARY_DIR}/wrenpost2.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/wrenpost2.pc DESTINATION ${WRENPOST_PKGCONFIG_DIR})
