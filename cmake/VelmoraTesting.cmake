# velmora_add_tests(LIBS <libs...> [INTERNALS <folders...>] [DEFINES <defs...>]
#                   [PROPERTIES <ctest properties...>])
#
# Every file named *_test.cpp in the calling folder becomes one test executable,
# named <folder>_<file>, whose GoogleTest cases are registered with CTest. The
# tests see the headers of the layers in LIBS (and of those they use), the
# tests/ folder, and the private headers of the src/ folders named in
# INTERNALS (for tests of a layer's internals).
find_package(GTest REQUIRED)
include(GoogleTest)

function(velmora_add_tests)
  cmake_parse_arguments(T "" "" "LIBS;INTERNALS;DEFINES;PROPERTIES" ${ARGN})
  set(internals "")
  foreach(folder ${T_INTERNALS})
    list(APPEND internals ${VELMORA_LAYER_ROOT}/${folder})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${internals})
    target_compile_definitions(${target} PRIVATE
      VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ${T_DEFINES})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ${T_PROPERTIES})
  endforeach()
endfunction()
