# Layers: every source folder is one layer that may include only its own headers and those of the
# layers below it. The top CMakeLists.txt declares the layers in order with kx_layer(); that list
# is the only place the order is written. The build enforces it: each layer compiles against an
# include root of its own, <build>/layers/<layer>/, that holds links to the headers of exactly the
# folders it may see, so an include of a higher layer's header does not compile. All includes are
# written from the repository root ("tlconsumer/gentl/X.h").
#
# kx_layer(<layer> <folder> [USES <layer>...])
#   Declares a layer: <folder> (relative to the repository root) and the layers its code uses
#   directly (their own lower layers come along). Adds <folder>/CMakeLists.txt when there is one;
#   a folder without one only offers its headers, and a folder that does not exist yet offers
#   nothing but passes its lower layers on.
#
# In the folder's CMakeLists.txt, one of:
#   kx_layer_library(<layer> SOURCES <file>... [LIBS <outside library>...])
#     The layer's object library, built from exactly the listed files (every .cpp of the folder
#     must be listed). Its objects go into libkxapi2_genicam.so.
#   kx_layer_includes(<target> <layer>)
#     Gives a target of another kind (a producer module, a program, a separate library) the
#     include root of <layer>.
#
# kx_link_layers(<target> <item>...)
#   Links each item to target: a layer with the object libraries of every layer below it, any
#   other target or library as it is. Executables outside the library (tests, tools, benchmarks)
#   link layers this way, since object files pass only to a target that links them directly.
#
# kx_layer_objects(<target> USES <layer>...)
#   Marks an object library outside the layers (shared test support) so that kx_link_layers links
#   it together with the layers it needs.

set(KX_LAYERS_ROOT ${CMAKE_BINARY_DIR}/layers)

# Makes <build>/layers/<name>/ anew with a link to every header of each folder.
function(kx_make_include_root name)
  set(root ${KX_LAYERS_ROOT}/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.h
      ${CMAKE_SOURCE_DIR}/${folder}/*.inc)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header IN LISTS headers)
      get_filename_component(file_name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${folder}/${file_name} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

function(kx_layer layer folder)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  set(folders ${folder})
  set(objects)
  foreach(used IN LISTS ARG_USES)
    get_property(known GLOBAL PROPERTY KX_LAYER_FOLDERS_${used} SET)
    if(NOT known)
      message(FATAL_ERROR "kx_layer(${layer}): ${used} is not a layer declared before it")
    endif()
    get_property(used_folders GLOBAL PROPERTY KX_LAYER_FOLDERS_${used})
    get_property(used_objects GLOBAL PROPERTY KX_LAYER_OBJECTS_${used})
    list(APPEND folders ${used_folders})
    list(APPEND objects ${used_objects})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(REMOVE_DUPLICATES objects)
  set_property(GLOBAL PROPERTY KX_LAYER_FOLDERS_${layer} ${folders})
  set_property(GLOBAL PROPERTY KX_LAYER_FOLDER_${layer} ${folder})
  set_property(GLOBAL PROPERTY KX_LAYER_LOWER_OBJECTS_${layer} ${objects})
  kx_make_include_root(${layer} ${folders})

  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_BINARY_DIR}/${folder})
  endif()
  if(TARGET ${layer})
    get_target_property(type ${layer} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      list(PREPEND objects ${layer})
    endif()
  endif()
  set_property(GLOBAL PROPERTY KX_LAYER_OBJECTS_${layer} ${objects})
endfunction()

function(kx_layer_includes target layer)
  target_include_directories(${target} PRIVATE ${KX_LAYERS_ROOT}/${layer})
endfunction()

function(kx_layer_library layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  get_property(folder GLOBAL PROPERTY KX_LAYER_FOLDER_${layer})
  if(NOT folder OR NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/${folder}")
    message(FATAL_ERROR "kx_layer_library(${layer}): no layer of this folder")
  endif()
  # A source file left out of the list would silently be missing from the library.
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(source IN LISTS present)
    if(NOT source IN_LIST ARG_SOURCES)
      message(FATAL_ERROR "${folder}/${source} is not listed in ${folder}/CMakeLists.txt")
    endif()
  endforeach()

  add_library(${layer} OBJECT ${ARG_SOURCES})
  kx_layer_includes(${layer} ${layer})
  target_compile_definitions(${layer} PUBLIC KXAPI2_BUILDING_LIBRARY
    KXAPI2_VERSION_STRING="${PROJECT_VERSION}")
  # Usage requirements of the lower layers (their outside libraries); their objects are linked
  # by whoever links this layer (kx_link_layers).
  get_property(lower GLOBAL PROPERTY KX_LAYER_LOWER_OBJECTS_${layer})
  target_link_libraries(${layer} PUBLIC ${lower} ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY KX_LIBRARY_LAYERS ${layer})
endfunction()

function(kx_layer_objects target)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  set(lower)
  foreach(used IN LISTS ARG_USES)
    get_property(used_objects GLOBAL PROPERTY KX_LAYER_OBJECTS_${used})
    list(APPEND lower ${used_objects})
  endforeach()
  list(REMOVE_DUPLICATES lower)
  target_link_libraries(${target} PUBLIC ${lower})
  set_property(GLOBAL PROPERTY KX_LAYER_OBJECTS_${target} ${target} ${lower})
endfunction()

function(kx_link_layers target)
  set(items)
  foreach(item IN LISTS ARGN)
    get_property(objects GLOBAL PROPERTY KX_LAYER_OBJECTS_${item})
    get_property(known GLOBAL PROPERTY KX_LAYER_OBJECTS_${item} SET)
    if(known)
      list(APPEND items ${objects})
    else()
      list(APPEND items ${item})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES items)
  target_link_libraries(${target} PRIVATE ${items})
endfunction()
