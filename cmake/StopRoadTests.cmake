# Included by CTest (TEST_INCLUDE_FILES): one test for each road of the stop
# sweep, read from the test program as it is now, so a new road needs no
# line in a CMakeLists.txt. Set before: STOP_CMAKE, STOP_TEST_PROGRAM, STOP_TEST_ENVIRONMENT.
if(NOT EXISTS "${STOP_TEST_PROGRAM}")
  return()
endif()
execute_process(
  COMMAND ${STOP_CMAKE} -E env ${STOP_TEST_ENVIRONMENT} ${STOP_TEST_PROGRAM}
          --gtest_list_tests --gtest_filter=Roads/StopSweepTest.*
  OUTPUT_VARIABLE listed RESULT_VARIABLE failed TIMEOUT 60)
if(failed)
  add_test(qv_session_StopSweep_listing ${STOP_TEST_PROGRAM} --gtest_list_tests)
  return()
endif()
string(REPLACE "\n" ";" lines "${listed}")
# The roads that take longest start first, so that the rest fill the time beside them.
set(long_roads ZonModemPoll WandModemCall AtsClassicSerialAuto WandSerialAuto ZonModemHostSilent
    ZonModemUnanswered AtsModemUnanswered FingerprintSlowSdk ModemSetupOk AtsTwaaAuto ZonSerialHost WandUsbAuto)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([A-Za-z0-9_]+)/([A-Za-z0-9_]+)")
    set(road "${CMAKE_MATCH_2}")
    add_test(qv_session_StopSweep_${road} ${STOP_TEST_PROGRAM} --gtest_filter=${suite}${CMAKE_MATCH_1}/${road})
    set_tests_properties(qv_session_StopSweep_${road} PROPERTIES
      ENVIRONMENT "${STOP_TEST_ENVIRONMENT}" LABELS stop TIMEOUT 600)
    list(FIND long_roads "${road}" long_at)
    if(NOT long_at EQUAL -1)
      set_tests_properties(qv_session_StopSweep_${road} PROPERTIES COST 1000)
    endif()
  endif()
endforeach()
