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

# velmora_layer(<target> <folder> [PRIVATE_ROOT] [LINKS <targets...>]): the
# static library of every .cpp below src/<folder>. Its include root is
# PUBLIC (the layers above include its headers) unless PRIVATE_ROOT is
# given; the layers it uses are linked PUBLIC, since its headers use theirs.
function(velmora_layer target folder)
  cmake_parse_arguments(L "PRIVATE_ROOT" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp)
  add_library(${target} STATIC ${sources})
  velmora_layer_root(${folder} ${PROJECT_SOURCE_DIR}/src/${folder})
  if(L_PRIVATE_ROOT)
    target_include_directories(${target} PRIVATE ${VELMORA_LAYER_ROOT}/${folder})
  else()
    target_include_directories(${target} PUBLIC ${VELMORA_LAYER_ROOT}/${folder})
  endif()
  target_link_libraries(${target} PUBLIC ${L_LINKS})
endfunction()
