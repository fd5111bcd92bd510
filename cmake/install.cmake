# Installation for hosts: the plug-in, its one public header and a CMake
# package config, so that `find_package(casemix)` gives `casemix::casemix`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS casemix EXPORT casemixTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/casemix/plugin.h ${PROJECT_SOURCE_DIR}/include/casemix/grouper.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/casemix)
install(EXPORT casemixTargets
  NAMESPACE casemix::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/casemix)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/casemixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/casemixConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/casemix)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/casemixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/casemixConfig.cmake ${PROJECT_BINARY_DIR}/casemixConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/casemix)
