# The rooms of the source tree, from the bottom up, one line each: the room's
# name (its library is fs_<name>), its folder, and the rooms below it that it
# may use. The build makes each room a static library of the .cc files directly
# in its folder that links exactly those rooms, and the include check
# (tests/layering/check_includes.cmake) holds every quoted #include of the
# room's files to the same rooms. A folder inside another room's folder is a
# room of its own (failure/trap inside failure). A new folder is one line here
# and its row in CONTRIBUTING.md's table.
#
#   freqsort_room(<name> <folder> [USES <room>...])
macro(freqsort_room name folder)
  cmake_parse_arguments(freqsort_room "" "" "USES" ${ARGN})
  list(APPEND FREQSORT_ROOMS ${name})
  set(FREQSORT_ROOM_FOLDER_${name} ${folder})
  set(FREQSORT_ROOM_USES_${name} ${freqsort_room_USES})
endmacro()

set(FREQSORT_ROOMS "")
# The ground: the error state, RaiseError, the error numbers and their
# messages, NumberText and the statements with their LineTags.
freqsort_room(failure     failure)
freqsort_room(platform    platform)
freqsort_room(records     records     USES platform failure)
# The key reading and the sort; the spinner is the caller's, passed in.
freqsort_room(sort        sort        USES records platform failure)
freqsort_room(screen      screen      USES platform failure)
# The error trap, the fatal report and the program's one end.
freqsort_room(trap        failure/trap USES records screen platform failure)
freqsort_room(job         job         USES trap records sort screen platform failure)
freqsort_room(interpreter interpreter USES platform failure)

# The folders outside the rooms that hold sources: they may use anything.
set(FREQSORT_FREE_FOLDERS tests bench)

# The room whose folder is `folder`, into `out` ("" for none).
function(freqsort_room_in_folder folder out)
  foreach(candidate IN LISTS FREQSORT_ROOMS)
    if(FREQSORT_ROOM_FOLDER_${candidate} STREQUAL folder)
      set(${out} ${candidate} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# The sources of the library of `room` under the tree `root`, into `out`: its
# .cc files, without a program's main.cc.
function(freqsort_room_sources root room out)
  set(folder ${FREQSORT_ROOM_FOLDER_${room}})
  file(GLOB files CONFIGURE_DEPENDS RELATIVE "${root}/${folder}" "${root}/${folder}/*.cc")
  set(sources "")
  foreach(file IN LISTS files)
    if(NOT file STREQUAL "main.cc")
      list(APPEND sources "${root}/${folder}/${file}")
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
