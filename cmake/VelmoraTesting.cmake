# velmora_add_tests(LIBS <libs...> [INTERNALS <folders...>] [DEFINES <defs...>]
#                   [PROPERTIES <ctest properties...>] [LINUX_ONLY <names...>])
#
# Every file named *_test.cpp in the calling folder becomes one test executable,
# named <folder>_<file>, whose GoogleTest cases are registered with CTest. The
# tests see the headers of the layers in LIBS (and of those they use), the
# tests/ folder, and the private headers of the src/ folders named in
# INTERNALS (for tests of a layer's internals). The files named in LINUX_ONLY
# (by name without extension, e.g. rsa_openssl_test) need what only the Linux
# build has (OpenSSL's libcrypto or command line, SoftHSM2, fork, LD_PRELOAD,
# the TZ variable) and are left out of the Windows build.
#
# Cross-built for Windows, GoogleTest is compiled from Debian's sources
# (/usr/src/googletest, package googletest) once per build folder, and each
# test program is one CTest entry run by CMAKE_CROSSCOMPILING_EMULATOR (Wine):
# listing the cases under Wine would cost a Wine start per program before any
# test runs, and a program's cases run faster in one process.
if(CMAKE_CROSSCOMPILING)
  set(VELMORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
  if(NOT EXISTS ${VELMORA_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in ${VELMORA_GOOGLETEST_SOURCE}: install googletest")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # GoogleTest is not held to the project's warnings.
  get_directory_property(velmora_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${VELMORA_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${velmora_options}")
  # GoogleTest defines the GTest:: names the Linux build gets from find_package.

  # Every test program carries a manifest that makes UTF-8 its ANSI code page:
  # the tests' narrow text is UTF-8, as on Linux.
  set(VELMORA_TEST_MANIFEST_RC ${PROJECT_BINARY_DIR}/tests/utf8_code_page.rc)
  file(CONFIGURE OUTPUT ${VELMORA_TEST_MANIFEST_RC} CONTENT
    "1 24 \"${PROJECT_SOURCE_DIR}/tests/support/utf8_code_page.manifest\"\n")

  # Wine runs the programs in a prefix of this build folder unless the
  # environment names one; the first test makes it, quietly.
  if(DEFINED ENV{WINEPREFIX})
    set(velmora_wine_prefix $ENV{WINEPREFIX})
  else()
    set(velmora_wine_prefix ${PROJECT_BINARY_DIR}/wine-prefix)
  endif()
  set(VELMORA_WINE_PREFIX ${velmora_wine_prefix} CACHE PATH "The Wine prefix the tests run in")
  set(VELMORA_TEST_ENVIRONMENT WINEPREFIX=${VELMORA_WINE_PREFIX} WINEDEBUG=-all)
  find_program(VELMORA_WINEBOOT wineboot REQUIRED)
  find_program(VELMORA_WINESERVER wineserver REQUIRED)
  add_test(NAME wine_prefix
    COMMAND sh -c "\"$1\" -i && \"$2\" -w" sh ${VELMORA_WINEBOOT} ${VELMORA_WINESERVER})
  set_tests_properties(wine_prefix PROPERTIES
    FIXTURES_SETUP wine_prefix ENVIRONMENT "${VELMORA_TEST_ENVIRONMENT}")
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(velmora_add_tests)
  cmake_parse_arguments(T "" "" "LIBS;INTERNALS;DEFINES;PROPERTIES;LINUX_ONLY" ${ARGN})
  set(internals "")
  foreach(folder ${T_INTERNALS})
    list(APPEND internals ${VELMORA_LAYER_ROOT}/${folder})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    if(WIN32 AND name IN_LIST T_LINUX_ONLY)
      continue()
    endif()
    set(target ${folder}_${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${internals})
    target_compile_definitions(${target} PRIVATE
      VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${T_DEFINES})
    if(CMAKE_CROSSCOMPILING)
      target_sources(${target} PRIVATE ${VELMORA_TEST_MANIFEST_RC})
      add_test(NAME ${target} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${target} PROPERTIES
        FIXTURES_REQUIRED wine_prefix ENVIRONMENT "${VELMORA_TEST_ENVIRONMENT}" ${T_PROPERTIES})
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ${T_PROPERTIES})
    endif()
  endforeach()
endfunction()
