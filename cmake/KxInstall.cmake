# What `cmake --install <build> [--prefix PREFIX]` puts where (GNUInstallDirs places):
#   lib/libkxapi2_genicam.so.<version> with its SONAME and development links, libkxapi2_img.so
#   beside it (the library finds it through its run path $ORIGIN)
#   include/kxapi2/       the public headers (callers include <kxapi2/KXAPI2System.h>)
#   bin/                  netsora, nodemap-dump (when the tests, which make it, are built)
#   lib/kxapi2/gentl/     simgev.cti, the simulated GigE Vision producer
#   lib/pkgconfig/kxapi2_genicam.pc and lib/cmake/kxapi2_genicam/: pkg-config and
#   find_package(kxapi2_genicam CONFIG), imported target kxapi2::genicam
# Every file is placed relative to the prefix, so the tree can be installed to any prefix.
include(CMakePackageConfigHelpers)

set(KX_INSTALL_GENTLDIR ${CMAKE_INSTALL_LIBDIR}/kxapi2/gentl)
set(KX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kxapi2_genicam)
set(KX_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS kxapi2_genicam EXPORT kxapi2_genicam_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kxapi2_img LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
file(GLOB kx_public_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tlconsumer/include/*.h)
install(FILES ${kx_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kxapi2)
install(TARGETS simgev LIBRARY DESTINATION ${KX_INSTALL_GENTLDIR})
install(TARGETS netsora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET nodemap-dump)
  install(TARGETS nodemap-dump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# CMake package.
install(EXPORT kxapi2_genicam_targets NAMESPACE kxapi2:: FILE kxapi2_genicamTargets.cmake
  DESTINATION ${KX_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/kxapi2_genicamConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/kxapi2_genicamConfig.cmake
  INSTALL_DESTINATION ${KX_INSTALL_CMAKEDIR} PATH_VARS KX_INSTALL_GENTLDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/kxapi2_genicamConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/kxapi2_genicamConfig.cmake
  ${CMAKE_BINARY_DIR}/package/kxapi2_genicamConfigVersion.cmake
  DESTINATION ${KX_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the file's own place (${pcfiledir}), since the prefix is
# chosen only when installing.
foreach(dir IN ITEMS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the install prefix")
  endif()
endforeach()
file(RELATIVE_PATH KX_PC_PREFIX /prefix/${KX_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" KX_PC_PREFIX "${KX_PC_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/package/kxapi2_genicam.pc.in
  ${CMAKE_BINARY_DIR}/package/kxapi2_genicam.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/kxapi2_genicam.pc
  DESTINATION ${KX_INSTALL_PKGCONFIGDIR})
