# The rooms of the source tree, from the bottom up, one line each: the room's
# name (its library is fs_<name>), its folder, and the rooms below it that it
# may use. The build makes each room a static library that links exactly those
# rooms, and the include check (tests/layering/check_includes.cmake) holds
# every quoted #include of the room's files to the same rooms. A new folder is
# one line here and its row in CONTRIBUTING.md's table.
#
#   freqsort_room(<name> <folder> [USES <room>...] [FILES <file>...])
#
# A room's files are those directly in its folder. FILES names them instead,
# for a room that shares its folder with another: that other room then has the
# folder's remaining files.
macro(freqsort_room name folder)
  cmake_parse_arguments(freqsort_room "" "" "USES;FILES" ${ARGN})
  list(APPEND FREQSORT_ROOMS ${name})
  set(FREQSORT_ROOM_FOLDER_${name} ${folder})
  set(FREQSORT_ROOM_USES_${name} ${freqsort_room_USES})
  set(FREQSORT_ROOM_FILES_${name} ${freqsort_room_FILES})
endmacro()

set(FREQSORT_ROOMS "")
# The ground: the error state, RaiseError, the error numbers and their
# messages, NumberText and the statements with their LineTags.
freqsort_room(failure     failure)
freqsort_room(platform    platform    USES failure)
freqsort_room(records     records     USES platform failure)
# The key reading and the sort; the spinner is the caller's, passed in.
freqsort_room(sort        sort        USES records platform failure)
freqsort_room(screen      screen      USES platform failure)
# The error trap, the fatal report and the program's one end.
freqsort_room(trap        failure     USES records screen platform failure
                                      FILES trap.h error_trap.cc fatal_report.cc close_and_exit.cc)
freqsort_room(job         job         USES trap records sort screen platform failure)
freqsort_room(interpreter interpreter USES platform failure)

# The folders outside the rooms that hold sources: they may use anything.
set(FREQSORT_FREE_FOLDERS tests bench)

# The room that holds `file`, a path in `folder` relative to it, into `out`:
# of the rooms in that folder, the one whose FILES names it, else the one
# without FILES.
function(freqsort_room_in_folder folder file out)
  set(room "")
  foreach(candidate IN LISTS FREQSORT_ROOMS)
    if(NOT FREQSORT_ROOM_FOLDER_${candidate} STREQUAL folder)
      continue()
    endif()
    if(file IN_LIST FREQSORT_ROOM_FILES_${candidate})
      set(${out} ${candidate} PARENT_SCOPE)
      return()
    elseif(NOT FREQSORT_ROOM_FILES_${candidate})
      set(room ${candidate})
    endif()
  endforeach()
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

# The sources of the library of `room` under the tree `root`, into `out`: its
# .cc files, without a program's main.cc.
function(freqsort_room_sources root room out)
  set(folder ${FREQSORT_ROOM_FOLDER_${room}})
  file(GLOB files CONFIGURE_DEPENDS RELATIVE "${root}/${folder}" "${root}/${folder}/*.cc")
  set(sources "")
  foreach(file IN LISTS files)
    freqsort_room_in_folder(${folder} ${file} owner)
    if(owner STREQUAL room AND NOT file STREQUAL "main.cc")
      list(APPEND sources "${root}/${folder}/${file}")
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
