# cmake -DSOURCE_DIR=<src> -P CheckRawSleeps.cmake
# First the check proves itself on the planted calls below (each must be
# found, each harmless line must not), then it reads the sources.
cmake_minimum_required(VERSION 3.20)
# The window thread waits only in the platform's wait layer, where each wait
# is counted (WaitScope) and hears a stop: no call that blocks the thread
# (a sleep, a poll or select, a condition variable's or a future's wait, a
# drain of a line, a lock taken without LOCK_NB, a blocking read or receive,
# a process waited for) anywhere else in the program's sources. The wait
# layer is the files under platform/ that hold a counted wait; a genuine site
# elsewhere is allowed below with its reason. Tests may block.

# Each kind of blocking call: a name, then the regular expression on a line.
# `C` stands for what may come before a free function's name (not a member
# call, not part of a longer name).
set(C "(^|[^A-Za-z0-9_.>])(::|std::)?")
set(kinds
  "sleep=${C}(usleep|nanosleep|clock_nanosleep|sleep|msleep|sqlite3_sleep)[ \t]*\\("
  "sleep_for=(sleep_for|sleep_until)[ \t]*\\("
  "poll=${C}(poll|ppoll|select|pselect|epoll_wait|epoll_pwait|epoll_pwait2)[ \t]*\\("
  "wait_for=(wait_for|wait_until)[ \t]*\\("
  "wait=(\\.|->)wait[ \t]*\\("
  "qt_wait=(\\.|->|::)waitFor[A-Z][A-Za-z]*[ \t]*\\("
  "join=((\\.|->)join[ \t]*\\([ \t]*\\)|pthread_join[ \t]*\\()"
  "drain=${C}(tcdrain|tcsendbreak)[ \t]*\\("
  "signal_wait=${C}(sigwait|sigwaitinfo|sigtimedwait|sigsuspend|pause)[ \t]*\\("
  "thread_wait=${C}(sem_wait|sem_timedwait|sem_clockwait|pthread_cond_wait|pthread_cond_timedwait)[ \t]*\\("
  "uring_wait=(io_uring_wait_cqe[a-z_]*|io_uring_submit_and_wait[a-z_]*)[ \t]*\\("
  "process_wait=(${C}(waitpid|waitid|system|popen|pclose)[ \t]*\\(|${C}wait[ \t]*\\([ \t]*(&|nullptr|NULL|0[ \t]*\\)))"
  "lock=${C}(flock|lockf)[ \t]*\\(|F_SETLKW|F_OFD_SETLKW"
  "lookup=${C}(getaddrinfo|gethostbyname|gethostbyname2|getnameinfo)[ \t]*\\(|QHostInfo::fromName"
  "sqlite_busy=sqlite3_busy_timeout[ \t]*\\("
  "read=((^|[^A-Za-z0-9_:])::(read|readv|pread|pread64|accept|connect)|${C}(recv|recvfrom|recvmsg|accept4))[ \t]*\\("
)
# What makes a call of a kind not block, on its line.
set(unless_lock "LOCK_NB|F_TLOCK|F_TEST")
set(unless_process_wait "WNOHANG")
set(unless_read "MSG_DONTWAIT")
# A descriptor the file opens non-blocking reads without blocking.
set(nonblocking_file "O_NONBLOCK|SOCK_NONBLOCK|EFD_NONBLOCK|O_NDELAY")

# Genuine sites outside the wait layer: "<file>:<kind>=<why>".
set(allowed
  "platform/classlib/Clock.cpp:sleep_for=the clock service's sleep, seen by the watch (Slept)"
  "platform/classlib/WaitCount.cpp:sleep_for=the watch's own thread"
  "platform/classlib/WaitCount.cpp:process_wait=the watch naming a finding's frames (addr2line), not counted as the thread's"
  "platform/classlib/WaitCount.cpp:join=the watch's thread ended with the watch"
  "records/PunchSync.cpp:poll=the sync's completion looked for without waiting (1 ms), inside PunchSync::Wait's counted wait"
  "comm/CSocketMaster.cpp:lookup=the look-up runs on a helper thread of its own, never the window's"
  "platform/dao/Database.cpp:sqlite_busy=SQLite's wait for a lock another program holds, at most kBusyTimeoutMs (100 ms)"
)

