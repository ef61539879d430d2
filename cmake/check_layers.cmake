# Checks that every file under src/<layer>/ includes only its own layer and the
# layers below it. Run: cmake -DSOURCE_DIR=<checkout> -P cmake/check_layers.cmake
#
cmake_minimum_required(VERSION 3.25)

# The lists mirror the links in src/*/CMakeLists.txt.
set(allowed_shell   shell)
set(allowed_media   media shell)
set(allowed_project project shell)
set(allowed_stitch  stitch project media shell)
set(allowed_desktop desktop media shell)
set(allowed_update  update media shell)
set(allowed_session session stitch project media shell)
set(allowed_ui      ui session stitch project media desktop update shell)
set(allowed_app     app ui session stitch project media desktop update shell)
set(layers shell media project stitch desktop update session ui app)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z_]+)/.*$" "\\1" target "${line}")
      if(NOT target IN_LIST layers)
        continue()
      endif()
      if(NOT target IN_LIST allowed_${layer})
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
        string(APPEND faults "\n  ${rel}: ${layer} includes ${target}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes across the layers:${faults}")
endif()
message(STATUS "Layers: every include goes down.")
