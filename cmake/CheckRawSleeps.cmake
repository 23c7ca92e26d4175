# cmake -DSOURCE_DIR=<src> -P CheckRawSleeps.cmake
cmake_minimum_required(VERSION 3.20)
# The window thread waits only through the clock service, whose sleeps the
# wait watch sees: no raw sleep in the program's sources outside it. (A clock
# sleep longer than a millisecond outside a counted wait is the watch's to
# find, in every stop test run.) Tests and the watch's own thread may sleep.
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.c)
set(allowed
  platform/classlib/Clock.cpp      # the clock service
  platform/classlib/WaitCount.cpp  # the watch's own thread
)
set(found "")
foreach(source ${sources})
  if(source MATCHES "_test\\.(cpp|h)$" OR source IN_LIST allowed)
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[ \t]*//")
      continue()
    endif()
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(usleep|sleep_for|sleep_until|nanosleep|msleep)[ \t]*\\(" OR code MATCHES "(^|[^A-Za-z0-9_.>])sleep[ \t]*\\(")
      string(STRIP "${line}" shown)
      string(APPEND found "src/${source}:${number}: ${shown}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Raw sleeps outside the clock service (wait through classlib::TheClock() in a counted wait):\n${found}")
endif()
message(STATUS "No raw sleep outside the clock service in ${SOURCE_DIR}")
