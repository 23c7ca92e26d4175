#pragma once
// A pseudo-terminal for tests of the real serial port: the port opens the
// slave side (a direct line without modem signals); the test, or a peer on
// its own thread, talks on the master side.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial/SerialPort.h"
#include "tests/support/ArrivalLog.h"

namespace qv::test {

class PseudoTerminal {
  public:
    // Fails the current test (and leaves MasterFd() at -1) when no
    // pseudo-terminal can be made.
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int MasterFd() const { return master_; }
    // Kept open for the life of this object, so that the port can close and
    // open again without hanging the line up; also gives the line's termios.
    int SlaveFd() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }
    // A device-path resolver that maps every port number to the slave.
    serial::SerialPort::DevicePathResolver Resolver() const;

    // Sends bytes towards the port.
    void Write(const std::string& bytes);
    // What the port has sent so far, without waiting.
    std::string ReadAvailable();
    // Waits in real time until `count` bytes came or `timeout` passed; for
    // peers on their own thread.
    std::string Read(size_t count, std::chrono::milliseconds timeout);
    // One read of the master side, noted in the log below; for peers that
    // read the master themselves.
    ssize_t ReadMaster(char* buffer, size_t size);

    // What reached this end of the line, as it was read: the bytes, when
    // they were read, and the start of the last read before them that found
    // the line empty (they were sent after it).
    using Received = Arrival;
    std::vector<Received> ReceivedLog() const;

  private:
    mutable std::mutex logMutex_;
    std::vector<Received> received_;
    std::chrono::steady_clock::time_point lastEmpty_{};
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace qv::test
