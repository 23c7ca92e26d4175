#include "platform/serial/SerialPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
#include "platform/classlib/WaitTurn.h"
#include "platform/serial/LineRate.h"

namespace serial {

namespace {

// The termios speed table; other rates go through LineRate.
speed_t TableSpeed(int rate) {
    switch (rate) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 500000:
            return B500000;
        case 576000:
            return B576000;
        case 921600:
            return B921600;
        case 1000000:
            return B1000000;
        case 1152000:
            return B1152000;
        case 1500000:
            return B1500000;
        case 2000000:
            return B2000000;
        case 2500000:
            return B2500000;
        case 3000000:
            return B3000000;
        case 3500000:
            return B3500000;
        case 4000000:
            return B4000000;
        default:
            return B0;
    }
}

tcflag_t DataBitsFlag(int bits) {
    switch (bits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t ParityFlags(char parity) {
    switch (parity) {
        case 'E':
            return PARENB;
        case 'O':
            return PARENB | PARODD;
        case 'M':
            return PARENB | CMSPAR | PARODD;
        case 'S':
            return PARENB | CMSPAR;
        default:
            return 0;
    }
}

// A write waits this long for room in a full output queue without progress:
// not for ever on a device that stopped sending.
constexpr std::chrono::seconds kDrainLimit{10};
// How long a close lets the output queue drain (an acknowledgement, a
// modem's "ATH" at 1200 bit/s) before it drops what is left.
constexpr std::chrono::milliseconds kCloseDrain{40};

// A device without modem lines (a pseudo-terminal) refuses the modem ioctls.
bool NoModemLines(int error) {
    return error == ENOTTY || error == EINVAL;
}

SerialPort::ModemLineObserver& LineObserver() {
    static SerialPort::ModemLineObserver observer;
    return observer;
}

// What a device does with the bytes: the modes, the read rule and the rates.
bool SameLine(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

std::string OsError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The character size and parity, which a device may not keep: a
// pseudo-terminal (a device server's virtual port, socat) keeps 8 data bits
// without parity whatever is asked.
constexpr tcflag_t kFrame = CSIZE | PARENB | PARODD | CMSPAR;

// The line as asked, but for the character size and parity.
bool SameBeyondFrame(termios a, const termios& asked) {
    a.c_cflag = (a.c_cflag & ~kFrame) | (asked.c_cflag & kFrame);
    return SameLine(a, asked);
}

}  // namespace

std::string SerialPort::DefaultDevicePath(int port) {
    return "/dev/ttyS" + std::to_string(port - 1);
}

SerialPort::SerialPort(DevicePathResolver resolver) : resolver_(std::move(resolver)) {}

SerialPort::~SerialPort() {
    if (fd_ >= 0) CloseDevice();
}

void SerialPort::OpenDevice(int port) {
    const std::string path = resolver_ ? resolver_(port) : DefaultDevicePath(port);
    if (path.empty()) throw Error(kInvalidPortNumber, "COM" + std::to_string(port));
    // Non-blocking, so that opening does not wait for a carrier and reads
    // return at once.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const bool missing = error == ENOENT || error == ENXIO || error == ENODEV || error == ENOTDIR;
        throw Error(missing ? kInvalidPortNumber : kPortNotAvailable, path + ": " + std::strerror(error));
    }
    if (!isatty(fd)) {
        ::close(fd);
        throw Error(kInvalidPortNumber, path + ": not a serial device");
    }
    // One user at a time, as on a COM port: the lock keeps out a second
    // program of ours, TIOCEXCL later opens by any other program.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const std::string detail = OsError(path);
        ::close(fd);
        throw Error(kPortNotAvailable, detail);
    }
    ioctl(fd, TIOCEXCL);
    fd_ = fd;
    ++opens_;
    devicePath_ = path;
}

void SerialPort::CloseDevice() {
    if (fd_ < 0) return;
    // close() of a real port waits, deaf to signals, until its output queue
    // drains: up to 30 s, and for ever on a line held by flow control. A short
    // wait that must run on (a close may come while a stop unwinds), then what
    // is still queued is dropped.
    auto& clock = classlib::TheClock();
    const auto until = clock.SteadyNow() + kCloseDrain;
    int queued = 0;
    while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0 && clock.SteadyNow() < until)
        clock.Sleep(std::chrono::milliseconds(1));
    if (queued > 0) tcflush(fd_, TCOFLUSH);
    // The exclusive flag stays on the device otherwise, and the next open fails.
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    devicePath_.clear();
}

