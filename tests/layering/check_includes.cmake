# Fails when a file of a room includes a room it may not. The rooms, their
# folders and what each may use are in cmake/rooms.cmake, which the build links
# by too (the table of CONTRIBUTING.md says the same in words). Run as
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
# Every quoted #include of the rooms' files is checked; the free folders
# (tests/, bench/) may include anything. A folder of its own with C or C++
# sources that is neither a room's nor free fails too, so that the list keeps
# up with the tree.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P check_includes.cmake")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/rooms.cmake)

# The room of a path inside the tree, "" for none: the room of the longest
# room folder that holds it.
function(room_of path out)
  set(best "")
  foreach(room IN LISTS FREQSORT_ROOMS)
    set(folder ${FREQSORT_ROOM_FOLDER_${room}})
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0 AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  if(best STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  freqsort_room_in_folder(${best} room)
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

# Every file of the rooms' folders, once.
set(sources "")
set(room_folders "")
foreach(room IN LISTS FREQSORT_ROOMS)
  set(folder ${FREQSORT_ROOM_FOLDER_${room}})
  string(REGEX MATCH "^[^/]+" top "${folder}")
  list(APPEND room_folders ${top})
  file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
       "${SOURCE_DIR}/${folder}/*.cc" "${SOURCE_DIR}/${folder}/*.c")
  list(APPEND sources ${files})
endforeach()
list(REMOVE_DUPLICATES sources)

set(violations 0)
foreach(source IN LISTS sources)
  room_of("${source}" room)
  set(allowed ${room} ${FREQSORT_ROOM_USES_${room}})
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    room_of("${included}" included_room)
    if(NOT included_room OR NOT included_room IN_LIST allowed)
      string(REPLACE ";" ", " allowed_text "${allowed}")
      message("${source} includes ${included}: ${room} may include ${allowed_text}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

# Every other folder with sources must be a free one.
file(GLOB children RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(child IN LISTS children)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${child}" OR child MATCHES "^\\."
     OR EXISTS "${SOURCE_DIR}/${child}/CMakeCache.txt"
     OR child IN_LIST room_folders OR child IN_LIST FREQSORT_FREE_FOLDERS)
    continue()
  endif()
  file(GLOB_RECURSE files "${SOURCE_DIR}/${child}/*.h" "${SOURCE_DIR}/${child}/*.cc"
       "${SOURCE_DIR}/${child}/*.c")
  if(files)
    message("${child}/ has sources but no row in the list of rooms (cmake/rooms.cmake)")
    math(EXPR violations "${violations} + 1")
  endif()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) or folder(s) break the layering")
endif()
message("The includes keep to the layering.")
