# The layers of src/ as static libraries whose headers only their users see.
#
# A layer's headers are included as "<folder>/<file>.h". Each folder gets an
# include root of its own in the build tree, ${VELMORA_LAYER_ROOT}/<folder>,
# that holds a single link, <folder>, to the source folder. A target gets a
# layer's root only by linking the layer, so including a header of a layer
# it does not link fails to compile.
set(VELMORA_LAYER_ROOT ${PROJECT_BINARY_DIR}/layers)

# velmora_layer_root(<folder> <source dir>): makes the include root of one
# folder, ${VELMORA_LAYER_ROOT}/<folder>.
function(velmora_layer_root folder source)
  set(root ${VELMORA_LAYER_ROOT}/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${source} ${root}/${folder} SYMBOLIC)
endfunction()

# Code that differs between the platforms lives in folders named after the
# platform, posix/ and win32/, anywhere below a layer's folder; a build
# compiles its own platform's folders and none of the other's.
if(WIN32)
  set(VELMORA_PLATFORM_FOLDER win32)
else()
  set(VELMORA_PLATFORM_FOLDER posix)
endif()

# velmora_layer(<target> <folder> [PRIVATE_ROOT] [LINKS <targets...>]): the
# static library of every .cpp below src/<folder> (of this platform, see
# above). Its include root is PUBLIC (the layers above include its headers)
# unless PRIVATE_ROOT is given; the layers it uses are linked PUBLIC, since
# its headers use theirs.
function(velmora_layer target folder)
  cmake_parse_arguments(L "PRIVATE_ROOT" "" "LINKS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/src/${folder})
  file(GLOB_RECURSE found RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(sources "")
  foreach(file ${found})
    if(file MATCHES "(^|/)(posix|win32)/" AND NOT file MATCHES "(^|/)${VELMORA_PLATFORM_FOLDER}/")
      continue()
    endif()
    list(APPEND sources ${dir}/${file})
  endforeach()
  add_library(${target} STATIC ${sources})
  velmora_layer_root(${folder} ${PROJECT_SOURCE_DIR}/src/${folder})
  if(L_PRIVATE_ROOT)
    target_include_directories(${target} PRIVATE ${VELMORA_LAYER_ROOT}/${folder})
  else()
    target_include_directories(${target} PUBLIC ${VELMORA_LAYER_ROOT}/${folder})
  endif()
  target_link_libraries(${target} PUBLIC ${L_LINKS})
endfunction()