# The blocking calls in `text` (a file's lines), as "<line>:<kind>: <code>" in `out`.
function(blocking_calls text out)
  set(found "")
  # Only the kinds found somewhere in the file are looked for line by line.
  set(present "")
  foreach(kind_entry IN LISTS kinds)
    string(FIND "${kind_entry}" "=" eq)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${kind_entry}" ${from} -1 pattern)
    if(text MATCHES "${pattern}")
      list(APPEND present "${kind_entry}")
    endif()
  endforeach()
  if(NOT present)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(nonblocking FALSE)
  if(text MATCHES "${nonblocking_file}")
    set(nonblocking TRUE)
  endif()
  set(number 0)
  foreach(line IN LISTS text)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    string(REGEX REPLACE "/\\*.*\\*/" "" code "${code}")
    string(REGEX REPLACE "\"([^\"\\\\]|\\\\.)*\"" "\"\"" code "${code}")
    if(code MATCHES "^[ \t]*\\*")
      continue()
    endif()
    foreach(kind_entry IN LISTS present)
      string(FIND "${kind_entry}" "=" eq)
      string(SUBSTRING "${kind_entry}" 0 ${eq} kind)
      math(EXPR from "${eq} + 1")
      string(SUBSTRING "${kind_entry}" ${from} -1 pattern)
      if(NOT code MATCHES "${pattern}")
        continue()
      endif()
      if(DEFINED unless_${kind} AND code MATCHES "${unless_${kind}}")
        continue()
      endif()
      if(kind STREQUAL "read" AND nonblocking)
        continue()
      endif()
      string(STRIP "${code}" shown)
      list(APPEND found "${number}:${kind}: ${shown}")
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Reads a file as lines, keeping empty ones (line numbers stay right); ';'
# and brackets, which a CMake list cannot hold, are shown as ',' and '()'.
function(read_lines path out)
  file(READ "${path}" content)
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "[" "(" content "${content}")
  string(REPLACE "]" ")" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(prove_on_planted_calls)
  # Each planted line must be found as its kind; each line after `passes`
  # must not be. One of each kind that the check knows, at least.
  set(planted
    "usleep(1000),=sleep"
    "  ::nanosleep(&pause, nullptr),=sleep"
    "QThread::msleep(5),=sleep"
    "std::this_thread::sleep_for(10ms),=sleep_for"
    "if (::poll(&ready, 1, 10) > 0) Drain(),=poll"
    "ppoll(&ready, 1, &limit, nullptr),=poll"
    "select(n + 1, &readable, nullptr, nullptr, &limit),=poll"
    "pselect(n + 1, &readable, nullptr, nullptr, &limit, nullptr),=poll"
    "const int n = epoll_wait(ep, events, 8, 20),=poll"
    "done_.wait_for(hold, 10ms),=wait_for"
    "reply.wait_until(deadline),=wait_for"
    "answer.wait(),=wait"
    "ready_->wait(hold),=wait"
    "socket.waitForReadyRead(100),=qt_wait"
    "process->waitForFinished(),=qt_wait"
    "worker.join(),=join"
    "tcdrain(fd_),=drain"
    "tcsendbreak(fd_, 0),=drain"
    "sigwait(&set, &number),=signal_wait"
    "sem_wait(&free_),=thread_wait"
    "io_uring_wait_cqe(&ring_, &cqe),=uring_wait"
    "waitpid(child, &status, 0),=process_wait"
    "wait(&status),=process_wait"
    "std::system(command.c_str()),=process_wait"
    "flock(fd, LOCK_EX),=lock"
    "fcntl(fd, F_SETLKW, &whole),=lock"
    "getaddrinfo(host, nullptr, &hints, &found),=lookup"
    "sqlite3_busy_timeout(db, 5000),=sqlite_busy"
    "const ssize_t n = ::read(fd, buffer, sizeof buffer),=read"
    "recv(socket_, chunk.data(), chunk.size(), 0),=read"
    "const int peer = ::accept(listener, nullptr, nullptr),=read"
  )
  set(passes
    "// usleep(1000) in a comment"
    "Report(\"poll(ready) failed\"),"
    "const int polled = pollCount(),"
    "combo->select(2),"
    "recv(socket_, &byte, 1, MSG_DONTWAIT),"
    "waitpid(child, &status, WNOHANG),"
    "flock(fd, LOCK_EX | LOCK_NB),"
    "ReceiveWait wait(link, kLimit, what),"
    "const auto names = parts.join(\", \"),"
    "events::WaitUntil(done, 100ms),"
    "TheClock().Sleep(1ms),"
    "for (, !rows->Eof(), rows->MoveNext()) read(*rows),"
    "connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept),"
    "QObject::connect(gPump, &QTimer::timeout, FireDue),"
    "accept(),"
    "const ssize_t n = Reader::read(fd, b, 1),"
  )
  set(failures "")
  foreach(entry IN LISTS planted)
    string(FIND "${entry}" ",=" at REVERSE)
    string(SUBSTRING "${entry}" 0 ${at} snippet)
    math(EXPR from "${at} + 2")
    string(SUBSTRING "${entry}" ${from} -1 expected)
    blocking_calls("${snippet}" found)
    if(NOT found MATCHES "^1:${expected}: ")
      string(APPEND failures "  not found as ${expected}: ${snippet} (got: ${found})\n")
    endif()
  endforeach()
  foreach(snippet IN LISTS passes)
    blocking_calls("${snippet}" found)
    if(found)
      string(APPEND failures "  found where nothing blocks: ${snippet} (${found})\n")
    endif()
  endforeach()
  # A descriptor opened non-blocking in the file reads without blocking.
  blocking_calls("fd_ = ::open(path, O_RDWR | O_NONBLOCK),;const ssize_t n = ::read(fd_, b, 1)," found)
  if(found)
    string(APPEND failures "  a read of a non-blocking descriptor found: ${found}\n")
  endif()
  if(failures)
    message(FATAL_ERROR "The blocking-call check misses or misreads:\n${failures}")
  endif()
  message(STATUS "The blocking-call check finds every planted call")
endfunction()
prove_on_planted_calls()
if(NOT SOURCE_DIR)
  return()
endif()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.c)
set(found_all "")
set(used "")
foreach(source ${sources})
  if(source MATCHES "_test\\.(cpp|h)$")
    continue()
  endif()
  read_lines(${SOURCE_DIR}/${source} lines)
  # The wait layer: the platform's files that hold a counted wait.
  if(source MATCHES "^platform/" AND lines MATCHES "WaitScope[ \t]+[a-z]+\\(")
    continue()
  endif()
  blocking_calls("${lines}" calls)
  foreach(call IN LISTS calls)
    string(REGEX MATCH "^([0-9]+):([a-z_]+): (.*)$" _ "${call}")
    set(line_number ${CMAKE_MATCH_1})
    set(kind ${CMAKE_MATCH_2})
    set(shown "${CMAKE_MATCH_3}")
    set(is_allowed FALSE)
    foreach(entry IN LISTS allowed)
      if(entry MATCHES "^${source}:${kind}=.+")
        set(is_allowed TRUE)
        list(APPEND used "${source}:${kind}")
      endif()
    endforeach()
    if(NOT is_allowed)
      string(APPEND found_all "src/${source}:${line_number}: ${kind}: ${shown}\n")
    endif()
  endforeach()
endforeach()
# An allowance whose site is gone goes too.
set(stale "")
foreach(entry IN LISTS allowed)
  string(REGEX MATCH "^[^=]+" site "${entry}")
  if(NOT site IN_LIST used)
    string(APPEND stale "  ${entry}\n")
  endif()
endforeach()
if(found_all)
  message(FATAL_ERROR "Blocking calls outside the platform's wait layer (wait in a counted wait, e.g. "
                      "events::WaitUntil or classlib::TheClock() under a WaitScope):\n${found_all}")
endif()
if(stale)
  message(FATAL_ERROR "Allowed blocking calls no longer in the sources (remove them from the list):\n${stale}")
endif()
message(STATUS "No blocking call outside the platform's wait layer in ${SOURCE_DIR}")
