# Install rules: libvelmora.so, the public headers of include/velmora/, a
# pkg-config file and a CMake package (find_package(Velmora) gives the
# imported target Velmora::velmora). Included by tools/velmora/CMakeLists.txt,
# after src/ has defined the `velmora` shared library.
#
# Both package files are relocatable: they find the prefix from their own
# location, so `cmake --install build --prefix DIR` works for any DIR.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_filename_component(VELMORA_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
get_directory_property(VELMORA_PACKAGE_VERSION DIRECTORY ${VELMORA_ROOT} DEFINITION velmora_VERSION)
set(VELMORA_PACKAGE_DIR ${CMAKE_CURRENT_BINARY_DIR}/velmora-package)

install(TARGETS velmora
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(DIRECTORY ${VELMORA_ROOT}/include/velmora
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")

# pkg-config: the prefix relative to the .pc file's own directory.
file(RELATIVE_PATH VELMORA_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" VELMORA_PC_TO_PREFIX "${VELMORA_PC_TO_PREFIX}")
configure_file(${VELMORA_ROOT}/cmake/velmora.pc.in ${VELMORA_PACKAGE_DIR}/velmora.pc @ONLY)
install(FILES ${VELMORA_PACKAGE_DIR}/velmora.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# CMake package: the config names the library file as the build made it
# (with or without a version suffix), hence the generate step.
set(VELMORA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Velmora)
configure_package_config_file(${VELMORA_ROOT}/cmake/VelmoraConfig.cmake.in
  ${VELMORA_PACKAGE_DIR}/VelmoraConfig.cmake.in.generated
  INSTALL_DESTINATION ${VELMORA_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
file(GENERATE OUTPUT ${VELMORA_PACKAGE_DIR}/VelmoraConfig.cmake
  INPUT ${VELMORA_PACKAGE_DIR}/VelmoraConfig.cmake.in.generated)
write_basic_package_version_file(${VELMORA_PACKAGE_DIR}/VelmoraConfigVersion.cmake
  VERSION ${VELMORA_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${VELMORA_PACKAGE_DIR}/VelmoraConfig.cmake ${VELMORA_PACKAGE_DIR}/VelmoraConfigVersion.cmake
  DESTINATION ${VELMORA_CMAKE_DIR} COMPONENT development)
