# The CMake package in lib/cmake/Quenlar/ of the installed tree, the Debian
# package and the Windows zip: find_package(Quenlar 1.2 CONFIG) gives the
# imported targets Quenlar::Quenlar and Quenlar::Brinvale. On Windows they name
# the DLLs and the import libraries, MinGW's or, for a consumer built with
# Microsoft's toolchain or one that reads its format, the .lib files
# (QuenlarImportLibraries.cmake).
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Quenlar)
install(EXPORT QuenlarTargets NAMESPACE Quenlar:: DESTINATION ${package_dir})
configure_package_config_file(QuenlarConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/QuenlarConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/QuenlarConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/QuenlarConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/QuenlarConfigVersion.cmake
        DESTINATION ${package_dir})
if(WIN32)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/QuenlarImportLibraries.cmake DESTINATION ${package_dir})
endif()
