# Precompiled headers: most of a file's build time here is the parse of the
# standard headers (and Qt's and GoogleTest's), the same for every file of a
# target. Each target parses them once.
# ccache does not cache a file built with a precompiled header unless told
# (sloppiness pch_defines,time_macros), so a build through a compiler launcher
# goes without them by default.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(qv_pch_default OFF)
else()
  set(qv_pch_default ON)
endif()
option(QV_PCH "Precompile the headers that every file of a target parses" ${qv_pch_default})

set(QV_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <deque>
  <exception> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set>
  <sstream> <stdexcept> <string> <string_view> <system_error> <thread> <utility> <vector>)
set(QV_PCH_QT
  <QApplication> <QCheckBox> <QDialog> <QGridLayout> <QLabel> <QLineEdit> <QPushButton> <QString>
  <QTimer> <QWidget>)
set(QV_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# qv_precompile(<target> [QT] [TEST] [SOURCES <files>...])
# With SOURCES, only a target of enough files to repay the header's own
# build: four files, or four batches of test files (UNITY_BUILD_BATCH_SIZE).
function(qv_precompile target)
  if(NOT QV_PCH)
    return()
  endif()
  cmake_parse_arguments(P "QT;TEST" "" "SOURCES" ${ARGN})
  if(P_SOURCES)
    list(LENGTH P_SOURCES files)
    set(least 4)
    if(P_TEST)
      set(least 13)
    endif()
    if(files LESS least)
      return()
    endif()
  endif()
  set(headers ${QV_PCH_STD})
  if(P_QT)
    list(APPEND headers ${QV_PCH_QT})
  endif()
  if(P_TEST)
    list(APPEND headers ${QV_PCH_TEST})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
