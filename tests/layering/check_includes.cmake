# Fails when a file of a source folder includes a folder it may not (the table
# of the layering is in CONTRIBUTING.md). Run as
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
# Every quoted #include of failure/, platform/, records/, sort/, screen/, job/
# and interpreter/ is checked; tests/ and bench/ may include anything. A folder
# of its own with C or C++ sources and no row here fails too, so that the table
# keeps up with the tree.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P check_includes.cmake")
endif()

# What each room may include, itself first: one line a folder. failure/trap/
# is a room of its own inside failure/, above records/ and screen/.
set(may_failure failure)
set(may_platform platform)
set(may_records records platform failure)
set(may_sort sort records platform failure)
set(may_screen screen platform failure)
set(may_failure/trap failure/trap failure records screen platform)
set(may_job job failure/trap failure records sort screen platform)
set(may_interpreter interpreter platform failure)

set(checked_folders failure platform records sort screen job interpreter)
set(free_folders tests bench)

# The room of a path inside the tree: its first folder, or failure/trap.
function(room_of path out)
  string(REGEX MATCH "^[^/]+" folder "${path}")
  if(folder STREQUAL path)
    set(${out} "" PARENT_SCOPE)  # a name without a folder
  elseif(path MATCHES "^failure/trap/")
    set(${out} failure/trap PARENT_SCOPE)
  else()
    set(${out} "${folder}" PARENT_SCOPE)
  endif()
endfunction()

set(violations 0)
foreach(folder IN LISTS checked_folders)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h"
       "${SOURCE_DIR}/${folder}/*.cc" "${SOURCE_DIR}/${folder}/*.c")
  foreach(source IN LISTS sources)
    room_of("${source}" room)
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      room_of("${included}" included_room)
      if(NOT included_room OR NOT included_room IN_LIST may_${room})
        string(REPLACE ";" ", " allowed "${may_${room}}")
        message("${source} includes ${included}: ${room} may include ${allowed}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

# Every other folder with sources must be a free one.
file(GLOB children RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
foreach(child IN LISTS children)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${child}" OR child MATCHES "^\\."
     OR EXISTS "${SOURCE_DIR}/${child}/CMakeCache.txt"
     OR child IN_LIST checked_folders OR child IN_LIST free_folders)
    continue()
  endif()
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${child}/*.h" "${SOURCE_DIR}/${child}/*.cc"
       "${SOURCE_DIR}/${child}/*.c")
  if(sources)
    message("${child}/ has sources but no row in the layering table")
    math(EXPR violations "${violations} + 1")
  endif()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) or folder(s) break the layering")
endif()
message("The includes keep to the layering.")
