# The include check run on fixture/, a small tree with known faults: it must
# fail and name each of them, and only them. Run as
#   cmake -DCHECK=<check_includes.cmake> -DFIXTURE=<fixture> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${FIXTURE} -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

set(expected
    "failure/raise.cc includes platform/files.h"      # the ground includes nothing above it
    "failure/trap/trap.h includes job/job.h"          # the trap stays below the job
    "platform/files.cc includes failure/errors.h"     # the platform speaks errno only
    "records/channel.cc includes screen/screen.h"     # side by side, not on each other
    "job/driver.cc includes interpreter/interpreter.h"
    "interpreter/main.cc includes records/channel.h"  # the interpreter: platform/ and ground
    "interpreter/main.cc includes failure/trap/trap.h"
    "interpreter/main.cc includes names.h"            # a name without its folder
    "extra/ has sources but no row")

set(faults 0)
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message("not reported: ${line}")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]* (includes [^\n]*:|has sources but no row)" reported "${output}")
list(LENGTH reported reported_count)
list(LENGTH expected expected_count)
if(NOT reported_count EQUAL expected_count)
  message("${reported_count} reported, ${expected_count} expected")
  math(EXPR faults "${faults} + 1")
endif()
if(result EQUAL 0)
  message("the check passed a tree that breaks the layering")
  math(EXPR faults "${faults} + 1")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "the include check misjudged the fixture:\n${output}")
endif()
