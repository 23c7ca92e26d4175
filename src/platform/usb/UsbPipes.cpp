/*
 * Moves bytes over four numbered pipes, either by usbfs bulk transfers or as messages on a Unix
 * socket. Open picks the way from the kind of node and records it in socket_, which Close, Write
 * and Read then follow. A negative fd_ means closed: transfers then fail at once, and Close does
 * nothing.
 */
#include "platform/usb/UsbPipes.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/classlib/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/classlib/WaitCount.h"

namespace usb {

namespace {

const char kSettingsKey[] = "SOFTWARE\\Tarnwik Time Systems\\Quorivel\\WandUsb";

// Waits on the clock service for the socket to become readable, running the
// pump between the sleeps; a pump that answers false gives the read up.
bool WaitReadable(int fd, int timeoutMs, const std::function<bool()>& pump) {
    const classlib::WaitScope wait("UsbPipes::WaitReadable");
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) return (p.revents & POLLIN) != 0;
        if (clock.SteadyNow() >= deadline) return false;
        if (pump && !pump()) return false;
        clock.Sleep(std::chrono::milliseconds(1));
    }
}

}  // namespace

bool UsbPipes::Open(const std::string& node) {
    Close();
    struct stat info {};
    if (stat(node.c_str(), &info) != 0) return false;
    if (S_ISSOCK(info.st_mode)) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and one byte is held back, so the path stays terminated.
        std::strncpy(address.sun_path, node.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (fd >= 0) ::close(fd);
            return false;
        }
        fd_ = fd;
        socket_ = true;
        return true;
    }
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned int interface = 0;
    // usbfs wants the interface claimed before transfers on its endpoints; the claim fails while
    // another driver holds it.
    if (ioctl(fd, USBDEVFS_CLAIMINTERFACE, &interface) != 0) {
        ::close(fd);
        return false;
    }
    registry::Registry settings;
    for (int pipe = 0; pipe < 4; ++pipe) {
        // A missing value leaves that pipe's endpoint as it was.
        if (auto value = settings.GetDword(kSettingsKey, "Pipe" + std::to_string(pipe))) {
            endpoints_[pipe] = static_cast<uint8_t>(*value);
        }
    }
    // Set only after the last step that can refuse, so a failed Open leaves the object closed.
    fd_ = fd;
    socket_ = false;
    return true;
}

void UsbPipes::Close() {
    if (fd_ < 0) return;
    if (!socket_) {
        unsigned int interface = 0;
        ioctl(fd_, USBDEVFS_RELEASEINTERFACE, &interface);
    }
    ::close(fd_);
    fd_ = -1;
}

int UsbPipes::Write(int pipe, const uint8_t* bytes, size_t count, int timeoutMs) {
    if (fd_ < 0 || pipe < 0 || pipe > 3) return -1;
    if (socket_) {
        // One message per transfer: 3 bytes for pipe 2 go out as 4, the first being 02. The result
        // leaves out that leading byte.
        std::vector<uint8_t> message(count + 1);
        message[0] = static_cast<uint8_t>(pipe);
        if (count) std::memcpy(message.data() + 1, bytes, count);
        // Without MSG_NOSIGNAL a vanished peer would raise SIGPIPE and by default end the process.
        const ssize_t n = send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
        return n == static_cast<ssize_t>(message.size()) ? static_cast<int>(count) : -1;
    }
    usbdevfs_bulktransfer transfer{};
    transfer.ep = endpoints_[pipe];
    transfer.len = static_cast<unsigned>(count);
    transfer.timeout = static_cast<unsigned>(timeoutMs);
    transfer.data = const_cast<uint8_t*>(bytes);
    return ioctl(fd_, USBDEVFS_BULK, &transfer);
}

int UsbPipes::Read(int pipe, uint8_t* bytes, size_t count, int timeoutMs) {
    if (fd_ < 0 || pipe < 0 || pipe > 3) return -1;
    if (socket_) {
        // Asking pipe 1 for 300 bytes (0x012C) sends 81 2C 01.
        const uint8_t request[3] = {static_cast<uint8_t>(0x80 | pipe), static_cast<uint8_t>(count & 0xFF),
                                    static_cast<uint8_t>(count >> 8)};
        if (send(fd_, request, sizeof request, MSG_NOSIGNAL) != sizeof request) return -1;
        if (!WaitReadable(fd_, timeoutMs, pump_)) return -1;
        const ssize_t n = recv(fd_, bytes, count, 0);
        return n < 0 ? -1 : static_cast<int>(n);
    }
    usbdevfs_bulktransfer transfer{};
    transfer.ep = endpoints_[pipe];
    transfer.len = static_cast<unsigned>(count);
    transfer.timeout = static_cast<unsigned>(timeoutMs);
    transfer.data = bytes;
    // The kernel does the waiting here, so the pump does not run during a bulk read.
    return ioctl(fd_, USBDEVFS_BULK, &transfer);
}

}  // namespace usb