void SerialPort::ApplySettings(const SerialSettings& settings) {
    termios now{};
    if (tcgetattr(fd_, &now) != 0) throw Error(kCannotSetCommState, OsError(devicePath_));
    termios tio = now;
    // Raw bytes both ways; modem lines are read, never used for control,
    // so a lost carrier does not hang the device up.
    tio.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~(kFrame | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL | DataBitsFlag(settings.dataBits) | ParityFlags(settings.parity);
    // Two stop bits stand in for 1.5, which termios does not offer.
    if (settings.stopBits != SerialSettings::StopBits::One) tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = TableSpeed(settings.rate);
    cfsetispeed(&tio, speed == B0 ? B38400 : speed);
    cfsetospeed(&tio, speed == B0 ? B38400 : speed);
    // Decided by the line itself, whatever this or an earlier run of the
    // program applied, or another program changed since: the line already
    // as asked needs nothing.
    if (!SameLine(now, tio) && tcsetattr(fd_, TCSANOW, &tio) != 0) {
        // A device refuses a request whose only change is a character size
        // or parity it cannot keep (a pseudo-terminal): the line it holds,
        // read again, has everything else that was asked.
        const int refusal = errno;
        termios left{};
        if (refusal != EINVAL || tcgetattr(fd_, &left) != 0 || !SameBeyondFrame(left, tio)) {
            errno = refusal;
            throw Error(kCannotSetCommState, OsError(devicePath_));
        }
    }
    if (speed == B0 && !LineRate::Set(fd_, settings.rate)) {
        throw Error(kCannotSetCommState, OsError(devicePath_ + " rate " + std::to_string(settings.rate)));
    }
}

void SerialPort::SetModemLineObserver(ModemLineObserver observer) {
    LineObserver() = std::move(observer);
}

void SerialPort::SetModemLine(int line, bool on) {
    if (LineObserver()) LineObserver()(devicePath_, line, on);
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) != 0 && !NoModemLines(errno)) {
        throw Error(kDeviceIoError, OsError(devicePath_));
    }
}

void SerialPort::ApplyDtr(bool on) {
    SetModemLine(TIOCM_DTR, on);
}

void SerialPort::ApplyRts(bool on) {
    SetModemLine(TIOCM_RTS, on);
}

void SerialPort::WriteBytes(const std::string& bytes) {
    if (writing_) throw Error(kDeviceIoError, devicePath_ + ": the port is sending another text");
    writing_ = true;
    struct Release {
        bool& writing;
        ~Release() { writing = false; }
    } release{writing_};
    auto& clock = classlib::TheClock();
    const std::string path = devicePath_;
    const unsigned long opened = opens_;
    // How much of the text is queued, for the error that cuts it short.
    const auto queued = [&](size_t done) {
        return path + ": " + std::to_string(done) + " of " + std::to_string(bytes.size()) + " bytes queued";
    };
    size_t done = 0;
    classlib::WaitScope wait;
    auto lastProgress = clock.SteadyNow();
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            lastProgress = clock.SteadyNow();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) throw Error(kDeviceIoError, OsError(devicePath_));
        // The output queue is full (a line held by flow control, a peer that
        // does not read): the window runs while it waits for room, a stop ends
        // the wait, and what is queued stays as it is.
        wait.Begin("SerialPort::WriteBytes");
        if (clock.SteadyNow() - lastProgress >= kDrainLimit) {
            throw Error(kDeviceIoError, queued(done) + ", output not draining");
        }
        const bool stop = classlib::WaitTurn();
        if (stop) throw Error(kStopped, queued(done));
        // A handler closed the port (or opened it again) meanwhile: the rest has no line to go to.
        if (fd_ < 0 || opens_ != opened) throw Error(kPortNotOpen, queued(done) + ", the port was closed");
        clock.Sleep(std::chrono::milliseconds(1));
    }
}

std::string SerialPort::ReadBytes(int maxCount) {
    std::string text;
    char buffer[4096];
    while (static_cast<int>(text.size()) < maxCount) {
        const size_t want = std::min(sizeof buffer, static_cast<size_t>(maxCount) - text.size());
        ssize_t n = ::read(fd_, buffer, want);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno == EAGAIN) break;
        throw Error(kDeviceIoError, OsError(devicePath_));
    }
    return text;
}

int SerialPort::PendingInput() {
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0) throw Error(kDeviceIoError, OsError(devicePath_));
    return count;
}

int SerialPort::PendingOutput() {
    int count = 0;
    if (ioctl(fd_, TIOCOUTQ, &count) != 0) throw Error(kDeviceIoError, OsError(devicePath_));
    return count;
}

void SerialPort::DiscardInput() {
    tcflush(fd_, TCIFLUSH);
}

void SerialPort::DiscardOutput() {
    tcflush(fd_, TCOFLUSH);
}

bool SerialPort::CarrierDetect() {
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) {
        if (NoModemLines(errno)) return true;
        throw Error(kDeviceIoError, OsError(devicePath_));
    }
    return (lines & TIOCM_CAR) != 0;
}

}  // namespace serial
