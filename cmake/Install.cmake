# Installs the library with what find_package(knotfit) needs.

include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/knotfit)
install(TARGETS knotfit EXPORT knotfit FILE_SET HEADERS
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT knotfit NAMESPACE knotfit:: FILE knotfitConfig.cmake DESTINATION ${package_dir})
write_basic_package_version_file(knotfitConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/knotfitConfigVersion.cmake DESTINATION ${package_dir})
