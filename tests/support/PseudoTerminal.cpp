/*
 * Opens a raw pseudo-terminal pair and works the master side without blocking. Reads made here go
 * through ReadMaster, which logs them under logMutex_, so ReceivedLog can be called from another
 * thread. ReadAvailable drains what is there, and Read adds the waiting by polling between drains.
 */
#include "tests/support/PseudoTerminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::test {

PseudoTerminal::PseudoTerminal() {
    char name[256] = {};
    termios raw{};
    // Raw mode means no echo, no line editing and no translation of line ends, so bytes pass
    // unchanged.
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed: " << std::strerror(errno);
        master_ = slave_ = -1;
        return;
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = name;
}

PseudoTerminal::~PseudoTerminal() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

serial::SerialPort::DevicePathResolver PseudoTerminal::Resolver() const {
    // The lambda holds its own copy of the path, not a pointer to this object.
    return [path = slavePath_](int) { return path; };
}

void PseudoTerminal::Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            // The line has no room: wait up to 100 ms for some, then try again from the first
            // unsent byte.
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else if (!(n < 0 && errno == EINTR)) {
            ADD_FAILURE() << "write to the pseudo-terminal failed: " << std::strerror(errno);
            return;
        }
    }
}

std::string PseudoTerminal::ReadAvailable() {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ReadMaster(buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (!(n < 0 && errno == EINTR)) {
            return text;
        }
    }
}

ssize_t PseudoTerminal::ReadMaster(char* buffer, size_t size) {
    const auto started = std::chrono::steady_clock::now();
    const ssize_t n = read(master_, buffer, size);
    // Saved because the lock and the log may change errno, which ReadAvailable tests for EINTR
    // after the call.
    const int error = errno;
    std::lock_guard lock(logMutex_);
    if (n > 0) {
        received_.push_back({lastEmpty_, started, std::string(buffer, static_cast<size_t>(n))});
    } else if (n < 0 && error == EAGAIN) {
        lastEmpty_ = started;
    }
    errno = error;
    return n;
}

std::vector<PseudoTerminal::Received> PseudoTerminal::ReceivedLog() const {
    std::lock_guard lock(logMutex_);
    return received_;
}

std::string PseudoTerminal::Read(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string text = ReadAvailable();
    while (text.size() < count) {
        // Rounded down to whole milliseconds, so the wait ends with 0.6 ms left. The result may be
        // shorter than count, or longer, as ReadAvailable takes all there is.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
        text += ReadAvailable();
    }
    return text;
}

}  // namespace qv::test
