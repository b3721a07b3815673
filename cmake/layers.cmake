# The program's core in layers, bottom to top.  Each layer is a library of
# its own and may use only the layers below it:
#
#   platform   one header per system library (the backend is chosen per build)
#   base       texts, CRC-32, messages, the configuration record, settings
#   inflate    the Deflate decoder: depends on nothing else at all
#   extract    the walk over the archive, input stream, ciphers, output
#   ui         the dialogs, the meter, the folder rules, running programs
#   startup    the entry and the start-up sequence
#
# A layer's files are compiled with an include folder of their own that
# holds only their own layer and the ones below (links to the source
# folders, made when the build is configured), so an include of a higher
# layer fails to compile.  The decoder's holds the decoder alone.

set(SFX_LAYERS platform base inflate extract ui startup)
set(SFX_LAYER_VIEW_platform platform)
set(SFX_LAYER_VIEW_base platform base)
set(SFX_LAYER_VIEW_inflate inflate)
set(SFX_LAYER_VIEW_extract platform base inflate extract)
set(SFX_LAYER_VIEW_ui platform base inflate extract ui)
set(SFX_LAYER_VIEW_startup platform base inflate extract ui startup)

foreach(layer ${SFX_LAYERS})
  set(view ${CMAKE_BINARY_DIR}/layer-include/${layer})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(folder ${SFX_LAYER_VIEW_${layer}})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  set(SFX_LAYER_INCLUDE_${layer} ${view})
  # Each layer's own sources: the .cpp files directly in its folder (a
  # backend in a sub-folder is added by the build that uses it).
  file(GLOB SFX_LAYER_SOURCES_${layer} CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
endforeach()
# The compressed resources belong to the base layer, which reads them.
list(APPEND SFX_LAYER_SOURCES_base ${CMAKE_BINARY_DIR}/generated/catalogue_data.cpp)

# sfx_add_layers(KIND SUFFIX): one library per layer, sfx_<layer><SUFFIX>,
# each linked to the one below it (KIND is STATIC or OBJECT).  Returns
# their names in SFX_LAYER_TARGETS.
function(sfx_add_layers kind suffix)
  set(targets)
  set(below)
  foreach(layer ${SFX_LAYERS})
    set(target sfx_${layer}${suffix})
    set(sources ${SFX_LAYER_SOURCES_${layer}} ${SFX_LAYER_EXTRA_SOURCES_${layer}})
    if(NOT sources)
      # A layer with nothing of its own to compile in this build.
      add_library(${target} INTERFACE)
      if(below)
        target_link_libraries(${target} INTERFACE ${below})
      endif()
    else()
      add_library(${target} ${kind} ${sources})
      target_include_directories(${target} PRIVATE ${SFX_LAYER_INCLUDE_${layer}})
      target_compile_options(${target} PRIVATE ${SFX_WARNINGS} ${SFX_LAYER_OPTIONS})
      target_compile_definitions(${target} PRIVATE ${SFX_LAYER_DEFINITIONS})
      if(below AND NOT layer STREQUAL "inflate")
        target_link_libraries(${target} PUBLIC ${below})
      elseif(below)
        # The decoder needs nothing below it; the layers above it still
        # link what lies under it through it.
        target_link_libraries(${target} INTERFACE ${below})
      endif()
    endif()
    list(APPEND targets ${target})
    set(below ${target})
  endforeach()
  set(SFX_LAYER_TARGETS ${targets} PARENT_SCOPE)
endfunction()
