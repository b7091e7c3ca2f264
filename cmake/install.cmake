# What `cmake --install` lays out: the four shared objects with their versions, the public
# headers, a CMake package (PXPROC::pxproc, PXPROC::pxplatform, ...) and pxproc.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PX_INSTALLED_LIBRARIES pxplatform pxproc pxpaint pxcodec)
set_target_properties(${PX_INSTALLED_LIBRARIES} PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

# The companions go beside libpxplatform: the library loads them from its own folder, by
# their unversioned names, so the name links are part of the run-time install.
install(TARGETS ${PX_INSTALLED_LIBRARIES} EXPORT PXPROCTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/pxproc.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/pxproc DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(PX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PXPROC)
install(EXPORT PXPROCTargets NAMESPACE PXPROC:: DESTINATION ${PX_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PXPROCConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PXPROCConfig.cmake INSTALL_DESTINATION ${PX_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PXPROCConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PXPROCConfig.cmake ${PROJECT_BINARY_DIR}/PXPROCConfigVersion.cmake
  DESTINATION ${PX_PACKAGE_DIR})

# pxproc.pc names the prefix given at install time (`cmake --install --prefix`), so its
# prefix line is filled in then; everything else is known now.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(PX_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(PX_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(PX_PC_PREFIX "@PX_PC_PREFIX@")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pxproc.pc.in ${PROJECT_BINARY_DIR}/pxproc.pc.in @ONLY)
install(CODE "
  set(PX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/pxproc.pc.in\" \"${PROJECT_BINARY_DIR}/pxproc.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/pxproc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
