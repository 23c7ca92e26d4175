# qv_module(<target> [PLATFORM] [LIBRARY <name>] [DEPS <targets>...] [TEST_DEPS <targets>...])
# A folder whose DEPS name Qt6::Widgets precompiles Qt's widget headers too
# (QvPrecompile.cmake).
# TEST_DEPS names the tests/support libraries that the folder's tests use.
# PLATFORM puts the folder's sources into the one shared libqvplatform.so
# (Qt-free stand-ins), so the program, the libraries and a test that loads
# one of them share one clock, one registry and one serial layer.
# LIBRARY makes the folder a deliverable shared library lib<name>.so; its
# tests find the built file as QV_LIBRARY_FILE (to dlopen it).
#
# Makes the folder of the calling CMakeLists.txt one library target from its
# *.cpp files, and one test executable <target>_test from its *_test.cpp files,
# registered with CTest. New files are picked up without editing this list.
function(qv_module name)
  cmake_parse_arguments(M "PLATFORM" "LIBRARY" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(qt)
  if("Qt6::Widgets" IN_LIST M_DEPS)
    set(qt QT)
  endif()
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(srcs AND M_PLATFORM)
    if(NOT TARGET qvplatform)
      add_library(qvplatform SHARED)
      target_include_directories(qvplatform PUBLIC ${QV_SOURCE_DIR})
      qv_precompile(qvplatform)
    endif()
    target_sources(qvplatform PRIVATE ${srcs})
    target_link_libraries(qvplatform PUBLIC ${M_DEPS})
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE qvplatform)
  elseif(srcs AND M_LIBRARY)
    add_library(${name} SHARED ${srcs})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${M_LIBRARY})
    target_include_directories(${name} PUBLIC ${QV_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
    qv_precompile(${name} ${qt} SOURCES ${srcs})
  elseif(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${QV_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
    qv_precompile(${name} ${qt} SOURCES ${srcs})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${QV_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  if(tests AND NOT QV_FUZZ)
    add_executable(${name}_test ${tests})
    # Test code drives the libraries, which keep -O2: -O1 builds it in two
    # thirds of the time. Batches of test files share one parse of the headers.
    target_compile_options(${name}_test PRIVATE -O1)
    set_target_properties(${name}_test PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
    target_link_libraries(${name}_test PRIVATE ${name} ${M_TEST_DEPS}
                          GTest::gmock GTest::gtest_main)
    qv_precompile(${name}_test ${qt} TEST SOURCES ${tests})
    target_compile_definitions(${name}_test PRIVATE
      QV_SCHEMA_DIR="${QV_SCHEMA_DIR}" QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    if(M_LIBRARY)
      target_compile_definitions(${name}_test PRIVATE QV_LIBRARY_FILE="$<TARGET_FILE:${name}>")
    endif()
    add_test(NAME ${name} COMMAND ${name}_test)
    # Many tests run the program in real time: a loaded machine stretches them threefold and more.
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QVCOMM_REGISTRY=${CMAKE_BINARY_DIR}/test-registry.ini"
      TIMEOUT 2400)
  endif()
endfunction()
